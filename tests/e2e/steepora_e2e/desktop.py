"""The X11 test desktop: a Session with Xvfb, openbox and trayer.

    with Desktop() as desktop:
        program = steepora.start_in_tray(desktop)
        desktop.choose_from_tray_menu(program.pid, "Options")
"""

from .session import Session
from .tray import Tray
from .x11 import X11


class Desktop(Tray, X11, Session):
    """A private X11 desktop with a notification area, the accessibility bus and a PulseAudio
    null sink; use it as a context manager."""
