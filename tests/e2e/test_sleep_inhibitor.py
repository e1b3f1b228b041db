"""A running countdown keeps the machine from suspending on its own: every desktop service that
is there holds the program's inhibitor at once (gnome-session, the session's power manager),
with the countdown's end in its reason, and logind's idle inhibitor only once both refused; in a
sandbox the desktop portal alone; each gives it back at Stop, at the alarm and when the program
ends; one service that refuses (an error, an answer of the wrong type or one that stands for no
inhibitor), vanishes, answers twice or late changes nothing for the others; no service at all.

fake_inhibit_service.py stands in for gnome-session, the power manager and the portal, for the
faults that the real ones will not make on demand and where the test reads back what a service
was given; python3-dbusmock's logind runs on a private system bus that every program of this
file is started with. test_sleep_desktops.py runs the real services Debian ships, and
test_hung_bus.py buses that accept a connection and never answer."""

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
from steepora_e2e.sleep_services import MockLogind
from steepora_e2e.waiting import START_TIMEOUT, WAIT, wait_for

HERE = os.path.dirname(os.path.abspath(__file__))
FAKE_SERVICE = os.path.join(HERE, "fake_inhibit_service.py")
PORTAL = "portal"
POWER_MANAGEMENT = "power-management"
GNOME_SESSION = "gnome-session"
LOGIND = "logind"
BUS_NAMES = {PORTAL: "org.freedesktop.portal.Desktop",
             POWER_MANAGEMENT: "org.freedesktop.PowerManagement",
             GNOME_SESSION: "org.gnome.SessionManager",
             LOGIND: "org.freedesktop.login1"}
# Run so, the program takes itself for a Snap's, and asks the portal alone.
SANDBOXED = {"SNAP": "/snap/steepora/x1"}
# The answers that grant nothing, each asked once; the program counts each as a refusal.
REFUSALS = ("--refuse", "--vanish", "--wrong-type", "--no-inhibitor")


def reason(end_text):
    return f"Steepora: Countdown bis {end_text}"


def inhibitor(service, end_text):
    """The inhibitor a service should hold for a countdown ending at end_text, as it shows it."""
    if service == PORTAL:
        return {"window": "", "flags": 4, "reason": reason(end_text)}  # 4: suspend
    if service == POWER_MANAGEMENT:
        return {"application": "Steepora", "reason": reason(end_text)}
    if service == GNOME_SESSION:  # the desktop entry's id, no window, 4: suspend
        return {"app_id": "steepora", "toplevel": 0, "reason": reason(end_text), "flags": 4}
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
                service = MockLogind(self.desktop, self.system_bus, who="Steepora")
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
        # logind alone: the floor, asked at once when no desktop service is there to refuse.
        for kind, env in ((GNOME_SESSION, None), (POWER_MANAGEMENT, None), (LOGIND, None),
                          (PORTAL, SANDBOXED)):
            with self.case(service=kind):
                (service,) = self.services(kind)
                program = self.start_program(env=env)
                self.assert_none_held(service)
                self.start_countdown(program)
                self.wait_held_for_countdown(service, program, "at Start")
                self.stop_countdown(program)
                self.wait_held(service, [], "after Stop")
                self.start_countdown(program)
                self.wait_held_for_countdown(service, program, "at the second Start")

    def test_both_desktop_services_hold_the_inhibitor_and_logind_is_not_asked(self):
        *services, logind = self.services(GNOME_SESSION, POWER_MANAGEMENT, LOGIND)
        program = self.start_program()
        for turn in ("first", "second"):
            with self.subTest(countdown=turn):
                self.start_countdown(program)
                self.wait_all_held_for_countdown(services, program, f"at the {turn} Start")
                self.assert_none_held(logind)
                self.stop_countdown(program)
                self.wait_none_held(services, "after Stop")

    def test_sandboxed_only_the_portal_is_asked(self):
        portal, *others = self.services(PORTAL, GNOME_SESSION, POWER_MANAGEMENT, LOGIND)
        program = self.start_program(env=SANDBOXED)
        self.start_countdown(program)
        self.wait_held_for_countdown(portal, program, "at Start")
        self.stop_countdown(program)
        self.wait_held(portal, [], "after Stop")
        for service in others[:2]:
            self.assertEqual(service.read()["asked"], 0, f"expected {service.kind} not asked")
        self.assert_none_held(others[2])

    def test_the_inhibitor_goes_at_the_alarm(self):
        services = self.services(GNOME_SESSION, POWER_MANAGEMENT)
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
        wait_for(logind.held, lambda held: len(held) == 1, timeout=WAIT,
                 expected="logind to hold the inhibitor while counting")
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
                services = self.services(GNOME_SESSION, POWER_MANAGEMENT)
                manager = self._case.enter_context(SessionManager())
                program = self.start_program(env=manager.env)
                self.start_countdown(program)
                self.wait_all_held_for_countdown(services, program, "at Start")
                end(program, manager)
                self.assertEqual(program.wait(timeout=WAIT), 0,
                                 f"expected exit status 0; stderr:\n{program.stderr()}")
                self.wait_none_held(services, f"once the program ended by {ending}")

    def test_a_service_that_grants_nothing_changes_nothing_else(self):
        for fault in REFUSALS:
            for kind in (GNOME_SESSION, POWER_MANAGEMENT):
                with self.case(service=kind, fault=fault):
                    other = POWER_MANAGEMENT if kind == GNOME_SESSION else GNOME_SESSION
                    faulty, holding, logind = self.services(kind, other, LOGIND,
                                                            options={kind: (fault,)})
                    program = self.start_program()
                    self.start_countdown(program)
                    # The other holds the inhibitor; the program goes on as ever.
                    self.wait_held_for_countdown(holding, program, "despite the fault")
                    self.assertEqual(faulty.read()["asked"], 1)
                    self.assert_none_held(logind)
                    program.assert_goes_on()
                    self.stop_countdown(program)
                    self.wait_held(holding, [], "after Stop")
                    program.assert_goes_on()

    def test_logind_holds_once_every_desktop_service_granted_nothing(self):
        for fault in REFUSALS:
            with self.case(fault=fault):
                session, power, logind = self.services(
                    GNOME_SESSION, POWER_MANAGEMENT, LOGIND,
                    options={GNOME_SESSION: (fault,), POWER_MANAGEMENT: ("--refuse",)})
                program = self.start_program()
                self.start_countdown(program)
                self.wait_held_for_countdown(logind, program, "as the floor")
                self.assert_none_held(session, power)
                self.stop_countdown(program)
                self.wait_held(logind, [], "after Stop")

    def test_a_sandboxed_portal_that_grants_nothing_changes_nothing(self):
        for fault in REFUSALS:
            with self.case(fault=fault):
                (portal,) = self.services(PORTAL, options={PORTAL: (fault,)})
                program = self.start_program(env=SANDBOXED)
                self.start_countdown(program)
                wait_for(portal.read, lambda state: state["asked"] == 1, timeout=WAIT,
                         expected="the portal asked at Start")
                program.assert_goes_on()
                self.stop_countdown(program)
                program.assert_goes_on()
                self.assert_none_held(portal)

    def test_an_inhibitor_answered_twice_is_held_once_and_given_back(self):
        for kind, env in ((GNOME_SESSION, None), (PORTAL, SANDBOXED)):
            with self.case(service=kind):
                (service,) = self.services(kind, options={kind: ("--twice",)})
                program = self.start_program(env=env)
                self.start_countdown(program)
                self.wait_held_for_countdown(service, program, "at Start")
                self.stop_countdown(program)
                self.wait_held(service, [], "after Stop")
                program.assert_goes_on()

    def test_a_service_that_vanishes_while_holding_changes_nothing_else(self):
        session, power = self.services(GNOME_SESSION, POWER_MANAGEMENT)
        program = self.start_program()
        self.start_countdown(program)
        self.wait_all_held_for_countdown([session, power], program, "at Start")
        session.stop()
        self.stop_countdown(program)  # gives back to a session manager that is gone
        self.wait_held(power, [], "after Stop")
        program.assert_goes_on()
        self.start_countdown(program)
        self.wait_held_for_countdown(power, program, "at the next Start")

    def test_a_late_answer_for_a_stopped_countdown_is_given_back(self):
        (session,) = self.services(GNOME_SESSION, options={GNOME_SESSION: ("--delay", "2")})
        program = self.start_program()
        program.start_stop.press()  # Start
        wait_for(session.read, lambda state: state["asked"] == 1, timeout=WAIT,
                 expected="gnome-session asked at Start")
        program.start_stop.press()  # Stop, before the answer
        self.assertEqual(session.read()["granted"], 0, "expected the answer still to come")
        wait_for(session.read, lambda state: state["granted"] == 1 and state["held"] == [],
                 timeout=WAIT, expected="the late inhibitor granted and given back at once")

        # Start, Stop and Start again before any answer: the last countdown's alone stays.
        for _ in range(3):
            program.start_stop.press()
        wait_for(session.read, lambda state: state["granted"] == 3, timeout=WAIT,
                 expected="both late inhibitors granted")
        self.wait_held_for_countdown(session, program, "for the last Start")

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
