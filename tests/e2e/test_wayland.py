"""The real program on Wayland: Qt's wayland platform under weston's headless backend, with a
StatusNotifierWatcher on the session bus as the notification area (see wayland.py).

There the tray icon is a D-Bus StatusNotifierItem, so these tests read its images and menu over
D-Bus and choose its menu items as a notification area does; the windows are read and worked
over AT-SPI and seen in weston's screenshots. Without a notification area the error box says so
and OK ends the program. (The headless backend has no pointer: test_wayland_drag.py drags.)"""

import re
import time
import unittest

from steepora_e2e import cups, steepora, wayland
from steepora_e2e.accessibility import Role
from steepora_e2e.cups import cup_colours
from steepora_e2e.pictures import colour_near
from steepora_e2e.steepora import MAIN_TITLE, NOTICE_TITLE
from steepora_e2e.waiting import WAIT, wait_for

NO_TRAY_ERROR = "Cannot Create System Shell Notification Icon."
MAIN_SIZE = (449, 300)
NOTICE_SIZE = (526, 121)
PANEL_COLOUR = (0, 128, 170)
LIME = (0, 255, 0)
PRESETS = ["1 Min", "3 Min (Ei)", "5 Min ()", "8 Min (Reis)", "15 Min"]
MENU = [("standard", "Options"), ("separator", ""),
        *[("standard", preset) for preset in PRESETS], ("separator", ""),
        ("standard", "Start"), ("separator", ""), ("standard", "Beenden")]


def menu_states(start_stop, presets_enabled):
    """The tray menu's {caption: (enabled, checked)} with 1 Min chosen."""
    return {"Options": (True, False),
            **{preset: (presets_enabled, preset == "1 Min") for preset in PRESETS},
            start_stop: (True, False), "Beenden": (True, False)}


IDLE_MENU = menu_states("Start", presets_enabled=True)
COUNTING_MENU = menu_states("Stop", presets_enabled=False)


# The cup takes a third of the opaque pixels of the item's own 16 x 16 picture.
CUP_SHARE = 0.3


def cup(item):
    """(red share, green share) of the opaque pixels of the item's 16 x 16 picture."""
    return cup_colours(item.icon_image((16, 16)))


def is_red_cup(shares):
    return cups.is_red_cup(shares, least=CUP_SHARE)


def is_green_cup(shares):
    return cups.is_green_cup(shares, least=CUP_SHARE)


# WAYLAND_DEBUG=client: "[12345.678]  -> wl_surface@12.commit()" for a request the program
# sent, "[12345.678] wl_callback@31.done(1234)" for a message it handled. libwayland 1.23 writes
# "wl_surface#12" and names the queue: "[12345.678] {Default Queue}  -> wl_surface#12.commit()"
# (wayland_messages reads "#" as "@").
WAYLAND_MESSAGE = re.compile(
    r"^\[\s*([0-9.]+)\]\s+(?:\{[^}]*\}\s+)?(-> )?(\w+@\d+)\.(\w+)\((.*)\)$")
NEW_ID = re.compile(r"new id (\w+@\d+)")


def wayland_messages(log):
    """(requests, messages handled) of a WAYLAND_DEBUG=client log: requests as (time,
    "object.request", the object its new id names or None), messages as (time, "object.event"),
    each object written "interface@id"."""
    requests, handled = [], []
    for line in log.replace("#", "@").splitlines():
        match = WAYLAND_MESSAGE.match(line.strip())
        if not match:
            continue
        when, sent, target, name, arguments = match.groups()
        if sent:
            new_id = NEW_ID.search(arguments)
            requests.append((float(when), f"{target}.{name}", new_id and new_id.group(1)))
        else:
            handled.append((float(when), f"{target}.{name}"))
    return requests, handled


class WaylandTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = wayland.enter_or_skip(cls, wayland.HeadlessWaylandDesktop())

    def start(self, env=None):
        program = steepora.start(self.desktop, env=env)
        self.addCleanup(program.kill)
        program.find_application()
        return program

    def save(self, picture, name):
        picture.save_png(self.desktop.artifact_path(name))

    def windows_box(self):
        return wayland.windows_box(self.desktop.display.screenshot())

    def assert_window_shown(self, size, name):
        """The screen shows one window of that size (and nothing else) and keeps a picture."""
        wait_for(self.windows_box, lambda box: box is not None and box[2:] == size, timeout=WAIT,
                 expected=f"one window of {size[0]} x {size[1]} on the screen")
        picture = self.desktop.display.screenshot()
        self.save(picture, name)
        box = wayland.windows_box(picture)
        print(f"\n{name}: weston placed the window at {box}")
        return picture, box

    def test_without_a_notification_area_the_error_box_says_so_and_ok_ends_the_program(self):
        # host None: no watcher on the bus; False: a watcher that says no host shows icons.
        self.addCleanup(self.restore_notification_area)
        for case, host in (("no watcher", None), ("a watcher without a host", False)):
            with self.subTest(case):
                self.desktop.tray.stop()
                if host is not None:
                    self.desktop.tray.start(host=host)
                program = self.start()
                box = program.app.find(role=Role.ALERT, name=MAIN_TITLE, timeout=WAIT)
                box.find(role=Role.LABEL, name=NO_TRAY_ERROR)
                buttons = [node.name for node in box.descendants()
                           if node.role == Role.PUSH_BUTTON]
                self.assertEqual(buttons, ["OK"])
                wait_for(self.windows_box, lambda shown: shown is not None, timeout=WAIT,
                         expected="the error box on the screen")
                self.save(self.desktop.display.screenshot(),
                          f"wayland-error-box-{case.replace(' ', '-')}.png")
                self.assertEqual(program.app.search(role=Role.FILLER, name=MAIN_TITLE), [],
                                 "expected no main window behind the error box")
                time.sleep(0.5)
                self.assertTrue(program.running, "expected the program to wait for OK")

                box.find(role=Role.PUSH_BUTTON, name="OK").press()
                self.assertEqual(program.wait(timeout=WAIT), 1,
                                 f"expected exit status 1, a failure; stderr:\n"
                                 f"{program.stderr()}")
                self.assertIsNone(self.windows_box(), "expected nothing left on the screen")

    def test_the_program_ends_only_once_the_compositor_answered_its_last_window(self):
        # Qt 6.4 reads the compositor's messages on a thread that outlives the program's event
        # loop: the compositor's answer to the last window's destruction, still on its way as
        # the program ended, reached that loop half taken apart and crashed the program (status
        # -11, on a busy machine). The program asks for a sync once its last window is gone and
        # ends only when the compositor has answered it, and so everything before it.
        self.addCleanup(self.restore_notification_area)
        self.desktop.tray.stop()
        program = self.start(env={"WAYLAND_DEBUG": "client"})
        box = program.app.find(role=Role.ALERT, name=MAIN_TITLE, timeout=WAIT)
        box.find(role=Role.PUSH_BUTTON, name="OK").press()
        self.assertEqual(program.wait(timeout=WAIT), 1, "expected exit status 1")
        requests, handled = wayland_messages(program.stderr())
        surfaces_gone = [when for when, request, _ in requests
                         if re.fullmatch(r"wl_surface@\d+\.destroy", request)]
        self.assertTrue(surfaces_gone, "expected the error box's surface destroyed")
        syncs = [(when, new_id) for when, request, new_id in requests
                 if request == "wl_display@1.sync" and when >= surfaces_gone[-1]]
        self.assertTrue(syncs, "expected a sync asked for after the last surface was destroyed")
        asked, callback = syncs[0]
        self.assertTrue(any(message == f"{callback}.done" and when >= asked
                            for when, message in handled),
                        f"expected the compositor's answer to that sync ({callback}) handled "
                        "before the program ended")

    def restore_notification_area(self):
        self.desktop.tray.stop()
        self.desktop.tray.start()

    def test_the_tray_item_shows_the_red_cup_in_two_sizes_and_the_menu(self):
        program = self.start()
        item = program.tray_item()
        sizes = [(image.width, image.height) for image in item.icon_images()]
        self.assertEqual(sorted(sizes), [(16, 16), (32, 32)])
        self.assertTrue(is_red_cup(cup(item)), f"expected the red cup: {cup(item)}")
        large = cup_colours(item.icon_image((32, 32)))
        self.assertTrue(is_red_cup(large), f"expected the red cup at 32 x 32 too: {large}")
        self.assertEqual([(entry["type"], entry["label"]) for entry in item.menu()], MENU)
        self.assertEqual(item.captions(), IDLE_MENU)

    def test_options_shows_the_window_and_a_countdown_ends_in_the_notice(self):
        clock = self.desktop.fake_clock()
        program = self.start(env=clock.env())
        item = program.tray_item()
        window = program.app.find(role=Role.FILLER, name=MAIN_TITLE)
        wait_for(lambda: window.showing, lambda showing: not showing, timeout=WAIT,
                 expected="the main window hidden by the first tick")
        self.assertIsNone(self.windows_box(), "expected no window on the screen in the tray")

        item.click("Options")
        wait_for(lambda: window.showing, timeout=WAIT, expected="the main window shown by Options")
        self.assertEqual(window.extents()[2:], MAIN_SIZE)
        picture, box = self.assert_window_shown(MAIN_SIZE, "wayland-main-window.png")
        self.assertGreater(picture.crop(box).share(lambda c: colour_near(c, PANEL_COLOUR)), 0.4,
                           "expected the window's panel colour on the screen")
        time.sleep(1.5)
        self.assertTrue(window.showing, "expected the window to stay shown after Options")

        program.find_widgets()
        end_at = program.start_countdown_ending_soon(clock, start=program.start_stop.press)
        self.assertEqual(program.start_stop.name, "Stop")
        wait_for(lambda: cup(item), is_green_cup, expected="the green cup while counting")
        self.assertEqual(item.captions(), COUNTING_MENU)

        # Hidden, so that the notice is alone on the screen when it comes.
        program.app.find(role=Role.PUSH_BUTTON, name="Minimieren").press()
        wait_for(lambda: window.showing, lambda showing: not showing,
                 expected="the main window hidden by Minimieren")
        notice = program.app.find(role=Role.DIALOG, name=NOTICE_TITLE)
        wait_for(lambda: notice.showing, timeout=end_at - time.time() + 5.0,
                 expected="the notice shown at the end of the countdown")
        picture, box = self.assert_window_shown(NOTICE_SIZE, "wayland-notice.png")
        self.assertGreater(picture.crop(box).share(lambda c: colour_near(c, LIME, 40)), 0.02,
                           "expected the lime 'Es ist Fertig!!!' on the screen")
        wait_for(lambda: cup(item), is_red_cup, expected="the red cup again after the alarm")
        self.assertEqual(item.captions(), IDLE_MENU)

        notice.find(role=Role.PUSH_BUTTON, name="Schliessen").press()
        wait_for(lambda: notice.showing, lambda showing: not showing,
                 expected="the notice closed by Schliessen")
        wait_for(self.windows_box, lambda box: box is None, timeout=WAIT,
                 expected="nothing on the screen once the notice closed")
        self.assertTrue(program.running)

    def test_beenden_with_yes_ends_the_program_and_its_item_leaves_the_tray(self):
        program = self.start()
        item = program.tray_item()
        item.click("Beenden")
        question = program.app.find(role=Role.ALERT, name="Beenden?", timeout=WAIT)
        question.find(role=Role.PUSH_BUTTON, name="Ja").press()
        self.assertEqual(program.wait(timeout=WAIT), 0,
                         f"expected exit status 0; stderr:\n{program.stderr()}")
        wait_for(self.desktop.tray.registered_items, lambda items: item.address not in items,
                 expected=f"{item.address} gone from the watcher's items")


if __name__ == "__main__":
    unittest.main()
