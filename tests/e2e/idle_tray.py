"""Checks of a program that may sit idle in the tray, where its tick stands still: no clock turns
over there, so the window is shown for the check."""


def assert_goes_on(program):
    """program.assert_goes_on() (it runs, its clock ticks, it shows no box), wherever its window
    is. Idle in the tray, the window is shown by "Options" for the check, its clock right at
    once, and sent back to the tray by "Minimieren"."""
    desktop = program.desktop
    if program.start_stop.name == "Stop" or desktop.is_viewable(program.window):
        program.assert_goes_on()
        return
    program.show_main_window()
    program.assert_goes_on()
    program.app.find(role="push button", name="Minimieren").press()
    desktop.wait_until_viewable(program.window, viewable=False,
                                what="the main window sent back to the tray by 'Minimieren'")
