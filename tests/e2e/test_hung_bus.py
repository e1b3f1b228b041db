"""A bus that accepts the program's connection and never answers, as a hung dbus-daemon does, at
any moment of a countdown, delays neither Stop, nor the alarm, nor the program's end (SIGTERM,
Beenden, the session's end): each comes at once (the alarm in its end second), and the exit
status is the usual 0.

The buses: a socket that accepts and never answers as the system bus from the start; the
desktop's session bus daemon stopped (SIGSTOP) after the program came up, before the Start; and
either daemon stopped while its service (a fake power manager, python3-dbusmock's logind) holds
the inhibitor. A hung session bus cannot be there from the start: Qt itself asks it on the GUI
thread whether a StatusNotifier host is there, before the program's window is made."""

import contextlib
import os
import signal
import sys
import time
import unittest

from steepora_e2e import steepora
from steepora_e2e.buses import SystemBus, ask_bus, connect
from steepora_e2e.desktop import Desktop
from steepora_e2e.session_manager import SessionManager
from steepora_e2e.sleep_services import HungBus, MockLogind
from steepora_e2e.waiting import WAIT, wait_for

HERE = os.path.dirname(os.path.abspath(__file__))
FAKE_SERVICE = os.path.join(HERE, "fake_inhibit_service.py")
# seconds: at once, not after a wait on the bus (which never ends). Measured, each comes within a
# few tens of milliseconds; the bound leaves room for a busy machine.
AT_ONCE = 3.0


class HungBusTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = cls.enterClassContext(Desktop(sound=False))
        cls.system_bus = SystemBus(cls.desktop)
        cls.hung = HungBus(cls.desktop.path("hung_bus"))
        cls.addClassCleanup(cls.hung.close)
        cls.session_bus_pid = ask_bus(connect(cls.desktop.session_bus.address),
                                      "GetConnectionUnixProcessID", "org.freedesktop.DBus", "(u)")

    # -- the buses ---------------------------------------------------------------------------

    def stop_daemon(self, pid):
        """SIGSTOP to a bus daemon, SIGCONT when the case ends."""
        os.kill(pid, signal.SIGSTOP)
        self._case.callback(os.kill, pid, signal.SIGCONT)

    def power_manager(self):
        """The fake power manager on the session bus, holding until the case ends."""
        state = self.desktop.path(f"power-{time.monotonic_ns()}.json")
        process = self.desktop.start_helper("power-management", [
            sys.executable, FAKE_SERVICE, "power-management", state])
        self._case.callback(self.desktop.stop_helper, process)
        session = connect(self.desktop.session_bus.address)
        wait_for(lambda: ask_bus(session, "NameHasOwner", "org.freedesktop.PowerManagement", "(b)"),
                 expected="the fake power manager on the session bus")
        return state

    def logind(self):
        logind = MockLogind(self.desktop, self.system_bus)
        self._case.callback(logind.stop)
        return logind

    def hang(self, bus, program):
        """Makes the bus hang for the program: before its Start, or once it holds there."""
        if bus == "system socket":
            program.start_countdown()  # the program was started with it
            return
        if bus == "session bus before Start":
            self.stop_daemon(self.session_bus_pid)
            program.start_countdown()
            return
        if bus == "session bus while holding":
            state = self.power_manager()
            program.start_countdown()
            wait_for(lambda: open(state).read(), lambda text: '"held": [{' in text,
                     expected="the fake power manager to hold the inhibitor")
            self.stop_daemon(self.session_bus_pid)
            return
        logind = self.logind()
        program.start_countdown()
        wait_for(logind.held, expected="logind to hold the inhibitor")
        self.stop_daemon(self.system_bus.process.pid)

    def start_program(self, bus, env=None):
        env = dict(env or {})
        if bus == "system socket":
            env["DBUS_SYSTEM_BUS_ADDRESS"] = self.hung.address
        program = steepora.start_in_tray(self.desktop, env=env)
        self._case.callback(program.kill)
        return program

    BUSES = ("system socket", "session bus before Start", "session bus while holding",
             "system bus while holding")

    @contextlib.contextmanager
    def case(self, **params):
        with self.subTest(**params), contextlib.ExitStack() as stack:
            self._case = stack
            yield

    # -- checks ------------------------------------------------------------------------------

    def assert_ends_at_once(self, program, since, ending):
        status = program.wait(timeout=WAIT)
        took = time.monotonic() - since
        self.assertEqual(status, 0, f"expected exit status 0 after {ending}; "
                                    f"stderr:\n{program.stderr()}")
        self.assertLess(took, AT_ONCE, f"expected the program to end within {AT_ONCE:g} s of "
                                       f"{ending}, it took {took:.2f} s")

    def stop_at_once(self, program):
        if program.start_stop.name == "Start":  # the countdown to stop started from the tray
            wait_for(lambda: program.start_stop.name, lambda name: name == "Stop",
                     expected="STB to show 'Stop' while counting")
        since = time.monotonic()
        program.start_stop.press()  # returns once the program's handler did
        took = time.monotonic() - since
        self.assertLess(took, AT_ONCE, f"expected Stop within {AT_ONCE:g} s, it took "
                                       f"{took:.2f} s")

    # -- tests -------------------------------------------------------------------------------

    def test_sigterm_during_a_countdown_ends_the_program_at_once(self):
        for bus in self.BUSES:
            with self.case(bus=bus):
                program = self.start_program(bus)
                self.hang(bus, program)
                since = time.monotonic()
                program.popen.send_signal(signal.SIGTERM)
                self.assert_ends_at_once(program, since, "SIGTERM")

    def test_stop_then_beenden_end_the_program_at_once(self):
        for bus in self.BUSES:
            with self.case(bus=bus):
                program = self.start_program(bus)
                self.hang(bus, program)
                self.stop_at_once(program)
                program.quit()
                self.assert_ends_at_once(program, time.monotonic(), "Beenden")

    def test_the_sessions_end_during_a_countdown_ends_the_program_at_once(self):
        for bus in ("system socket", "session bus while holding"):
            with self.case(bus=bus):
                manager = self._case.enter_context(SessionManager())
                program = self.start_program(bus, env=manager.env)
                self.hang(bus, program)
                since = time.monotonic()
                manager.end_session()
                self.assert_ends_at_once(program, since, "the session's end")

    def test_the_alarm_comes_on_time(self):
        for bus in ("system socket", "system bus while holding"):
            with self.case(bus=bus):
                clock = self.desktop.fake_clock()
                program = self.start_program(bus, env=clock.env())
                if bus != "system socket":
                    self.hang(bus, program)
                    program.start_stop.press()  # Stop: the countdown below is a new one
                program.start_countdown_ending_soon(clock)
                end_text = program.end_label.name
                alarm = program.watch_for_alarm(program.mark())
                # In the tick that shows the end second: no bus held it up.
                self.assertEqual(alarm.second, end_text,
                                 f"expected the alarm in the second {end_text}; the clock "
                                 f"showed {[text for _, text in alarm.readings]}")
                program.close_notice()
                program.assert_goes_on()


if __name__ == "__main__":
    unittest.main()
