"""A running countdown keeps the machine from suspending on its own: the inhibitor the program
takes at Start from the desktop portal, else the session's power manager, else logind, with its
reason; given back at Stop, at the alarm and when the program ends; services that refuse,
vanish or answer late; no service at all.

The services are fakes on the test desktop's buses: fake_inhibit_service.py for the portal and
the power manager on the session bus, python3-dbusmock's logind template on a private system
bus that every program of this file is started with."""

import contextlib
import json
import os
import signal
import sys
import time
import unittest

import idle_tray
from steepora_e2e import steepora
from steepora_e2e.buses import connect, name_has_owner
from steepora_e2e.clock import CLOCK_TEXT, clock_seconds, local_seconds, seconds_between
from steepora_e2e.desktop import Desktop
from steepora_e2e.steepora import NOTICE_TITLE
from steepora_e2e.waiting import START_TIMEOUT, WAIT, wait_for

HERE = os.path.dirname(os.path.abspath(__file__))
FAKE_SERVICE = os.path.join(HERE, "fake_inhibit_service.py")
PORTAL = "portal"
POWER_MANAGEMENT = "power-management"
LOGIND = "logind"
BUS_NAMES = {PORTAL: "org.freedesktop.portal.Desktop",
             POWER_MANAGEMENT: "org.freedesktop.PowerManagement",
             LOGIND: "org.freedesktop.login1"}
QUIT_QUESTION = "Beenden?"


def reason(end_text):
    return f"Steepora: Countdown bis {end_text}"


def inhibitor(service, end_text):
    """The inhibitor a service should hold for a countdown ending at end_text, as it shows it."""
    if service == PORTAL:
        return {"window": "", "flags": 4, "reason": reason(end_text)}  # 4: suspend
    if service == POWER_MANAGEMENT:
        return {"application": "Steepora", "reason": reason(end_text)}
    return {"what": "idle", "who": "Steepora", "why": reason(end_text), "mode": "block"}


class SystemBus:
    """A private bus of the system kind, given to every program the desktop starts from now on
    (DBUS_SYSTEM_BUS_ADDRESS): no program of the test reaches the machine's own."""

    CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path={socket}</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""

    def __init__(self, desktop):
        socket = desktop.path("system_bus")
        config = desktop.path("system-bus.conf")
        with open(config, "w") as file:
            file.write(self.CONFIG.format(socket=socket))
        self.address = f"unix:path={socket}"
        self.process = desktop.start_helper("system-dbus", ["dbus-daemon", "--nofork",
                                                            f"--config-file={config}"])
        self.connection = wait_for(lambda: connect(self.address), lambda connection: connection,
                                   timeout=START_TIMEOUT,
                                   expected=f"the private system bus to answer at {self.address}")
        desktop.env["DBUS_SYSTEM_BUS_ADDRESS"] = self.address


class FakeService:
    """fake_inhibit_service.py on the desktop's session bus; stopped by stop()."""

    def __init__(self, desktop, kind, *options):
        self.desktop = desktop
        self.kind = kind
        self.state = desktop.path(f"{kind}-{time.monotonic_ns()}.json")
        self.process = desktop.start_helper(kind, [sys.executable, FAKE_SERVICE, kind,
                                                   self.state, *options])
        session = connect(desktop.bus_address)
        wait_for(lambda: name_has_owner(session, BUS_NAMES[kind]), timeout=START_TIMEOUT,
                 expected=f"the fake {kind} to own {BUS_NAMES[kind]}")

    def read(self):
        with open(self.state) as file:
            return json.load(file)

    def held(self):
        return self.read()["held"]

    def stop(self):
        self.desktop.stop_helper(self.process)


class FakeLogind:
    """python3-dbusmock's logind on the private system bus; stopped by stop()."""

    kind = LOGIND

    def __init__(self, desktop, system_bus):
        self.desktop = desktop
        self.connection = system_bus.connection
        self.process = desktop.start_helper(LOGIND, [
            "/usr/bin/python3", "-m", "dbusmock", "--system", "--template", "logind"])
        wait_for(lambda: name_has_owner(self.connection, BUS_NAMES[LOGIND]),
                 timeout=START_TIMEOUT, expected="dbusmock's logind on the system bus")

    def held(self):
        reply = self.connection.call_sync(
            BUS_NAMES[LOGIND], "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
            "ListInhibitors", None, None, 0, 5000, None)
        return [dict(zip(("what", "who", "why", "mode"), entry[:4]))
                for entry in reply.unpack()[0]]

    def stop(self):
        self.desktop.stop_helper(self.process)


class SleepInhibitorTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = cls.enterClassContext(Desktop(sound=False))
        cls.system_bus = SystemBus(cls.desktop)

    # -- steps -------------------------------------------------------------------------------

    _case = None  # the ExitStack of the case running, if one is

    @contextlib.contextmanager
    def case(self, **params):
        """A subtest whose services and programs stop when it ends, passed or failed, so that
        the next one starts afresh."""
        with self.subTest(**params), contextlib.ExitStack() as stack:
            self._case = stack
            try:
                yield
            finally:
                self._case = None

    def cleanup(self, function):
        if self._case is not None:
            self._case.callback(function)
        else:
            self.addCleanup(function)

    def services(self, *kinds, options=None):
        """Starts the services named, each with the fake's options given for its kind."""
        started = []
        for kind in kinds:
            if kind == LOGIND:
                service = FakeLogind(self.desktop, self.system_bus)
            else:
                service = FakeService(self.desktop, kind, *(options or {}).get(kind, ()))
            self.cleanup(service.stop)
            started.append(service)
        return started

    def start_program(self, clock=None):
        program = steepora.start_in_tray(self.desktop, env=clock.env() if clock else None)
        self.cleanup(program.kill)
        return program

    def start_countdown(self, program):
        program.start_countdown()

    def stop_countdown(self, program):
        program.choose_from_tray_menu("Stop")

    def wait_held_for_countdown(self, service, program, what):
        """Waits until the service holds the one inhibitor of the countdown running, whose end
        ETIME shows a minute from now (a tick may pass before ETIME turns from an earlier
        countdown's end)."""
        def seen():
            return program.end_label.name, service.held()

        def agree(pair):
            end_text, held = pair
            return (bool(CLOCK_TEXT.fullmatch(end_text))
                    and 55 <= seconds_between(clock_seconds(end_text), local_seconds()) <= 61
                    and held == [inhibitor(service.kind, end_text)])

        self.desktop.accessibility.wait_for(
            seen, agree, timeout=WAIT, interval=0.05,
            expected=f"the fake {service.kind} to hold the inhibitor of the countdown ETIME "
                     f"shows {what} (ETIME, held)")

    def wait_held(self, service, expected, what):
        wait_for(service.held, lambda held: held == expected, timeout=WAIT,
                 expected=f"the fake {service.kind} to hold {expected} {what}")

    def assert_none_held(self, *services):
        for service in services:
            self.assertEqual(service.held(), [], f"expected no inhibitor with {service.kind}")

    def quit_by_beenden(self, program):
        program.choose_from_tray_menu("Beenden")
        question = program.message_box(QUIT_QUESTION)
        self.desktop.click_node(question.find(role="push button", name="Ja"))

    # -- tests -------------------------------------------------------------------------------

    def test_each_service_holds_the_inhibitor_from_start_to_stop(self):
        for kind in (PORTAL, POWER_MANAGEMENT, LOGIND):
            with self.case(service=kind):
                (service,) = self.services(kind)
                program = self.start_program()
                self.assert_none_held(service)
                self.start_countdown(program)
                self.wait_held_for_countdown(service, program, "at Start")
                self.stop_countdown(program)
                self.wait_held(service, [], "after Stop")
                self.start_countdown(program)
                self.wait_held_for_countdown(service, program, "at the second Start")

    def test_the_portal_comes_before_the_power_manager_and_that_before_logind(self):
        ordered = self.services(PORTAL, POWER_MANAGEMENT, LOGIND)
        program = self.start_program()
        for index, first in enumerate(ordered):
            others = ordered[index + 1:]
            with self.subTest(first=first.kind):
                self.start_countdown(program)
                self.wait_held_for_countdown(first, program, "at Start")
                self.assert_none_held(*others)
                self.stop_countdown(program)
                self.wait_held(first, [], "after Stop")
                first.stop()  # the next Start finds only the ones after it

    def test_the_inhibitor_goes_at_the_alarm(self):
        (portal,) = self.services(PORTAL)
        clock = self.desktop.fake_clock()
        program = self.start_program(clock)
        end_at = program.start_countdown_ending_soon(clock)
        self.assertEqual(len(portal.held()), 1, "expected the inhibitor while counting")
        program.wait_for_notice(end_at)
        self.wait_held(portal, [], "after the alarm")
        program.close_notice()

    def test_a_program_stopped_past_the_end_still_rings_once_it_runs_and_gives_back(self):
        # As a machine that slept despite the inhibitor: the alarm comes at once on waking.
        (logind,) = self.services(LOGIND)
        clock = self.desktop.fake_clock()
        program = self.start_program(clock)
        end_at = program.start_countdown_ending_soon(clock)
        self.assertEqual(len(logind.held()), 1, "expected the inhibitor while counting")
        os.kill(program.pid, signal.SIGSTOP)
        self.addCleanup(lambda: os.kill(program.pid, signal.SIGCONT) if program.running else None)
        time.sleep(max(0.0, end_at + 2.0 - time.time()))
        os.kill(program.pid, signal.SIGCONT)
        continued = time.time()
        _, _, seen = self.desktop.watch_for_window(NOTICE_TITLE, program.pid, timeout=WAIT)
        self.assertLessEqual(seen - continued, 1.0, "expected the notice within a second of "
                                                    f"SIGCONT, it took {seen - continued:.2f} s")
        self.wait_held(logind, [], "after the alarm")
        program.close_notice()

    def test_the_inhibitor_goes_when_the_program_ends(self):
        endings = {"Beenden": self.quit_by_beenden,
                   "SIGTERM": lambda program: program.popen.send_signal(signal.SIGTERM)}
        for kind in (PORTAL, POWER_MANAGEMENT, LOGIND):
            for ending, end in endings.items():
                with self.case(service=kind, ending=ending):
                    (service,) = self.services(kind)
                    program = self.start_program()
                    self.start_countdown(program)
                    self.wait_held_for_countdown(service, program, "at Start")
                    end(program)
                    self.assertEqual(program.wait(timeout=WAIT), 0,
                                     f"expected exit status 0; stderr:\n{program.stderr()}")
                    self.wait_held(service, [], f"once the program ended by {ending}")

    def test_a_service_that_refuses_or_vanishes_changes_nothing_else(self):
        for fault in ("--refuse", "--vanish"):
            for kind in (PORTAL, POWER_MANAGEMENT):
                with self.case(service=kind, fault=fault):
                    faulty, logind = self.services(kind, LOGIND, options={kind: (fault,)})
                    program = self.start_program()
                    self.start_countdown(program)
                    # The next service takes the inhibitor; the program goes on as ever.
                    self.wait_held_for_countdown(logind, program, "after the fault")
                    self.assertEqual(faulty.read()["asked"], 1)
                    idle_tray.assert_goes_on(program)
                    self.stop_countdown(program)
                    self.wait_held(logind, [], "after Stop")
                    idle_tray.assert_goes_on(program)

    def test_a_service_that_vanishes_while_holding_changes_nothing_else(self):
        portal, power = self.services(PORTAL, POWER_MANAGEMENT)
        program = self.start_program()
        self.start_countdown(program)
        self.wait_held_for_countdown(portal, program, "at Start")
        portal.stop()
        self.stop_countdown(program)  # gives back to a portal that is gone
        idle_tray.assert_goes_on(program)
        self.start_countdown(program)
        self.wait_held_for_countdown(power, program, "at the next Start")

    def test_a_late_answer_for_a_stopped_countdown_is_given_back(self):
        (portal,) = self.services(PORTAL, options={PORTAL: ("--delay", "2")})
        program = self.start_program()
        program.start_stop.press()  # Start
        wait_for(portal.read, lambda state: state["asked"] == 1, timeout=WAIT,
                 expected="the portal asked at Start")
        program.start_stop.press()  # Stop, before the answer
        self.assertEqual(portal.read()["granted"], 0, "expected the answer still to come")
        wait_for(portal.read, lambda state: state["granted"] == 1 and state["held"] == [],
                 timeout=WAIT, expected="the late inhibitor granted and given back at once")

        # Start, Stop and Start again before any answer: the last countdown's alone stays.
        for _ in range(3):
            program.start_stop.press()
        wait_for(portal.read, lambda state: state["granted"] == 3, timeout=WAIT,
                 expected="both late inhibitors granted")
        self.wait_held_for_countdown(portal, program, "for the last Start")

    def test_without_any_service_the_countdown_runs_as_always(self):
        clock = self.desktop.fake_clock()
        program = self.start_program(clock)
        self.start_countdown(program)
        self.stop_countdown(program)
        idle_tray.assert_goes_on(program)
        end_at = program.start_countdown_ending_soon(clock)
        program.wait_for_notice(end_at)
        program.close_notice()
        idle_tray.assert_goes_on(program)
        self.assertEqual(program.stderr(), "(empty log)", "expected the program to say nothing")


if __name__ == "__main__":
    unittest.main()
