# SPDX-License-Identifier: GPL-3.0-or-later
"""One look under every desktop: under Qt's GTK platform theme with GNOME's dark Adwaita and its
light one, and under Qt's KDE platform theme with a dark and a light colour scheme, the game
window, at its start, in play and grown to 800 x 600, looks as on a desktop without a theme,
pixel for pixel (the countdown's digits, which change each second, aside); grown, it shows its
controls as before and its own grey beyond them. Its end box and the network launcher's
dialog keep the desktop's font, so each is compared with itself under the same theme's light
colours: whole, neither dark nor half dark."""

import os
import time

from Xlib import Xutil

import netplay as net
import watching
import wholeprog as wp

# A colour scheme as Plasma writes it into kdeglobals, with the desktop's font.
KDEGLOBALS = """[General]
ColorScheme={name}
font=Liberation Serif,11,-1,5,50,0,0,0,0,0
[Colors:Window]
BackgroundNormal={window}
ForegroundNormal={text}
[Colors:View]
BackgroundNormal={view}
ForegroundNormal={text}
ForegroundInactive=161,169,177
[Colors:Button]
BackgroundNormal={window}
ForegroundNormal={text}
[Colors:Selection]
BackgroundNormal=61,174,233
ForegroundNormal=252,252,252
[Colors:Tooltip]
BackgroundNormal={window}
ForegroundNormal={text}
"""
KDE_SCHEMES = {"dark": dict(name="BreezeDark", window="42,46,50", view="27,30,32", text="252,252,252"),
               "light": dict(name="BreezeLight", window="239,240,241", view="255,255,255", text="35,38,39")}

# The countdown, in the window: it counts down each second from the start.
COUNTDOWN = (200, 304, 49, 33)
SIZE, GROWN = (439, 390), (800, 600)
GREY = (0xC8, 0xC8, 0xC8)  # the window's background
END_BOX = "Fin de juego"
DIALOG = "Duplinca en red"


def desktops(t):
    """Each desktop by name: what its session hands a program."""
    found = {"no theme": {}}
    for variant, theme in (("dark", "Adwaita:dark"), ("light", "Adwaita")):
        found[f"GTK {variant}"] = {"QT_QPA_PLATFORMTHEME": "gtk3", "GTK_THEME": theme}
    for variant, colours in KDE_SCHEMES.items():
        config = os.path.join(t.screen.artifacts, f"kde-{variant}")
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, "kdeglobals"), "w") as f:
            f.write(KDEGLOBALS.format(**colours))
        found[f"KDE {variant}"] = {"QT_QPA_PLATFORMTHEME": "kde", "KDE_SESSION_VERSION": "5",
                                   "XDG_CONFIG_HOME": config}
    return found


def differing(a, b, box=None):
    """How many pixels differ between two images of one size, within box (x, y, w, h) or all."""
    wp.check((len(a), len(a[0])) == (len(b), len(b[0])), f"sizes differ: {len(a[0])}x{len(a)}, {len(b[0])}x{len(b)}")
    x0, y0, w, h = box or (0, 0, len(a[0]), len(a))
    return sum(a[y][x] != b[y][x] for y in range(y0, y0 + h) for x in range(x0, x0 + w))


def size(image):
    return len(image[0]), len(image)


def masked(image, box):
    """The image with a box blanked out: what differs from run to run by design."""
    x0, y0, w, h = box
    return [[(0, 0, 0) if x0 <= x < x0 + w and y0 <= y < y0 + h else px for x, px in enumerate(row)]
            for y, row in enumerate(image)]


def game_under(t, name, env):
    """The game window at its start and in play, and its end box, under one desktop."""
    t.screen.xdotool("mousemove", 0, 0)  # off the window: a back under the pointer is lit
    port = t.pty()
    line = t.line(port)
    # The watcher tells when a word has been read; it draws nothing.
    program = wp.Program(t.screen, [os.path.join(t.bin, "duplinca")], port, f"duplinca, {name}",
                         env_extra=dict(env, QT_QPA_GENERIC_PLUGINS=watching.PLUGINS))
    t.started.append(program)
    window = t.screen.window(wp.TITLE, program.pid)
    board = wp.Board(window)
    shots = {"at its start": window.image()}

    # In play: text received, the start pressed, the board unlocked and a card turned up. The
    # picture under it is the deal's, different at each start: only its frame counts.
    line.send(0, b"Empezado")
    watching.wait_state(program, "Empezado shown", lambda s: s.label3 == b"Empezado")
    window.click_start()
    wp.wait_for("Empezado and iniciado", lambda: line.sent(0) == b"Empezadoiniciado", timeout=10)
    line.send(0, b"Continua")
    watching.wait_state(program, "the board unlocked",
                        lambda s: s.label3 == b"Continua" and len(s.clickable()) == 24)
    wp.check(board.try_turn(0, timeout=3), f"{name}: the board did not take a card")
    time.sleep(0.3)  # the turned card's frame and focus drawn to the end
    x, y, w, h = window.slot_box(0)
    shots["in play"] = masked(window.image(), (x + 2, y + 2, w - 4, h - 4))
    shots["grown"] = masked(grown(t, window), (x + 2, y + 2, w - 4, h - 4))

    line.send(0, b"Perdiste")
    wp.dialog(program, END_BOX)
    box = t.screen.window(END_BOX, program.pid)
    shots["its end box"] = box.image()
    t.screen.keys(box, "Return")
    wp.check(program.wait(30) == 0, f"{name}: the game did not end after its end box")
    line.stop()
    return shots


def grown(t, window):
    """The window grown to 800 x 600 as a player drags its border (no window manager here: the
    X server's own resize), at the screen's corner so that all of it shows."""
    # What a window manager reads to let the player resize it: the first size as the least, no most.
    hints = window.xwin.get_wm_normal_hints()
    wp.check((hints.min_width, hints.min_height) == SIZE and not hints.flags & Xutil.PMaxSize,
             f"size hints: min {hints.min_width}x{hints.min_height}, max {hints.max_width}x{hints.max_height}")
    window.move(0, 0)
    t.screen.xdotool("windowsize", "--sync", window.xwin.id, *GROWN)
    wp.wait_for("the window at 800 x 600", lambda: (lambda g: (g.width, g.height))(window.xwin.get_geometry()) == GROWN,
                timeout=10)
    window.width, window.height = GROWN

    def drawn():
        first = window.image()
        time.sleep(0.05)  # a still picture: drawn to the end
        return first == window.image() and first[-1][-1] == GREY and first
    return wp.wait_for("the grown window drawn", drawn, timeout=10)


def dialog_under(t, name, env):
    """The network launcher's dialog on its page to join a game, the list saying that no search
    runs (no Avahi here), the focus on the list: no text cursor blinks."""
    env = dict(env, NSSWITCH=net.nsswitch(t),
               DBUS_SYSTEM_BUS_ADDRESS=net.no_system_bus(t))
    program = wp.Program(t.screen, [os.path.join(t.bin, "duplinca-red")], None, f"duplinca-red, {name}",
                         env_extra=env)
    t.started.append(program)
    t.screen.xdotool("mousemove", 0, 0)
    dialog = t.screen.window(DIALOG, program.pid)
    t.screen.keys(dialog, "alt+u")
    net.wait_said(program, "no se buscan partidas en la red")
    t.screen.keys(dialog, "shift+Tab")
    time.sleep(0.3)  # the focus moved and drawn: only then two still captures
    dialog.wait_painted()
    shot = dialog.image()
    t.screen.keys(dialog, "Escape", "Escape")  # back to the first page, then out
    wp.check(program.wait(15) == 1, f"{name}: the launcher did not end with status 1 when cancelled")
    return shot


def one_look_under_every_desktop(t):
    env = desktops(t)
    games = {name: game_under(t, name, env[name]) for name in env}
    plain = games["no theme"]
    for name, shots in games.items():
        for state in ("at its start", "in play", "grown"):
            print(f"{name}: the window {state}")
            mine, theirs = shots[state], plain[state]
            outside = differing(masked(mine, COUNTDOWN), masked(theirs, COUNTDOWN))
            if outside:
                for who, image in ((name, mine), ("no theme", theirs)):
                    wp.write_png(os.path.join(t.screen.artifacts, f"{who} {state}.png".replace(" ", "-")), image)
            wp.check(outside == 0,
                     f"{name}: {outside} pixels of the window {state} differ from a desktop's without a theme")
            # The countdown's box keeps its colour around the digits.
            inside = differing(mine, theirs, COUNTDOWN)
            wp.check(inside <= COUNTDOWN[2] * COUNTDOWN[3] // 4,
                     f"{name}: the countdown's box differs ({inside} pixels)")
        # Grown, the controls as in play, nothing moved, and the window's grey all around.
        mine = shots["grown"]
        within = [row[:SIZE[0]] for row in mine[:SIZE[1]]]
        moved = differing(masked(within, COUNTDOWN), masked(shots["in play"], COUNTDOWN))
        beyond = sum(px != GREY for y, row in enumerate(mine) for x, px in enumerate(row) if x >= SIZE[0] or y >= SIZE[1])
        wp.check(moved == 0 and beyond == 0, f"{name}: grown, {moved} pixels of the controls moved, "
                                             f"{beyond} pixels beyond them are not the window's grey")
        # The desktop's font reached the box: the theme did act on the program.
        if name != "no theme":
            wp.check(size(shots["its end box"]) != size(plain["its end box"]), f"{name}: the theme did not act")

    for desktop in ("GTK", "KDE"):
        print(f"{desktop}: the end box and the launcher's dialog, dark and light")
        dark, light = games[f"{desktop} dark"]["its end box"], games[f"{desktop} light"]["its end box"]
        wp.check(differing(dark, light) == 0, f"{desktop} dark: the end box differs from the light theme's")
        dark, light = dialog_under(t, f"{desktop} dark", env[f"{desktop} dark"]), \
            dialog_under(t, f"{desktop} light", env[f"{desktop} light"])
        wp.write_png(os.path.join(t.screen.artifacts, f"dialog-{desktop}-dark.png"), dark)
        wp.check(differing(dark, light) == 0, f"{desktop} dark: the launcher's dialog differs from the light theme's")


if __name__ == "__main__":
    wp.main(one_look_under_every_desktop)
