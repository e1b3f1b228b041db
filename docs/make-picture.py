"""Makes the README's picture, docs/steepora.png: the main window during a countdown, the green
cup in the notification area and its menu, as the program shows them on the test desktop (Xvfb,
openbox, trayer). The menu opens over the cup, so the picture puts it below the panel.

    PYTHONPATH=tests/e2e STEEPORA_BIN=build/bin/steepora /usr/bin/python3 docs/make-picture.py
"""

import os
import sys

from steepora_e2e import steepora
from steepora_e2e.desktop import Desktop
from steepora_e2e.pictures import Geometry, Image

# The part of the 1024 x 768 screen from the centred window up to the tray at the top right.
SHOWN = Geometry(270, 0, 1024 - 270, 550)
PANEL_HEIGHT = 24


def main():
    target = os.path.join(os.path.dirname(os.path.abspath(__file__)), "steepora.png")
    with Desktop() as desktop:
        program = steepora.start_in_tray(desktop)
        try:
            program.show_main_window()
            program.start_countdown()
            program.end_time_shown()
            counting = desktop.display.screenshot()
            menu = program.open_tray_menu().extents()
            with_menu = desktop.display.screenshot()
            picture = counting.crop(SHOWN).picture
            picture.paste(with_menu.crop(menu).picture,
                          (menu.x - SHOWN.x, max(menu.y, PANEL_HEIGHT + 4) - SHOWN.y))
            Image(picture).save_png(target)
        finally:
            program.kill()
    print(f"make-picture: wrote {target}")


if __name__ == "__main__":
    sys.exit(main())
