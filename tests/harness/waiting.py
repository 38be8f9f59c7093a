# SPDX-License-Identifier: GPL-3.0-or-later
"""Waits of the whole-program tests, each bounded in time: for a check to pass, for a helper
process to end."""

import subprocess
import time


def fail(message):
    raise AssertionError(message)


def wait_for(what, check, timeout=20.0, step=0.05):
    """Polls check() until it gives something true; wide timeouts for a busy machine."""
    end = time.monotonic() + timeout
    while True:
        result = check()
        if result:
            return result
        if time.monotonic() > end:
            fail(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(step)



def terminate(proc, grace=5.0):
    """Ends a helper process (a server of the test's own): SIGTERM, then SIGKILL after the grace."""
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(grace)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
