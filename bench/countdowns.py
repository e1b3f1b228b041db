"""Resident memory after 100 and 1,000 countdowns, in-process (bench_countdowns, offscreen)."""

import os
import subprocess
import tempfile


def measure(binary):
    with tempfile.TemporaryDirectory(prefix="steepora-bench-") as folder:
        runtime = os.path.join(folder, "run")
        os.makedirs(runtime, mode=0o700)
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime, HOME=folder,
                   XDG_CONFIG_HOME=os.path.join(folder, "config"),
                   XDG_CACHE_HOME=os.path.join(folder, "cache"),
                   XDG_CONFIG_DIRS=os.path.join(folder, "xdg-config-dirs"),
                   DBUS_SESSION_BUS_ADDRESS="disabled:", QT_QPA_PLATFORM="offscreen")
        env.pop("DISPLAY", None)
        result = subprocess.run([binary], cwd=folder, env=env, capture_output=True, text=True,
                                timeout=120)
    if result.returncode != 0:
        raise RuntimeError(f"{binary} failed ({result.returncode}): {result.stderr[-2000:]}")
    figures = {}
    for line in result.stdout.splitlines():
        name, _, value = line.partition(" ")
        figures[name] = int(value)
    return figures
