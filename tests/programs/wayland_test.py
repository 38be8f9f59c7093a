# SPDX-License-Identifier: GPL-3.0-or-later
"""At home on Wayland, with weston itself, headless, as the compositor. Where the session also
has XWayland and no platform was chosen, a game and the network launcher run natively: their
windows carry the title, the app id of their menu entry and their first size as the least, with
nothing on standard error; maximised as a title bar's button does it, a game takes the size
weston gives it, its controls where they were, and plays on. duplinca-duo runs its two games on
X11 there, shown side by side as it places them, frames that offer maximise; it stays on
Wayland where the player chose Wayland or where there is no X11. Without Qt's Wayland plugin, or with no compositor, the program says
why in Qt's words, and blames the display only when the display did not answer."""

import os
import shutil
import time

import wholeprog as wp

SIZE = (439, 390)
GAMES = (("duplinca", "org.duplinca.Duplinca"), ("zelpo", "org.duplinca.Zelpo"))
MWM_FUNC_MAXIMIZE, MWM_DECOR_MAXIMIZE = 0x10, 0x40
# The probe's maximise: a second after the window is shown, as a title bar's button does it.
MAXIMISE = {"QT_QPA_GENERIC_PLUGINS": "duplincaprobe:maximise"}


def clean(program):
    """Standard error less the lines of the test's own plugin."""
    return "".join(line for line in program.stderr().splitlines(True) if not line.startswith("probe: "))


def windows_of(weston, app_id, count=1):
    """The Wayland windows with this app id, once there are `count` of them."""
    def found():
        windows = [w for w in weston.toplevels() if w.get("app_id") == app_id]
        return windows if len(windows) >= count else None
    return wp.wait_for(f"{count} window(s) of {app_id} on weston", found)


def start(t, weston, argv, name, env=None, port=True):
    program = wp.Program(weston, argv, t.pty() if port else None, name, env_extra=env)
    t.started.append(program)
    return program


def geometries(program):
    """What the probe reported of the game window at each change of its size: (size, state,
    {control: place})."""
    found = []
    for line in program.stderr().split("\n")[:-1]:
        fields = line.split("\t")
        if fields[0] == "probe: window":
            found.append((tuple(map(int, fields[1].split("x"))), fields[2], dict(f.split("=", 1) for f in fields[3:])))
    return found


def maximised(weston, program, build, app_id):
    """The probe maximises the window: weston answers with the size of its screen, which the
    window takes, every control where it was, and the game plays on."""
    wp.wait_for(f"{build} maximised", lambda: any(state == "maximised" for _, state, _ in geometries(program)))
    first, *_, (size, _, places) = geometries(program)
    wp.check(first[:2] == (SIZE, "normal") and size[0] > 1000 and size[1] > 600, geometries(program))
    wp.check(places == first[2] and len(places) == 30, (first[2], places))
    window = [w for w in weston.toplevels() if w.get("app_id") == app_id][-1]
    wp.check("set_maximized" in window["asked"], window)
    time.sleep(1.0)  # weston would end the program at its next frame
    wp.check(program.running(), lambda: f"{build} ended once maximised: {weston.log()[-1500:]}")
    wp.check("error" not in weston.log().split("set_maximized", 1)[1], lambda: weston.log()[-1500:])


def native_windows(t, weston):
    """The games and the network launcher's dialog on Wayland beside XWayland."""
    for build, app_id in GAMES:
        program = start(t, weston, [os.path.join(t.bin, build)], f"{build}-native", MAXIMISE)
        [window] = windows_of(weston, app_id)
        # The first size as the least, and no most: the window grows and maximises, and is
        # never cut.
        wp.check((window.get("title"), window.get("min_size"), window.get("max_size")) == (wp.TITLE, SIZE, (0, 0)),
                 window)
        maximised(weston, program, build, app_id)
        program.stop()
        wp.check(clean(program) == "", f"{build} on Wayland wrote: {clean(program)!r}")

    red = start(t, weston, [os.path.join(t.bin, "duplinca-red")], "red-native", port=False)
    [window] = windows_of(weston, "org.duplinca.DuplincaRed")
    wp.check(window.get("title") == "Duplinca en red", window)
    red.stop()
    wp.check(clean(red) == "", f"duplinca-red on Wayland wrote: {clean(red)!r}")


def launcher_on_x11(t, weston):
    """duplinca-duo beside XWayland with no platform chosen: both games on X11, placed."""
    before = len(weston.toplevels())
    duo = start(t, weston, [os.path.join(t.bin, "duplinca-duo")], "duo-xwayland", port=False)
    windows = wp.wait_for("the two games' windows on X11", lambda: len(weston.x11_windows(wp.TITLE)) == 2 and
                          weston.x11_windows(wp.TITLE), timeout=20)

    # Where weston shows them: its window manager places an X11 window where it is mapped, and
    # takes no later move.
    views = wp.wait_for("the two games shown on weston", lambda: (lambda v: len(v) == 2 and sorted(v))(
        weston.views(wp.TITLE)), timeout=10)
    left, right = views
    wp.check(left[0] + left[2] < right[0] and left[0] < 640 < right[0] + right[2] and left[1] == right[1], views)
    wp.check(left[2:] == right[2:] and left[2] >= SIZE[0] and left[3] >= SIZE[1], views)
    for w in windows:
        wp.check(w["class"] and w["class"][0] == "duplinca-duo", w)
        wp.check(w["min_size"] == SIZE and w["max_size"] == (0, 0), w)
        # Frames drawn from these hints offer maximise (and the sizing border) as they do for any window.
        flags, functions, decorations = w["motif"] or (0, 0, 0)
        wp.check(not flags & 1 or functions & MWM_FUNC_MAXIMIZE, w)
        wp.check(not flags & 2 or decorations & MWM_DECOR_MAXIMIZE, w)
    wp.check(len(weston.toplevels()) == before, "a game of duplinca-duo opened on Wayland")
    duo.stop()
    wp.check(clean(duo) == "", f"duplinca-duo wrote: {clean(duo)!r}")


def launcher_on_wayland(t, weston, name, env):
    """duplinca-duo where it is to stay on Wayland: both games there, its entry's app id."""
    duo = start(t, weston, [os.path.join(t.bin, "duplinca-duo")], name, env, port=False)
    pair = windows_of(weston, "org.duplinca.DuplincaDuo", 2)
    wp.check([w.get("title") for w in pair] == [wp.TITLE] * 2 and all(w["min_size"] == SIZE for w in pair), pair)
    duo.stop()
    wp.check(clean(duo) == "", f"duplinca-duo on Wayland wrote: {clean(duo)!r}")


def failures_in_qts_words(t, weston):
    """No Wayland plugin, or no compositor: Qt's reason, in a Spanish sentence, said once."""
    shown = os.path.join(weston.artifacts, "platforms-without-wayland")
    shutil.rmtree(shown, ignore_errors=True)
    os.makedirs(shown)
    for plugin in os.listdir(wp.QT_PLATFORMS_FOLDER):
        if "wayland" not in plugin:
            shutil.copy(os.path.join(wp.QT_PLATFORMS_FOLDER, plugin), shown)
    no_plugin = {"QT_PLATFORMS_SHOWN": shown, "QT_PLATFORMS_FOLDER": wp.QT_PLATFORMS_FOLDER}
    missing = 'Could not find the Qt platform plugin "wayland"'
    cases = (
        # (changes, what Qt says, whether the display is blamed)
        (no_plugin, missing, False),
        (dict(no_plugin, QT_QPA_PLATFORM="wayland"), missing, False),
        ({"QT_QPA_PLATFORM": "wayland", "WAYLAND_DISPLAY": "wayland-nobody"}, "Failed to create wl_display", True),
    )
    try:
        for program in ("duplinca", "duplinca-duo"):
            for changes, reason, display in cases:
                status, out, err = wp.run_briefly(weston, [os.path.join(t.bin, program)], changes)
                said = (program, changes, err)
                wp.check(status == 1 and out == "" and err.count("\n") == 1 and reason in err, said)
                wp.check(err.startswith(f"{program}: no se pudo abrir la {'pantalla' if display else 'ventana'} ("),
                         said)
                wp.check("Qt dice: «" in err and "Aborted" not in err and "qt.qpa" not in err, said)
    finally:
        shutil.rmtree(shown)  # Qt's own files: no artifact of the test


def at_home_on_wayland(t):
    for tool in ("weston", "Xwayland"):
        if not shutil.which(tool):
            wp.fail(f"{tool} is missing: run scripts/setup.sh")
    if not os.path.exists(os.path.join(wp.QT_PLATFORMS_FOLDER, "libqwayland-generic.so")):
        wp.fail("Qt's Wayland plugin is missing: run scripts/setup.sh")

    weston = wp.Compositor(t.screen.artifacts, t.runtime, t.plugins, "weston-xwayland", xwayland=True, debug=True)
    t.started.append(weston)
    native_windows(t, weston)
    launcher_on_x11(t, weston)
    launcher_on_wayland(t, weston, "duo-wayland-chosen", {"QT_QPA_PLATFORM": "wayland"})
    weston.stop()

    weston = wp.Compositor(t.screen.artifacts, t.runtime, t.plugins, "weston", xwayland=False)
    t.started.append(weston)
    launcher_on_wayland(t, weston, "duo-wayland-only", {})
    failures_in_qts_words(t, weston)


if __name__ == "__main__":
    wp.main(at_home_on_wayland)
