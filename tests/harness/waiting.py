# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks and waits of the whole-program tests, each wait bounded in time: a check that must
hold, a wait for a check to pass, for a helper process to end."""

import subprocess
import time


def fail(message):
    raise AssertionError(message)


def check(condition, message):
    """What must hold, or the test fails with `message` (a text, or a function that gives it,
    for one that can only be written when the check fails). Written out rather than as
    `assert`, which PYTHONOPTIMIZE removes."""
    if not condition:
        fail(message() if callable(message) else message)
    return condition


def poll(check, timeout, step=0.05):
    """Polls check() until it gives something true, which it returns; None after the timeout."""
    end = time.monotonic() + timeout
    while True:
        result = check()
        if result:
            return result
        if time.monotonic() > end:
            return None
        time.sleep(step)


def wait_for(what, check, timeout=20.0, step=0.05):
    """Polls check() until it gives something true; wide timeouts for a busy machine. `what`
    names the wait in the failure: a text, or a function that writes it then (with what was
    last seen)."""
    result = poll(check, timeout, step)
    if not result:
        fail(f"timed out after {timeout:.0f} s waiting for {what() if callable(what) else what}")
    return result


def terminate(proc, grace=5.0):
    """Ends a helper process (a server of the test's own): SIGTERM, then SIGKILL after the grace."""
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(grace)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
