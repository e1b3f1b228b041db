"""End-to-end tests' private desktops and the steps of the program on them.

A desktop is composed of parts (parts.Part), each taking the parts it needs, started in the
order of those needs and closed in reverse; modules, one concern each:
- parts: Part and ComposedDesktop; session: the temporary folder and the programs and helpers
  started (processes: starting them, stopping them by process id);
- desktop: the X11 Desktop; wayland: weston desktops with a StatusNotifierItem host on the
  session bus;
- the parts: buses (the session bus; also a private system bus), x11 (the display: Xvfb,
  windows as the X server's events tell of them, XTEST input, screenshots), window_manager
  (openbox), tray (trayer, the icons and their menus), accessibility (the accessibility bus and
  the programs' accessible widgets), sound (the PulseAudio null sink and its recordings; WAV
  files);
- clock: libfaketime's clock and HH:MM:SS texts; pictures: screenshots (Pillow); cups: the
  tray cup's colour; faults: rights, the clipboard and resources that tests take away or
  replace; session_manager: an X session manager (XSMP) that ends the session for the
  programs on it;
- steepora: the program's own steps, as a page object (Steepora) the tests drive.
"""

from .desktop import Desktop
from .processes import DesktopError
from .waiting import wait_for

__all__ = ["Desktop", "DesktopError", "wait_for"]
