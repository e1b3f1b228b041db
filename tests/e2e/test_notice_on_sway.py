"""The notice on sway through XWayland (notice_on_compositors.py)."""

import unittest

from notice_on_compositors import NoticeOnCompositor
from steepora_e2e.compositors import Sway


class NoticeOnSwayTest(NoticeOnCompositor, unittest.TestCase):
    compositor = Sway


if __name__ == "__main__":
    unittest.main()
