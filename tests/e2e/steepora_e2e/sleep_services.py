"""The services that keep a machine awake, as Debian ships them, started on a test desktop's own
buses, and buses that fail: what the sleep inhibitor's tests ask of them.

    system_bus = SystemBus(desktop)          # buses.SystemBus: a private system bus
    logind = MockLogind(desktop, system_bus) # python3-dbusmock's logind there
    session = GnomeSession(desktop)          # gnome-session (GNOME's) on the session bus
    powerdevil = PowerDevil(desktop, system_bus) # Plasma's, with upower on the system bus
    power = PowerManager(desktop)            # xfce4-power-manager on the session bus
    portal = Portal(desktop)                 # xdg-desktop-portal with xdg-desktop-portal-gtk
    calls = CallRecorder(desktop.session_bus.address, PORTAL_INHIBIT, PORTAL_REQUEST)
    hung = HungBus(desktop.path("hung"))     # a bus socket that accepts and never answers

Each service has held(), what it holds as a list of dicts, and stop(); log, the path of the
log its output goes to."""

import os
import shutil
import signal
import socket
import sysconfig
import threading

from gi.repository import Gio, GLib

from .buses import connect, name_has_owner
from .waiting import START_TIMEOUT, WAIT, wait_for

PORTAL_NAME = "org.freedesktop.portal.Desktop"
PORTAL_BACKEND_NAME = "org.freedesktop.impl.portal.desktop.gtk"
PORTAL_GTK_DESCRIPTION = "/usr/share/xdg-desktop-portal/portals/gtk.portal"
PORTAL_INHIBIT = "org.freedesktop.portal.Inhibit"
PORTAL_REQUEST = "org.freedesktop.portal.Request"  # Close gives an inhibitor back
POWER_MANAGEMENT_NAME = "org.freedesktop.PowerManagement"
POWER_MANAGEMENT_INHIBIT = "org.freedesktop.PowerManagement.Inhibit"
LOGIND_NAME = "org.freedesktop.login1"
LOGIND_TEMPLATE = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                               "logind_template.py")
SESSION_MANAGER_NAME = "org.gnome.SessionManager"
SESSION_MANAGER_PATH = "/org/gnome/SessionManager"
POLICY_AGENT = "org.kde.Solid.PowerManagement.PolicyAgent"
UPOWER_NAME = "org.freedesktop.UPower"
# What xdg-desktop-portal 1.16 writes when its GTK backend fails an Inhibit it has answered.
PORTAL_BACKEND_FAILED = "A backend call failed: Inhibiting other than idle not supported"


def _wait_owned(connection, name, what):
    wait_for(lambda: name_has_owner(connection, name), timeout=START_TIMEOUT,
             expected=f"{what} to own {name}")


def _log(desktop, name):
    return desktop.path("logs", f"{name}.log")


class MockLogind:
    """python3-dbusmock's logind template on the private system bus, with the desktop's
    session in it and the change signals that real logind sends when an inhibitor comes or
    goes (logind_template.py). who: list only the inhibitors of that program
    (xfce4-power-manager and PowerDevil take their own for the power keys once they see
    logind)."""

    kind = "logind"

    def __init__(self, desktop, system_bus, who=None):
        self.desktop = desktop
        self.who = who
        self.connection = system_bus.connection
        self.process = desktop.start_helper("logind", [
            "/usr/bin/python3", "-m", "dbusmock", "--system", "--template", LOGIND_TEMPLATE])
        self.log = _log(desktop, "logind")
        _wait_owned(self.connection, LOGIND_NAME, "dbusmock's logind")
        # The session GetSession("auto") names, as a session manager finds its own.
        self.connection.call_sync(
            LOGIND_NAME, "/org/freedesktop/login1", "org.freedesktop.DBus.Mock", "AddSession",
            GLib.Variant("(ssusb)", ("auto", "seat0", os.getuid(), "steepora", True)), None, 0,
            5000, None)

    def held(self):
        """The inhibitors logind lists, each as {what, who, why, mode}."""
        reply = self.connection.call_sync(
            LOGIND_NAME, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
            "ListInhibitors", None, None, 0, 5000, None)
        listed = [dict(zip(("what", "who", "why", "mode"), entry[:4]))
                  for entry in reply.unpack()[0]]
        return [entry for entry in listed if self.who in (None, entry["who"])]

    def stop(self):
        self.desktop.stop_helper(self.process)


class GnomeSession:
    """gnome-session, GNOME's session manager, on the desktop's session bus: the manager
    itself, as systemd's user unit starts it (--systemd-service: gnome-session 48 has no
    other), with no systemd there to start anything, a session of no components, no
    autostart folder and no hardware check, as GNOME's shell and its settings daemon would
    ask it. It needs the desktop's own system bus (buses.SystemBus) started first: without
    one it waits on the machine's."""

    kind = "gnome-session"

    def __init__(self, desktop):
        if "DBUS_SYSTEM_BUS_ADDRESS" not in desktop.env:
            raise AssertionError("gnome-session needs the desktop's own system bus first")
        self.desktop = desktop
        self.connection = connect(desktop.session_bus.address)
        sessions = desktop.path("config", "gnome-session", "sessions")
        os.makedirs(sessions, exist_ok=True)
        with open(os.path.join(sessions, "steepora-test.session"), "w") as file:
            file.write("[GNOME Session]\nName=Steepora test\nRequiredComponents=\n")
        autostart = desktop.path("gnome-session-autostart")
        os.makedirs(autostart, exist_ok=True)
        self.process = desktop.start_helper(self.kind, [
            "/usr/libexec/gnome-session-binary", "--systemd-service", "--session=steepora-test",
            f"--autostart={autostart}", "--disable-acceleration-check"],
            env=dict(desktop.env, XDG_CURRENT_DESKTOP="GNOME"))
        self.log = _log(desktop, self.kind)
        _wait_owned(self.connection, SESSION_MANAGER_NAME, self.kind)

    def _ask(self, path, interface, method, arguments=None):
        return self.connection.call_sync(SESSION_MANAGER_NAME, path, interface, method,
                                         arguments, None, 0, 5000, None).unpack()

    def held(self):
        """The inhibitors it lists, each as {app_id, toplevel, reason, flags}."""
        (paths,) = self._ask(SESSION_MANAGER_PATH, SESSION_MANAGER_NAME, "GetInhibitors")
        inhibitor = "org.gnome.SessionManager.Inhibitor"
        return [{"app_id": self._ask(path, inhibitor, "GetAppId")[0],
                 "toplevel": self._ask(path, inhibitor, "GetToplevelXid")[0],
                 "reason": self._ask(path, inhibitor, "GetReason")[0],
                 "flags": self._ask(path, inhibitor, "GetFlags")[0]} for path in paths]

    def suspend_inhibited(self):
        """IsInhibited(4): what GNOME's power settings ask before an idle suspend."""
        return self._ask(SESSION_MANAGER_PATH, SESSION_MANAGER_NAME, "IsInhibited",
                         GLib.Variant("(u)", (4,)))[0]

    def stop(self):
        # Killed, as in a crash: ended by SIGTERM it ends the session for its clients, and the
        # accessibility registry, which registered with it, ends with them.
        os.kill(self.process.pid, signal.SIGKILL)
        self.desktop.stop_helper(self.process)


class PowerDevil:
    """PowerDevil, Plasma's power manager, on the desktop's session bus, with upower on the
    private system bus beside it (and logind, if the test started one). It serves
    org.freedesktop.PowerManagement.Inhibit and lists what it holds, as Plasma's battery
    applet shows it, by its policy agent's ListInhibitions; it makes an inhibition of that
    interface active only 5 seconds after it was asked (HasInhibit). It runs as a copy without
    the binary's file capability (cap_wake_alarm, for wake-up timers): a container whose
    bounding set lacks it refuses to run the binary itself."""

    kind = "powerdevil"
    BINARY = f"/usr/lib/{sysconfig.get_config_var('MULTIARCH')}/libexec/org_kde_powerdevil"

    def __init__(self, desktop, system_bus):
        self.desktop = desktop
        self.connection = connect(desktop.session_bus.address)
        self.upower = desktop.start_helper("upower", ["/usr/libexec/upowerd"])
        _wait_owned(system_bus.connection, UPOWER_NAME, "upowerd")
        binary = desktop.path("org_kde_powerdevil")
        if not os.path.exists(binary):
            shutil.copy(self.BINARY, binary)  # the mode, not the capability
        self.process = desktop.start_helper(self.kind, [binary], env=dict(
            desktop.env, XDG_CURRENT_DESKTOP="KDE", KDE_FULL_SESSION="true"))
        self.log = _log(desktop, self.kind)
        _wait_owned(self.connection, "org.kde.Solid.PowerManagement", self.kind)
        _wait_owned(self.connection, POWER_MANAGEMENT_NAME, self.kind)

    def held(self):
        """The inhibitions it lists, each as {application, reason}."""
        reply = self.connection.call_sync(
            "org.kde.Solid.PowerManagement", "/org/kde/Solid/PowerManagement/PolicyAgent",
            POLICY_AGENT, "ListInhibitions", None, GLib.VariantType("(a(ss))"), 0, 5000, None)
        return [{"application": application, "reason": reason}
                for application, reason in reply.unpack()[0]]

    def has_inhibit(self):
        reply = self.connection.call_sync(
            POWER_MANAGEMENT_NAME, "/org/freedesktop/PowerManagement/Inhibit",
            POWER_MANAGEMENT_INHIBIT, "HasInhibit", None, GLib.VariantType("(b)"), 0, 5000,
            None)
        return reply.unpack()[0]

    def stop(self):
        self.desktop.stop_helper(self.process)
        self.desktop.stop_helper(self.upower)


class PowerManager:
    """xfce4-power-manager (Xfce's) on the desktop's session bus, in the foreground. It runs on
    Xvfb without a battery, a backlight or DPMS (it warns about each); it reaches the system bus
    the desktop gives it, if any."""

    kind = "xfce4-power-manager"

    def __init__(self, desktop):
        self.desktop = desktop
        self.connection = connect(desktop.session_bus.address)
        self.process = desktop.start_helper(self.kind, ["xfce4-power-manager", "--no-daemon"])
        self.log = _log(desktop, self.kind)
        _wait_owned(self.connection, POWER_MANAGEMENT_NAME, "xfce4-power-manager")

    def held(self):
        """The inhibitors it holds, each as {application}: it tells no reasons."""
        reply = self.connection.call_sync(
            POWER_MANAGEMENT_NAME, "/org/freedesktop/PowerManagement/Inhibit",
            POWER_MANAGEMENT_INHIBIT, "GetInhibitors", None, GLib.VariantType("(as)"), 0, 5000,
            None)
        return [{"application": name} for name in reply.unpack()[0]]

    def stop(self):
        self.desktop.stop_helper(self.process)


class Portal:
    """xdg-desktop-portal with its GTK backend, xdg-desktop-portal-gtk, as on Xfce, MATE or
    Cinnamon: the backend started first on the desktop's display, then the portal, which
    knows that backend alone and is told to use it (whatever other backends the machine has
    and its portals.conf prefers). The portal answers Inhibit with a request handle and
    then writes the backend's failure to its log only."""

    kind = "xdg-desktop-portal"

    def __init__(self, desktop):
        self.desktop = desktop
        self.connection = connect(desktop.session_bus.address)
        env = dict(desktop.env, XDG_CURRENT_DESKTOP="XFCE",
                   XDG_DESKTOP_PORTAL_DIR=self._backends(desktop))
        self.backend = desktop.start_helper("portal-gtk", ["/usr/libexec/xdg-desktop-portal-gtk"],
                                            env=env)
        _wait_owned(self.connection, PORTAL_BACKEND_NAME, "xdg-desktop-portal-gtk")
        # -v: the portal says what its backends answered only when verbose.
        self.process = desktop.start_helper(self.kind, ["/usr/libexec/xdg-desktop-portal", "-v"],
                                            env=env)
        _wait_owned(self.connection, PORTAL_NAME, "xdg-desktop-portal")
        self.log = _log(desktop, self.kind)

    @staticmethod
    def _backends(desktop):
        """The folder of the backends the portal knows (XDG_DESKTOP_PORTAL_DIR): the GTK one's
        description alone, and a portals.conf that chooses it, which the portal (1.18 and
        later) then reads from that folder instead of the machine's and the user's."""
        folder = desktop.path("portals")
        os.makedirs(folder, exist_ok=True)
        shutil.copy(PORTAL_GTK_DESCRIPTION, folder)
        with open(os.path.join(folder, "portals.conf"), "w") as file:
            file.write("[preferred]\ndefault=gtk\n")
        return folder

    def backend_failures(self):
        """How often the portal logged that its backend failed an Inhibit."""
        with open(self.log, errors="replace") as file:
            return file.read().count(PORTAL_BACKEND_FAILED)

    def wait_backend_failures(self, count):
        wait_for(self.backend_failures, lambda seen: seen >= count, timeout=WAIT,
                 expected=f"the portal to log {count} time(s) {PORTAL_BACKEND_FAILED!r}")

    def stop(self):
        self.desktop.stop_helper(self.process)
        self.desktop.stop_helper(self.backend)


class CallRecorder:
    """Records the method calls to some interfaces on a bus and the replies they get, as a bus
    monitor (BecomeMonitor) does: the arguments a real service was given, which it does not
    tell itself."""

    def __init__(self, address, *interfaces):
        self._lock = threading.Lock()
        self._calls = []  # [interface, member, arguments, reply or None], as they were seen
        self._by_serial = {}
        self.connection = connect(address)
        self.connection.add_filter(self._seen)
        rules = [f"type='method_call',interface='{name}'" for name in interfaces]
        rules.append("type='method_return'")
        rules.append("type='error'")
        self.connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus.Monitoring", "BecomeMonitor",
                                  GLib.Variant("(asu)", (rules, 0)), None, 0, 5000, None)

    def _seen(self, connection, message, incoming):
        # Called in GDBus's own thread.
        kind = message.get_message_type()
        if not incoming or kind == Gio.DBusMessageType.SIGNAL:
            return message
        with self._lock:
            if kind == Gio.DBusMessageType.METHOD_CALL:
                body = message.get_body()
                entry = [message.get_interface(), message.get_member(),
                         body.unpack() if body else (), None]
                self._calls.append(entry)
                self._by_serial[(message.get_sender(), message.get_serial())] = entry
            else:
                entry = self._by_serial.pop((message.get_destination(),
                                             message.get_reply_serial()), None)
                if entry is not None:
                    entry[3] = (message.get_error_name() if kind == Gio.DBusMessageType.ERROR
                                else message.get_body().unpack() if message.get_body() else ())
        # A monitor's messages are for it alone, but the bus daemon's own replies (to
        # BecomeMonitor among them) go on to GDBus, which drops those it did not ask for.
        return message if message.get_sender() == "org.freedesktop.DBus" else None

    def calls(self, interface, member):
        """The calls of that method so far, each as (arguments, reply or None)."""
        with self._lock:
            return [(arguments, reply) for seen, name, arguments, reply in self._calls
                    if (seen, name) == (interface, member)]

    def wait_answered(self, interface, member, count, what):
        """Waits for count calls of that method that have their reply; returns all so far."""
        return wait_for(lambda: self.calls(interface, member),
                        lambda calls: sum(reply is not None for _, reply in calls) >= count,
                        timeout=WAIT, expected=f"{count} {member} call(s) answered {what}")

    def close(self):
        self.connection.close_sync(None)


class HungBus:
    """A Unix socket at path that accepts every connection and never answers, as a bus daemon
    that hangs: a client's authentication waits for ever. Stopped by close()."""

    def __init__(self, path):
        self.address = f"unix:path={path}"
        self._server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self._server.bind(path)
        self._server.listen(64)
        self._accepted = []
        self._lock = threading.Lock()
        threading.Thread(target=self._accept, name="hung bus", daemon=True).start()

    def _accept(self):
        while True:
            try:
                client, _ = self._server.accept()
            except OSError:
                return  # closed
            with self._lock:
                self._accepted.append(client)

    def connections(self):
        """How many connections it accepted so far."""
        with self._lock:
            return len(self._accepted)

    def close(self):
        self._server.shutdown(socket.SHUT_RDWR)  # wakes the accepting thread
        self._server.close()
        with self._lock:
            for client in self._accepted:
                client.close()
