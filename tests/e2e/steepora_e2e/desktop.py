"""The X11 test desktop, composed of its parts:

    with Desktop() as desktop:
        program = steepora.start_in_tray(desktop)
        program.choose_from_tray_menu("Options")
        desktop.window_manager.process()      # the parts: session_bus, display,
        desktop.sound_server.record()         # window_manager, tray, accessibility,
                                              # sound_server
"""

from .accessibility import Accessibility
from .buses import SessionBus
from .parts import ComposedDesktop
from .session import Session
from .sound import SoundServer
from .tray import Trayer
from .window_manager import Openbox
from .x11 import Display


class Desktop(ComposedDesktop):
    """A private X11 desktop: a session bus, Xvfb, openbox, trayer as the notification area
    (unless tray=False: tray.start() starts it later), the accessibility bus (unless
    accessibility=False: accessibility is then None) and a PulseAudio null sink (unless
    sound=False: sound_server.start() starts it later). window_manager is the window manager's
    part, made as Openbox(session, display). Use it as a context manager."""

    def __init__(self, tray=True, sound=True, accessibility=True, window_manager=Openbox):
        session = Session()
        self.session_bus = SessionBus(session)
        self.display = Display(session)
        self.window_manager = window_manager(session, self.display)
        self.accessibility = Accessibility(session, self.session_bus) if accessibility else None
        self.tray = Trayer(session, self.display, self.accessibility)
        self.sound_server = SoundServer(session)
        super().__init__(session, [self.session_bus, self.display, self.window_manager,
                                   self.tray if tray else None, self.accessibility,
                                   self.sound_server if sound else None])
