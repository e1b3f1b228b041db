"""What the tests take away from the program or put in its way: file rights and the clipboard's
text."""

import os
import shlex
import shutil
import subprocess
import time

from .waiting import COMMAND_TIMEOUT, WAIT, wait_for

_DAC_CAPABILITIES = "dac_override,dac_read_search"


def without_capabilities(capabilities="all", keep=""):
    """The command line that runs a command (appended to it) without the capabilities named
    (setpriv's names, comma-separated; "all" for every one), but for those named in keep, left
    in the bounding set for a setuid program (pkexec, say) that the command runs.

    setpriv drops them, in the same process, from the bounding set, so that no executed file
    gives them back, and from the inheritable and ambient sets, through which an executed
    program would get them again: root started by systemd-nspawn has all of them inheritable,
    root on a machine has none, so only dropping them there too makes root the same
    everywhere. As another user, who has none of them, they are gone already.
    """
    dropped = ",".join(f"-{name}" for name in capabilities.split(","))
    bounding = ",".join([dropped, *(f"+{name}" for name in keep.split(",") if name)])
    return [shutil.which("setpriv") or "setpriv", f"--inh-caps={dropped}",
            f"--ambient-caps={dropped}", f"--bounding-set={bounding}", "--"]


def without_root_overrides(desktop):
    """The program to start so that file permissions hold for it.

    As root, a stand-in that runs the program as root still, but without CAP_DAC_OVERRIDE and
    CAP_DAC_READ_SEARCH (see without_capabilities): an unreadable file or a read-only folder
    then is one for the program, while the displays, buses and sound server it talks to stay
    its own. As another user, who has neither, the program itself.
    """
    binary = os.environ.get("STEEPORA_BIN")
    if os.geteuid() != 0:
        return binary
    wrapper = desktop.path("steepora-without-root-overrides")
    if not os.path.exists(wrapper):
        with open(wrapper, "w") as script:
            script.write("#!/bin/sh\n"
                         f"exec {shlex.join(without_capabilities(_DAC_CAPABILITIES))} "
                         f"{shlex.quote(binary)} \"$@\"\n")
        os.chmod(wrapper, 0o755)
    return wrapper


class Clipboard:
    """Offers a text on the X clipboard of the desktop while the block runs (xclip owns it),
    as a text editor does after "copy"; a paste in the program then inserts it.

        with Clipboard(desktop, " 42 ") as clipboard:
            desktop.display.key("ctrl+v")
            clipboard.wait_until_pasted()
    """

    def __init__(self, desktop, text):
        self.desktop = desktop
        self.text = text
        self._log = desktop.path("logs", f"xclip-{time.monotonic_ns()}.log")
        self._process = None

    def __enter__(self):
        desktop = self.desktop
        with open(self._log, "wb") as log:
            self._process = subprocess.Popen(
                ["xclip", "-selection", "clipboard", "-in", "-quiet", "-verbose"],
                env=desktop.env, stdin=subprocess.PIPE, stdout=log, stderr=subprocess.STDOUT)
        self._process.stdin.write(self.text.encode("utf-8"))
        self._process.stdin.close()
        wait_for(lambda: self._requests_awaited() >= 1
                 and desktop.display.selection_owner("CLIPBOARD"),
                 timeout=COMMAND_TIMEOUT, expected=f"xclip to own the clipboard with "
                                                   f"{self.text!r}")
        return self

    def __exit__(self, *exc):
        self._process.terminate()
        try:
            self._process.wait(COMMAND_TIMEOUT)
        except subprocess.TimeoutExpired:
            self._process.kill()
            self._process.wait()
        return False

    def _requests_awaited(self):
        with open(self._log, "rb") as log:
            return log.read().count(b"Waiting for selection request number")

    def wait_until_pasted(self, timeout=WAIT):
        """Waits until the program has fetched the text (xclip counts the requests that it
        answered with the text, not those for the list of targets)."""
        wait_for(self._requests_awaited, lambda count: count >= 2, timeout, interval=0.02,
                 expected=f"the program to fetch {self.text!r} from the clipboard (xclip's "
                          "requests awaited so far)")


# Qt's words for a lost X connection, and Xlib's ("XIO:  fatal IO error 11 ... on X server").
# Qt may warn first about the request it was making when the server went (a shared-memory
# segment for a paint, say), so the reason is looked for among the lines, not only in the first.
LOST_X_CONNECTION = ("The X11 connection broke", "fatal IO error")


def assert_ends_for_the_lost_x_server(test, program):
    """That the program, whose X server was just killed, ends by itself with a failure status
    and says why on stderr."""
    status = program.wait(timeout=WAIT)
    test.assertGreater(status, 0, "expected the program to end by itself with a failure status "
                       "(a negative one is a signal's)")
    said = program.stderr().splitlines()
    test.assertTrue(any(reason in line for line in said for reason in LOST_X_CONNECTION),
                    f"expected stderr to name the lost X connection, saw {said}")
