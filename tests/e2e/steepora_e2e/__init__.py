"""End-to-end tests' private desktops and the steps of the program on them.

Modules, one concern each:
- session: the temporary folder, the session and accessibility buses, the sound server, the
  programs and helpers started (processes: starting them, stopping them by process id);
- x11: Xvfb, openbox, windows as the X server's events tell of them, XTEST input,
  screenshots; tray: trayer, the program's icon and its menu; desktop: the X11 Desktop;
- wayland: weston desktops with a StatusNotifierItem host on the session bus;
- buses: connections to the desktop's D-Bus buses, and what the fake services there share;
- accessibility: the programs' accessible widgets; sound: the null sink, recordings, WAV files;
  clock: libfaketime's clock and HH:MM:SS texts; pictures: screenshots (Pillow);
- faults: rights, the clipboard and resources that tests take away or replace;
- session_manager: an X session manager (XSMP) that ends the session for the programs on it;
- steepora: the program's own steps, as a page object (Steepora) the tests drive.
"""

from .desktop import Desktop
from .processes import DesktopError
from .waiting import wait_for

__all__ = ["Desktop", "DesktopError", "wait_for"]
