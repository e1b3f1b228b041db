"""Each desktop's own list of inhibitors shows the countdown's once, under the program's name and
with its end in the reason, while it counts, and nothing of it after each ending (Stop, the
alarm, Beenden, SIGKILL): one row per desktop, with the real services Debian ships on the test
desktop's own buses (steepora_e2e.sleep_services) and python3-dbusmock's logind on a private
system bus beside them.

- GNOME: gnome-session lists it (the desktop entry's id, no window, flag 4) and IsInhibited(4)
  is true exactly while counting; logind holds nothing of it.
- Plasma: PowerDevil (with upower) lists it once, named, also once its inhibition is active
  (HasInhibit): it mirrors logind's inhibitors into the same list, so logind holds nothing.
- Xfce: xfce4-power-manager lists it; the GTK portal beside it is never asked (it would log
  its backend's failure), and logind holds nothing.
- a bare window manager: logind's idle inhibitor, the floor.

No service writes anything about it to its log from Start until its list shows it. The fakes
of test_sleep_inhibitor.py serve the faults that these services will not make on demand."""

import contextlib
import os
import signal
import unittest

from steepora_e2e import steepora
from steepora_e2e.buses import SystemBus
from steepora_e2e.clock import CLOCK_TEXT, clock_seconds, local_seconds, seconds_between
from steepora_e2e.desktop import Desktop
from steepora_e2e.sleep_services import (PORTAL_INHIBIT, CallRecorder, GnomeSession,
                                         MockLogind, Portal, PowerDevil, PowerManager)
from steepora_e2e.waiting import WAIT

# What a service may write about an inhibitor it was asked for: the GTK portal's backend
# failure, gnome-session's refusal of a nameless one, and any word of an inhibitor at all.
LOG_WORDS = ("inhibit", "application id", "steepora")


def reason(end_text):
    return f"Steepora: Countdown bis {end_text}"


class Row:
    """One desktop: its services, started on the test's buses, and its lists, each a name, a
    reading, what it reads while the countdown ending at ETIME runs, and with no countdown."""

    outlives_a_killed_client = True

    def __init__(self, desktop, system_bus, stack):
        self.desktop = desktop
        self.system_bus = system_bus
        self.stack = stack
        self.logind = self.started(MockLogind(desktop, system_bus, who="Steepora"))
        self.services = []  # the real ones, whose logs are read
        self.lists = [("logind's inhibitors of Steepora", self.logind.held, lambda end: [], [])]

    def started(self, service):
        self.stack.callback(service.stop)
        return service

    def read(self):
        return [reading() for _, reading, _, _ in self.lists]

    def counting(self, end_text):
        return [while_counting(end_text) for _, _, while_counting, _ in self.lists]

    def idle(self):
        return [idle for _, _, _, idle in self.lists]

    def names(self):
        return ", ".join(name for name, _, _, _ in self.lists)


class Gnome(Row):
    def __init__(self, *args):
        super().__init__(*args)
        session = self.started(GnomeSession(self.desktop))
        self.services.append(session)
        self.lists += [
            ("gnome-session's inhibitors", session.held,
             lambda end: [{"app_id": "steepora", "toplevel": 0, "reason": reason(end),
                           "flags": 4}], []),
            ("gnome-session's IsInhibited(4)", session.suspend_inhibited, lambda end: True,
             False)]


class Plasma(Row):
    def __init__(self, *args):
        super().__init__(*args)
        powerdevil = self.started(PowerDevil(self.desktop, self.system_bus))
        self.services.append(powerdevil)
        self.lists += [
            ("PowerDevil's HasInhibit", powerdevil.has_inhibit, lambda end: True, False),
            ("PowerDevil's ListInhibitions", powerdevil.held,
             lambda end: [{"application": "Steepora", "reason": reason(end)}], [])]


class Xfce(Row):
    # xfce4-power-manager on Xvfb ends itself when a client that holds an inhibitor is
    # killed, so its list cannot be read then.
    outlives_a_killed_client = False

    def __init__(self, *args):
        super().__init__(*args)
        portal = self.started(Portal(self.desktop))
        power = self.started(PowerManager(self.desktop))
        calls = CallRecorder(self.desktop.session_bus.address, PORTAL_INHIBIT)
        self.stack.callback(calls.close)
        self.services += [portal, power]
        self.lists += [
            ("xfce4-power-manager's inhibitors", power.held,
             lambda end: [{"application": "Steepora"}], []),
            ("Inhibit calls to the portal", lambda: calls.calls(PORTAL_INHIBIT, "Inhibit"),
             lambda end: [], [])]


class WindowManager(Row):
    def __init__(self, *args):
        super().__init__(*args)
        self.lists = [("logind's inhibitors of Steepora", self.logind.held,
                       lambda end: [{"what": "idle", "who": "Steepora", "why": reason(end),
                                     "mode": "block"}], [])]


DESKTOPS = {"GNOME": Gnome, "Plasma": Plasma, "Xfce": Xfce, "a bare window manager": WindowManager}


class SleepDesktopsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = cls.enterClassContext(Desktop(sound=False))

    def wait_shown(self, row, program, started, what):
        """Waits until every list of the row shows the countdown whose end ETIME shows, a
        minute or a little more after the moment started (a tick may pass before ETIME turns
        from an earlier countdown's end, which the lists tell apart); returns that end."""
        def agree(seen):
            end_text, lists = seen
            return (bool(CLOCK_TEXT.fullmatch(end_text))
                    and 59 <= seconds_between(clock_seconds(end_text), started) <= 70
                    and lists == row.counting(end_text))

        end_text, _ = self.desktop.accessibility.wait_for(
            lambda: (program.end_label.name, row.read()), agree, timeout=WAIT, interval=0.1,
            expected=f"{row.names()} to show the countdown ETIME shows {what} (ETIME, lists)")
        return end_text

    def wait_gone(self, row, what):
        self.desktop.accessibility.wait_for(
            row.read, lambda lists: lists == row.idle(), timeout=WAIT, interval=0.1,
            expected=f"{row.names()} to show no countdown {what}")

    def log_lines(self, row):
        """Each service's log as lines, by log."""
        lines = {}
        for service in row.services:
            with open(service.log, errors="replace") as file:
                lines[service.log] = file.read().splitlines()
        return lines

    def assert_nothing_logged_since(self, row, before):
        for log, lines in self.log_lines(row).items():
            written = [line for line in lines[len(before[log]):]
                       if any(word in line.lower() for word in LOG_WORDS)]
            self.assertEqual(written, [], f"expected nothing about the inhibitor in {log}")

    def start_shown(self, row, program, now, what):
        before = self.log_lines(row)
        started = local_seconds(now())
        program.start_countdown()
        end_text = self.wait_shown(row, program, started, what)
        self.assert_nothing_logged_since(row, before)
        return end_text

    def start_program(self, stack, env=None):
        program = steepora.start_in_tray(self.desktop, env=env)
        stack.callback(program.kill)
        return program

    def test_each_desktop_lists_the_countdown_once_by_name_until_it_ends(self):
        for name, make_row in DESKTOPS.items():
            # Each row on a system bus of its own, its services gone before the next.
            with self.subTest(desktop=name), contextlib.ExitStack() as stack:
                system_bus = SystemBus(self.desktop)
                stack.callback(self.desktop.stop_helper, system_bus.process)
                self.endings(make_row(self.desktop, system_bus, stack), stack)

    def endings(self, row, stack):
        clock = self.desktop.fake_clock()
        program = self.start_program(stack, clock.env())
        self.assertEqual(row.read(), row.idle(), "expected no inhibitor before the Start")

        self.start_shown(row, program, clock.now, "at Start")
        program.choose_from_tray_menu("Stop")
        self.wait_gone(row, "after Stop")

        # The alarm: once the countdown is shown, the clock is set to just before its end.
        end_text = self.start_shown(row, program, clock.now, "before the alarm")
        clock.set_ahead(clock.ahead + seconds_between(clock_seconds(end_text),
                                                      local_seconds(clock.now())) - 4)
        clock.wait_until_shown(program.clock_label)
        program.wait_for_notice(clock.real_time_of(end_text))
        self.wait_gone(row, "after the alarm")
        program.close_notice()

        self.start_shown(row, program, clock.now, "before Beenden")
        program.quit()
        self.assertEqual(program.wait(timeout=WAIT), 0,
                         f"expected exit status 0; stderr:\n{program.stderr()}")
        self.wait_gone(row, "once the program ended")

        if not row.outlives_a_killed_client:
            return
        program = self.start_program(stack, clock.env())
        self.start_shown(row, program, clock.now, "before SIGKILL")
        os.kill(program.pid, signal.SIGKILL)
        program.wait(timeout=WAIT)
        self.wait_gone(row, "once the program was killed")


if __name__ == "__main__":
    unittest.main()
