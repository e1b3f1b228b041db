"""Runs a command on a terminal of its own (a pty), as a person at a terminal would, typing a
password at each sudo prompt it shows; what it showed is echoed as it comes.

    python3 scripts/on_terminal.py PASSWORD_FILE TIMEOUT COMMAND...

ends with the command's status (1 after TIMEOUT seconds, once the command is killed). Also a
module: run_on_terminal() gives the status and what the terminal showed."""

import os
import pty
import select
import sys
import time

SUDO_PROMPT = "[sudo] password for"


def run_on_terminal(argv, password, timeout, echo=None):
    """Runs argv with a pty as its terminal, typing password at each sudo prompt; returns
    (status, everything the terminal showed). Raises TimeoutError once timeout seconds have
    passed, after killing the command."""
    pid, terminal = pty.fork()
    if pid == 0:
        os.execvp(argv[0], argv)
    shown, answered = "", 0
    deadline = time.monotonic() + timeout
    try:
        while time.monotonic() < deadline:
            ready, _, _ = select.select([terminal], [], [], deadline - time.monotonic())
            if not ready:
                break
            try:
                chunk = os.read(terminal, 4096)
            except OSError:  # the command ended and closed the terminal
                break
            if not chunk:
                break
            text = chunk.decode("utf-8", "replace")
            if echo:
                echo(text)
            shown += text
            if shown.count(SUDO_PROMPT) > answered:
                answered += 1
                os.write(terminal, password.encode() + b"\n")
    finally:
        os.close(terminal)
    # The terminal closes as the command ends; it may take a moment more to end its session.
    while True:
        ended, status = os.waitpid(pid, os.WNOHANG)
        if ended:
            return os.waitstatus_to_exitcode(status), shown.replace("\r\n", "\n")
        if time.monotonic() >= deadline:
            os.kill(pid, 9)
            os.waitpid(pid, 0)
            raise TimeoutError(f"expected the command to end within {timeout} s; it showed:\n"
                               f"{shown}")
        time.sleep(0.05)


def main():
    password_file, timeout, *argv = sys.argv[1:]
    with open(password_file) as file:
        password = file.read().rstrip("\n")
    try:
        status, _ = run_on_terminal(argv, password, float(timeout),
                                    echo=lambda text: print(text, end="", flush=True))
    except TimeoutError as error:
        print(f"\non_terminal: {error.args[0].splitlines()[0]}", file=sys.stderr)
        return 1
    return status


if __name__ == "__main__":
    sys.exit(main())
