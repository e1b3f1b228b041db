"""The notice on GNOME (mutter) through XWayland (notice_on_compositors.py)."""

import unittest

from notice_on_compositors import NoticeOnCompositor
from steepora_e2e.compositors import Mutter


class NoticeOnMutterTest(NoticeOnCompositor, unittest.TestCase):
    compositor = Mutter


if __name__ == "__main__":
    unittest.main()
