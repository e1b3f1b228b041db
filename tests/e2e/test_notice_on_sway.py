"""The notice on sway through XWayland (notice_on_compositors.py); and, with a socket in SWAYSOCK
that is not sway's, the notice as without one."""

import contextlib
import socket
import threading
import unittest

from notice_on_compositors import NoticeOnCompositor
from steepora_e2e.accessibility import Role
from steepora_e2e.compositors import Sway
from steepora_e2e.waiting import WAIT, wait_for


class FakeSwaySocket:
    """A Unix socket at path that reads one request and answers it with answer, or keeps silent
    (answer None) until it is closed; listening False leaves it bound but refusing."""

    def __init__(self, path, answer, listening=True):
        self.request = b""
        self.asked = threading.Event()
        self._server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self._server.bind(path)
        self._connections = []
        if listening:
            self._server.listen()
            threading.Thread(target=self._serve, args=(answer,), daemon=True).start()

    def _serve(self, answer):
        with contextlib.suppress(OSError):
            connection, _ = self._server.accept()
            self._connections.append(connection)
            self.request = connection.recv(4096)
            self.asked.set()
            if answer is not None:
                connection.sendall(answer)
                connection.close()

    def close(self):
        for connection in self._connections:
            connection.close()
        self._server.close()


class NoticeOnSwayTest(NoticeOnCompositor, unittest.TestCase):
    compositor = Sway

    def test_the_notice_shows_whatever_a_socket_of_another_answers(self):
        for case, answer, listening in (("no socket", None, None),
                                        ("refused", None, False),
                                        ("silent", None, True),
                                        ("garbage", b"\xff" * 64, True)):
            with self.subTest(case):
                path = self.desktop.session.path(f"sway-ipc-{case.replace(' ', '-')}.sock")
                fake = None
                if listening is not None:
                    fake = FakeSwaySocket(path, answer, listening)
                    self.addCleanup(fake.close)
                program, clock = self.start_in_tray(env={"SWAYSOCK": path})
                dialog = self.wait_for_notice(program, clock)
                if listening:
                    self.assertTrue(fake.asked.wait(WAIT), "expected the program to ask the socket")
                    self.assertIn(b"fullscreen disable", fake.request)
                dialog.find(role=Role.PUSH_BUTTON, name="Schliessen").press()
                wait_for(lambda: dialog.showing, lambda showing: not showing, timeout=WAIT,
                         expected="the notice closed by 'Schliessen'")
                self.assertTrue(program.running)
                program.kill()


if __name__ == "__main__":
    unittest.main()
