"""The Wayland compositors of the desktops Debian ships, each nested in a private Xvfb screen, with
XWayland, for the program as it runs in those desktops' sessions (through XWayland):

    with CompositorDesktop(Mutter) as desktop:      # or KWin, Sway
        program = steepora.start(desktop)           # DISPLAY and WAYLAND_DISPLAY, no platform

The compositor's output is a window covering the whole Xvfb screen (host_display, no window
manager), so a point of the output is the same point of the host screen, and the host's XTEST
pointer and keyboard are the compositor's seat: a click or a key goes through the compositor
as a user's does. desktop.display is the compositor's XWayland display (XWaylandDisplay, an
x11.Display): the page object reads the program's windows there, as the compositor's window
manager shows them (stacking, active window, geometry), and its input and pictures go to and
come from the host.

Each compositor starts a small command of its own once it is up, which writes down the
environment it hands its programs (WAYLAND_DISPLAY, DISPLAY, XAUTHORITY, sway's SWAYSOCK): that
is how the desktop learns its XWayland display (and sway's socket). The notification area is the
desktop's own where the tests run it (desktop_trays.py: waybar on sway), else the fake
StatusNotifierWatcher of wayland.py.
"""

import contextlib
import os
import shutil
import signal

import Xlib.display
import Xlib.ext
from Xlib import X, Xatom

from . import x11
from .accessibility import Accessibility
from .buses import SessionBus
from .parts import ComposedDesktop, Part
from .pictures import Geometry, colour_near
from .session import Session
from .desktop_trays import notification_area
from .wayland import bounding_box
from .waiting import WAIT, wait_for

OUTPUT = Geometry(0, 0, x11.SCREEN_WIDTH, x11.SCREEN_HEIGHT)
WAYLAND_NAME = "wayland-steepora"
# Handed over by the compositor's own start command; sway starts it as the user it runs as.
REPORT = "env > {path}.part && mv {path}.part {path}"
# mutter and KWin end when their start command ends: it sleeps on after the report, with its pid
# (the shell's, which sleep takes over) kept, to be ended with the desktop.
KEPT_ON = "echo $$ > {path}.keeper && {report}; exec sleep infinity"
NOBODY = 65534
PLAIN_WINDOW_SIZE = (300, 100)
PLAIN_WINDOW_COLOUR = (200, 40, 160)


class Compositor(Part):
    """A nested compositor with XWayland; a subclass gives its command line."""

    name = None
    program = None  # the executable, to skip where it is not installed
    # Whether XWayland's stacking list (_NET_CLIENT_LIST_STACKING) is the order the compositor
    # draws the windows in: so where its X window manager stacks them.
    draws_x_stacking = True
    # Whether the notice is seen above an active fullscreen window: drawn there, or shown once
    # the compositor left fullscreen at the program's request.
    shows_notice_over_fullscreen = False
    # Whether it ends when the command it starts once it is up ends.
    ends_with_start_command = True

    def __init__(self, session, host, session_bus):
        super().__init__(host, session_bus)
        self.session = session
        self.host = host
        self.handed = {}  # the environment it hands its programs
        self.runtime_folder = None  # where its Wayland socket lies

    def command(self, report):
        """The compositor's command line, running the shell command report once it is up;
        and the environment's changes it needs."""
        raise NotImplementedError

    def report_path(self):
        return self.session.path("run", "compositor.env")

    def start(self):
        report = REPORT.format(path=self.report_path())
        if self.ends_with_start_command:
            report = KEPT_ON.format(path=self.report_path(), report=report)
        argv, changes = self.command(report)
        env = dict(self.session.env, **changes)
        process = self.session.spawn(self.name, argv, env)
        self.session.wait_up(self.name, process, self._read_report,
                             f"{self.name} up with XWayland (its start command's report)")
        self.session.wait_up(self.name, process, self._output_shown,
                             f"{self.name}'s output covering the host screen")

    def close(self):
        # The compositor starts that command in a session of its own, which the session's stop
        # does not reach: it would sleep on after the test.
        with contextlib.suppress(OSError, ValueError):
            with open(self.report_path() + ".keeper") as keeper:
                os.kill(int(keeper.read()), signal.SIGKILL)
        super().close()

    def _read_report(self):
        try:
            with open(self.report_path()) as report:
                lines = report.read().splitlines()
        except FileNotFoundError:
            return False
        values = dict(line.split("=", 1) for line in lines if "=" in line)
        self.runtime_folder = values.get("XDG_RUNTIME_DIR")
        self.handed = {key: values.get(key) for key in ("WAYLAND_DISPLAY", "DISPLAY",
                                                        "XAUTHORITY", "SWAYSOCK")}
        return bool(self.handed["WAYLAND_DISPLAY"] and self.handed["DISPLAY"])

    def _output_shown(self):
        for window in self.host.root.query_tree().children:
            if window.get_attributes().map_state != X.IsViewable:
                continue
            size = window.get_geometry()
            origin = window.translate_coords(self.host.root, 0, 0)
            if (-origin.x, -origin.y, size.width, size.height) == tuple(OUTPUT):
                return True
        return False

    def wayland_socket(self):
        """The path of its Wayland socket, for a client of its own (a panel, a bar)."""
        return os.path.join(self.runtime_folder, self.handed["WAYLAND_DISPLAY"])

    def program_env(self):
        return {"QT_QPA_PLATFORM": None, **{key: value or None
                                            for key, value in self.handed.items()}}


class Mutter(Compositor):
    """GNOME's compositor, nested (mutter --wayland --nested), with its XWayland."""

    name = "mutter"
    program = "mutter"
    shows_notice_over_fullscreen = True

    def command(self, report):
        return (["mutter", "--wayland", "--nested", f"--wayland-display={WAYLAND_NAME}",
                 "--sm-disable", "--", "sh", "-c", report],
                {"MUTTER_DEBUG_DUMMY_MODE_SPECS": f"{OUTPUT.width}x{OUTPUT.height}"})


class KWin(Compositor):
    """Plasma's compositor, nested in the host display (kwin_wayland --x11-display), with its
    XWayland. The packaged binary carries a file capability (CAP_SYS_NICE), which a container
    may refuse to execute; a plain copy runs anywhere."""

    name = "kwin"
    program = "kwin_wayland"

    @property
    def shows_notice_over_fullscreen(self):
        """KWin 6 draws the notice, a critical notification there, above the active fullscreen
        window. KWin 5.27 stacks it there too (so its scripting's stacking order says), but
        nested here, drawing in software, it shows the fullscreen window above the notice until
        the fullscreen window is restacked (its state changed)."""
        version = self.session.run([self.binary(), "--version"]).split()[-1]
        return int(version.split(".")[0]) >= 6

    def binary(self):
        return self.session.path("kwin_wayland")

    def command(self, report):
        binary = self.binary()
        shutil.copy(shutil.which("kwin_wayland"), binary)
        return ([binary, "--x11-display", self.host.name, "--width", str(OUTPUT.width),
                 "--height", str(OUTPUT.height), "--socket", WAYLAND_NAME, "--xwayland",
                 f"sh -c '{report}'"], {})


class Sway(Compositor):
    """sway on wlroots' X11 backend, drawing with pixman, with its XWayland. sway refuses to
    run as root, so under root it runs as nobody, in a runtime folder of nobody's, and the
    program, as root, reaches its sockets all the same; under any other user it runs as that
    user."""

    name = "sway"
    program = "sway"
    ends_with_start_command = False
    # sway draws its floating windows (the notice) above the tiled ones whatever wlroots' X
    # window manager lists.
    draws_x_stacking = False
    # It draws none above a fullscreen window, but leaves fullscreen when the program asks.
    shows_notice_over_fullscreen = True

    def report_path(self):
        return self.session.path("sway-run", "compositor.env")

    def command(self, report):
        runtime = self.session.path("sway-run")
        os.makedirs(runtime, mode=0o700)
        config = self.session.path("sway.config")
        as_nobody = os.geteuid() == 0
        if as_nobody:
            os.chown(runtime, NOBODY, NOBODY)
            os.chmod(self.session.folder, 0o711)  # nobody passes through to its runtime folder
            # Its XWayland lets only its own user in: xhost lets the tests (root) in too.
            report = f"xhost +si:localuser:root && {report}"
        with open(config, "w") as file:
            file.write(f"xwayland enable\noutput * resolution {OUTPUT.width}x{OUTPUT.height}\n"
                       f"exec sh -c '{report}'\n")
        os.chmod(config, 0o644)
        user = (["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups"]
                if as_nobody else [])
        return ([*user, "sway", "--config", config],
                {"WLR_BACKENDS": "x11", "WLR_RENDERER": "pixman", "WLR_X11_OUTPUTS": "1",
                 "XDG_RUNTIME_DIR": runtime, "HOME": runtime})


@contextlib.contextmanager
def _without_randr():
    """python-xlib 0.33 fails to set up RANDR's events on some XWayland servers (mutter's: a
    TypeError in extension_add_subevent); nothing here needs RANDR, so connections made meanwhile
    leave it out."""
    extensions = Xlib.ext.__extensions__
    Xlib.ext.__extensions__ = [entry for entry in extensions if entry[0] != "RANDR"]
    try:
        yield
    finally:
        Xlib.ext.__extensions__ = extensions


class XWaylandDisplay(x11.Display):
    """The compositor's XWayland as the desktop's X display: windows read there, input sent
    and pictures taken on the host display, through the compositor."""

    def __init__(self, session, compositor, host):
        super().__init__(session)
        self.needs = (compositor, host)
        self.compositor = compositor
        self.host = host

    def start(self):
        handed = self.compositor.handed
        self.name = handed["DISPLAY"]
        self.session.env["DISPLAY"] = self.name
        changes = {"DISPLAY": self.name}
        if handed["XAUTHORITY"]:
            self.session.env["XAUTHORITY"] = handed["XAUTHORITY"]
            changes["XAUTHORITY"] = handed["XAUTHORITY"]
        self.session.set_environ(**changes)
        with _without_randr():
            self.x = Xlib.display.Display(self.name)
            self.root = self.x.screen().root
            self.events = x11.WindowEvents(self.name)

    def _program_windows(self, pid=None, only_visible=True):
        # mutter 48 draws X windows' frames in a client of its own (mutter-x11-frames), whose
        # frame windows carry their window's title: they are no program's windows.
        return [(wid, ancestors) for wid, ancestors in super()._program_windows(pid, only_visible)
                if not self._is_mutter_frame(wid)]

    def _is_mutter_frame(self, wid):
        with contextlib.suppress(*x11.X_ERRORS):
            return (self._window(wid).get_wm_class() or ("",))[0] == "mutter-x11-frames"
        return False

    def program_env(self):
        return {}

    def misplaced_plain_window(self):
        """Where the compositor draws a plain X window of the tests' own, a dialog centred
        before its map, when that is not where X has it (None when it is). Like a Qt
        window, it has no background: its first picture comes from the client after the map
        (drawn here in a TrueColor pixel: XWayland's screens are 24 bits deep)."""
        width, height = PLAIN_WINDOW_SIZE
        screen = self.x.screen()
        place = Geometry((screen.width_in_pixels - width) // 2,
                         (screen.height_in_pixels - height) // 2, width, height)
        red, green, blue = PLAIN_WINDOW_COLOUR
        window = self.root.create_window(*place, 0, screen.root_depth,
                                         background_pixmap=X.NONE)
        try:
            window.set_wm_name("Ein schlichtes X-Fenster")
            window.change_property(self.x.intern_atom("_NET_WM_WINDOW_TYPE"), Xatom.ATOM, 32,
                                   [self.x.intern_atom("_NET_WM_WINDOW_TYPE_DIALOG")])
            window.map()
            self.x.sync()
            wait_for(lambda: window.get_attributes().map_state, lambda state: state == X.IsViewable,
                     timeout=WAIT, expected="a plain X window mapped")
            pen = window.create_gc(foreground=(red << 16) | (green << 8) | blue)

            def drawn_and_seen():
                # Drawn again at each look, as a client draws again what its window lost: a
                # window manager that frames the window after its map loses what came before.
                window.fill_rectangle(pen, 0, 0, width, height)
                self.x.sync()
                return bounding_box(self.screenshot(),
                                    lambda pixel: colour_near(pixel, PLAIN_WINDOW_COLOUR))

            drawn = wait_for(drawn_and_seen, lambda box: box is not None and box.height == height,
                             timeout=WAIT, expected="a plain X window drawn")
            placed = self.window_geometry(window.id)
        finally:
            window.destroy()
            self.x.sync()
        return None if drawn[:2] == placed[:2] else drawn

    def move_mouse(self, x, y):
        self.host.move_mouse(x, y)

    def mouse_position(self):
        return self.host.mouse_position()

    def mouse_down(self, button=1):
        self.host.mouse_down(button)

    def mouse_up(self, button=1):
        self.host.mouse_up(button)

    def key(self, *keys, window=None):
        """Presses keys on the host keyboard, and so through the compositor, to the window
        that has the compositor's keyboard focus (window: activated first)."""
        if window is not None:
            self.activate(window)
        self.session.run(["xdotool", "key", *keys],
                         env=dict(self.session.env, DISPLAY=self.host.name))

    def screenshot(self):
        return self.host.screenshot().crop(OUTPUT)

    def kill_server(self):
        raise NotImplementedError("the compositor owns XWayland")


class CompositorDesktop(ComposedDesktop):
    """A session bus, the host Xvfb, the compositor (a Compositor subclass) with its XWayland
    as the display, the notification area (desktop_trays.notification_area) and the accessibility
    bus."""

    def __init__(self, compositor_class):
        session = Session()
        self.session_bus = SessionBus(session)
        self.host_display = x11.Display(session)
        self.compositor = compositor_class(session, self.host_display, self.session_bus)
        self.display = XWaylandDisplay(session, self.compositor, self.host_display)
        self.tray = notification_area(session, self.session_bus, self.compositor)
        self.accessibility = Accessibility(session, self.session_bus)
        super().__init__(session, [self.session_bus, self.host_display, self.compositor,
                                   self.display, self.tray, self.accessibility])
