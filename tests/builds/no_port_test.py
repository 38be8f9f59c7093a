"""A machine without a serial port: a Spanish box says so, the same line goes to standard
error, and the program ends with a non-zero status once the box is closed."""

import wholeprog as wp


def no_port_is_told_and_fails(t):
    for build, title in (("duplinca", "Duplinca"), ("zelpo", "Zelpo")):
        program = t.program(build, None)
        box = t.screen.window(title, program.pid)
        fields = wp.dialog(program, title)
        texts = [f[len("text="):] for f in fields if f.startswith("text=")]
        assert len(texts) == 1 and "button=OK" in fields, fields
        message = texts[0].replace("\\n", "\n")
        assert "puerto" in message.lower(), f"not the Spanish message: {message!r}"
        assert t.screen.windows(wp.TITLE, program.pid) == [], "the game window opened without a port"
        t.screen.keys(box, "Return")
        status = program.wait(10)
        assert status != 0, "a missing port ended as a success"
        assert message in program.stderr(), program.stderr()


if __name__ == "__main__":
    wp.main(no_port_is_told_and_fails)
