"""A running countdown keeps the machine from suspending on its own: every sleep service that
is there holds the program's inhibitor at once (the desktop portal, the session's power manager,
logind), with the countdown's end in its reason; each gives it back at Stop, at the alarm and
when the program ends; one service that refuses, vanishes or answers late changes nothing for
the others; no service at all; and buses that accept a connection and never answer, which delay
neither Stop, nor the alarm, nor the end.

The real services Debian ships run on the test desktop's buses (steepora_e2e.sleep_services):
xdg-desktop-portal with xdg-desktop-portal-gtk, xfce4-power-manager, and python3-dbusmock's
logind on a private system bus that every program of this file is started with.
fake_inhibit_service.py stands in for the portal and the power manager where a fault is wanted
(a refusal, a late answer, a service that vanishes) and where the test reads back the reason a
service was given."""

import contextlib
import json
import os
import signal
import sys
import time
import unittest

from steepora_e2e import steepora
from steepora_e2e.buses import SystemBus, connect, name_has_owner
from steepora_e2e.clock import CLOCK_TEXT, clock_seconds, local_seconds, seconds_between
from steepora_e2e.desktop import Desktop
from steepora_e2e.session_manager import SessionManager
from steepora_e2e.sleep_services import (PORTAL_INHIBIT, PORTAL_REQUEST,
                                         POWER_MANAGEMENT_INHIBIT, CallRecorder, MockLogind,
                                         Portal, PowerManager)
from steepora_e2e.waiting import START_TIMEOUT, WAIT, wait_for

HERE = os.path.dirname(os.path.abspath(__file__))
FAKE_SERVICE = os.path.join(HERE, "fake_inhibit_service.py")
PORTAL = "portal"
POWER_MANAGEMENT = "power-management"
LOGIND = "logind"
BUS_NAMES = {PORTAL: "org.freedesktop.portal.Desktop",
             POWER_MANAGEMENT: "org.freedesktop.PowerManagement",
             LOGIND: "org.freedesktop.login1"}


def reason(end_text):
    return f"Steepora: Countdown bis {end_text}"


def inhibitor(service, end_text):
    """The inhibitor a service should hold for a countdown ending at end_text, as it shows it."""
    if service == PORTAL:
        return {"window": "", "flags": 4, "reason": reason(end_text)}  # 4: suspend
    if service == POWER_MANAGEMENT:
        return {"application": "Steepora", "reason": reason(end_text)}
    if service == PowerManager.kind:
        return {"application": "Steepora"}  # xfce4-power-manager tells no reasons
    return {"what": "idle", "who": "Steepora", "why": reason(end_text), "mode": "block"}


class FakeService:
    """fake_inhibit_service.py on the desktop's session bus; stopped by stop()."""

    def __init__(self, desktop, kind, *options):
        self.desktop = desktop
        self.kind = kind
        self.state = desktop.path(f"{kind}-{time.monotonic_ns()}.json")
        self.process = desktop.start_helper(kind, [sys.executable, FAKE_SERVICE, kind,
                                                   self.state, *options])
        session = connect(desktop.session_bus.address)
        wait_for(lambda: name_has_owner(session, BUS_NAMES[kind]), timeout=START_TIMEOUT,
                 expected=f"the fake {kind} to own {BUS_NAMES[kind]}")

    def read(self):
        with open(self.state) as file:
            return json.load(file)

    def held(self):
        return self.read()["held"]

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
                service = MockLogind(self.desktop, self.system_bus)
            else:
                service = FakeService(self.desktop, kind, *(options or {}).get(kind, ()))
            self.cleanup(service.stop)
            started.append(service)
        return started

    def start_program(self, clock=None, env=None):
        program = steepora.start_in_tray(self.desktop, env=clock.env(env) if clock else env)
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
        return self.wait_all_held_for_countdown([service], program, what)

    def wait_all_held_for_countdown(self, services, program, what, now=time.time):
        """As wait_held_for_countdown, for each of the services at once, a minute from now()
        (the program's clock); returns the end time ETIME shows."""
        def seen():
            return program.end_label.name, [service.held() for service in services]

        def agree(pair):
            end_text, held = pair
            return (bool(CLOCK_TEXT.fullmatch(end_text))
                    and 55 <= seconds_between(clock_seconds(end_text),
                                              local_seconds(now())) <= 61
                    and held == [[inhibitor(service.kind, end_text)] for service in services])

        kinds = ", ".join(service.kind for service in services)
        end_text, _ = self.desktop.accessibility.wait_for(
            seen, agree, timeout=WAIT, interval=0.05,
            expected=f"{kinds} to hold the inhibitor of the countdown ETIME shows {what} "
                     "(ETIME, held by each)")
        return end_text

    def wait_held(self, service, expected, what):
        wait_for(service.held, lambda held: held == expected, timeout=WAIT,
                 expected=f"the fake {service.kind} to hold {expected} {what}")

    def assert_none_held(self, *services):
        for service in services:
            self.assertEqual(service.held(), [], f"expected no inhibitor with {service.kind}")

    def wait_none_held(self, services, what):
        for service in services:
            self.wait_held(service, [], what)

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

    def test_every_service_holds_the_inhibitor_at_once(self):
        services = self.services(PORTAL, POWER_MANAGEMENT, LOGIND)
        program = self.start_program()
        for turn in ("first", "second"):
            with self.subTest(countdown=turn):
                self.start_countdown(program)
                self.wait_all_held_for_countdown(services, program, f"at the {turn} Start")
                self.stop_countdown(program)
                self.wait_none_held(services, "after Stop")

    def test_with_the_gtk_portal_the_power_manager_and_logind_still_hold(self):
        # As on Xfce: the portal answers with a handle and its backend holds nothing.
        portal = Portal(self.desktop)
        self.addCleanup(portal.stop)
        power = PowerManager(self.desktop)
        self.addCleanup(power.stop)
        logind = MockLogind(self.desktop, self.system_bus, who="Steepora")
        self.addCleanup(logind.stop)
        holding = [power, logind]
        calls = CallRecorder(self.desktop.session_bus.address, PORTAL_INHIBIT, PORTAL_REQUEST,
                             POWER_MANAGEMENT_INHIBIT)
        self.addCleanup(calls.close)
        failures = portal.backend_failures()
        clock = self.desktop.fake_clock()
        program = self.start_program(clock)
        self.assert_none_held(*holding)

        self.start_countdown(program)
        end_text = self.wait_all_held_for_countdown(holding, program, "at Start")
        ((portal_arguments, handle),) = calls.wait_answered(PORTAL_INHIBIT, "Inhibit", 1,
                                                            "by the portal")
        self.assertEqual(portal_arguments, ("", 4, {"reason": reason(end_text)}))
        self.assertRegex(handle[0], r"^/org/freedesktop/portal/desktop/request/")
        portal.wait_backend_failures(failures + 1)  # the handle held nothing
        self.assertEqual([arguments for arguments, _ in
                          calls.calls(POWER_MANAGEMENT_INHIBIT, "Inhibit")],
                         [("Steepora", reason(end_text))])
        self.stop_countdown(program)
        self.wait_none_held(holding, "after Stop")
        wait_for(lambda: calls.calls(PORTAL_REQUEST, "Close"), lambda closes: len(closes) == 1,
                 expected="the portal's request closed at Stop")

        end_at = program.start_countdown_ending_soon(clock)
        self.wait_all_held_for_countdown(holding, program, "before the alarm")
        program.wait_for_notice(end_at)
        self.wait_none_held(holding, "after the alarm")
        program.close_notice()

        self.start_countdown(program)
        self.wait_all_held_for_countdown(holding, program, "before Beenden", now=clock.now)
        program.quit()
        self.assertEqual(program.wait(timeout=WAIT), 0,
                         f"expected exit status 0; stderr:\n{program.stderr()}")
        self.wait_none_held(holding, "once the program ended")

    def test_the_inhibitor_goes_at_the_alarm(self):
        services = self.services(PORTAL, POWER_MANAGEMENT, LOGIND)
        clock = self.desktop.fake_clock()
        program = self.start_program(clock)
        end_at = program.start_countdown_ending_soon(clock)
        self.wait_all_held_for_countdown(services, program, "while counting")
        program.wait_for_notice(end_at)
        self.wait_none_held(services, "after the alarm")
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
        _, _, seen = program.watch_for_notice()
        self.assertLessEqual(seen - continued, 1.0, "expected the notice within a second of "
                                                    f"SIGCONT, it took {seen - continued:.2f} s")
        self.wait_held(logind, [], "after the alarm")
        program.close_notice()

    def test_the_inhibitor_goes_when_the_program_ends(self):
        endings = {"Beenden": lambda program, manager: program.quit(),
                   "SIGTERM": lambda program, manager: program.popen.send_signal(signal.SIGTERM),
                   "the session's end": lambda program, manager: manager.end_session()}
        for ending, end in endings.items():
            with self.case(ending=ending):
                services = self.services(PORTAL, POWER_MANAGEMENT, LOGIND)
                manager = self._case.enter_context(SessionManager())
                program = self.start_program(env=manager.env)
                self.start_countdown(program)
                self.wait_all_held_for_countdown(services, program, "at Start")
                end(program, manager)
                self.assertEqual(program.wait(timeout=WAIT), 0,
                                 f"expected exit status 0; stderr:\n{program.stderr()}")
                self.wait_none_held(services, f"once the program ended by {ending}")

    def test_a_service_that_refuses_or_vanishes_changes_nothing_else(self):
        for fault in ("--refuse", "--vanish"):
            for kind in (PORTAL, POWER_MANAGEMENT):
                with self.case(service=kind, fault=fault):
                    other = POWER_MANAGEMENT if kind == PORTAL else PORTAL
                    faulty, *others = self.services(kind, other, LOGIND,
                                                    options={kind: (fault,)})
                    program = self.start_program()
                    self.start_countdown(program)
                    # The others hold the inhibitor; the program goes on as ever.
                    self.wait_all_held_for_countdown(others, program, "despite the fault")
                    self.assertEqual(faulty.read()["asked"], 1)
                    program.assert_goes_on()
                    self.stop_countdown(program)
                    self.wait_none_held(others, "after Stop")
                    program.assert_goes_on()

    def test_a_service_that_vanishes_while_holding_changes_nothing_else(self):
        portal, power = self.services(PORTAL, POWER_MANAGEMENT)
        program = self.start_program()
        self.start_countdown(program)
        self.wait_all_held_for_countdown([portal, power], program, "at Start")
        portal.stop()
        self.stop_countdown(program)  # gives back to a portal that is gone
        self.wait_held(power, [], "after Stop")
        program.assert_goes_on()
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
        program.assert_goes_on()
        end_at = program.start_countdown_ending_soon(clock)
        program.wait_for_notice(end_at)
        program.close_notice()
        program.assert_goes_on()
        self.assertEqual(program.stderr(), "(empty log)", "expected the program to say nothing")


if __name__ == "__main__":
    unittest.main()
