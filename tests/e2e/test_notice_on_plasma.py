"""The notice on Plasma (KWin) through XWayland (notice_on_compositors.py)."""

import unittest

from notice_on_compositors import NoticeOnCompositor
from steepora_e2e.compositors import KWin


class NoticeOnKWinTest(NoticeOnCompositor, unittest.TestCase):
    compositor = KWin


if __name__ == "__main__":
    unittest.main()
