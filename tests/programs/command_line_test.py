# SPDX-License-Identifier: GPL-3.0-or-later
"""What every program does before it looks for a port or a display: --version and --help
answered on standard output with status 0; no display to open (none set, or one that does
not answer) told in Spanish, with status 1 and no abort; and a standard error that is a closed
pipe does not end a program that has a failure to tell: its box still appears."""

import os

import wholeprog as wp

PROGRAMS = ("duplinca", "zelpo", "duplinca-duo")


def a_display_nobody_answers():
    """A display number with no server behind it, neither its socket file nor its abstract one."""
    with open("/proc/net/unix") as f:
        listening = f.read()
    for number in range(90, 200):
        name = f"/tmp/.X11-unix/X{number}"
        if not os.path.exists(name) and name not in listening and not os.path.exists(f"/tmp/.X{number}-lock"):
            return f":{number}"
    wp.fail("every display number from 90 to 199 is taken")


def programs_behave_like_programs(t):
    dead = a_display_nobody_answers()
    for program in PROGRAMS:
        path = os.path.join(t.bin, program)
        # No display either: an answer to the command line needs none, nor any port.
        bare = {"DISPLAY": None, "WAYLAND_DISPLAY": None}
        answered = wp.run_briefly(t.screen, [path, "--version"], bare)
        wp.check(answered == (0, f"{program} 1.00\n", ""), f"{program} --version: {answered}")
        for argv in ([path, "--help"], [path, "otra-cosa", "-h"]):
            status, out, err = wp.run_briefly(t.screen, argv, bare)
            wp.check((status, err) == (0, ""), (argv, status, err))
            for words in (f"Uso: {program} ", "No admite otras opciones", f"man 6 {program}"):
                wp.check(words in out, (argv, out))

        for changes, names in ((bare, "ni DISPLAY ni WAYLAND_DISPLAY"), ({"DISPLAY": dead}, f"DISPLAY={dead}")):
            status, out, err = wp.run_briefly(t.screen, [path], changes)
            wp.check(status == 1, f"{program} with {changes} ended with {status}: {err!r}")
            # Said once, the launcher's two games included.
            wp.check(out == "" and err.count("pantalla") == 1 and names in err, (program, changes, err))
            wp.check("qt." not in err and "Aborted" not in err, f"Qt's own words: {err!r}")

    # No port, and a standard error nobody reads: writing the failure there must not end it.
    program = t.program("duplinca", None, name="duplinca-closed-stderr", closed_stderr=True)
    box = t.screen.window("Duplinca", program.pid)
    t.screen.keys(box, "Return")
    wp.check(program.wait(10) == 1, "the program did not end as a failure told in its box")


if __name__ == "__main__":
    wp.main(programs_behave_like_programs)
