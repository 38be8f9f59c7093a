# SPDX-License-Identifier: GPL-3.0-or-later
"""Starts pressed together against an older copy that never tries by itself, played by the
test on the far end of the relay: it writes "Empezado" at its start and unlocks at a whole
"iniciado", nothing more. The relay loses (over a cable) or garbles (over a line of 400 ms
each way) one byte of the program's first recovery "iniciado": the try's repeat unlocks the
older copy all the same, within a few hundredths of a second, the program's own board stays
locked, exactly one board plays, and the program writes "Empezado" and its try twice and
nothing after, however long the older copy stays silent."""

import os
import select
import threading
import time

import paced_line as pl
import watching as w
import wholeprog as wp

WORDS = (b"Empezado", b"iniciado", b"Continua", b"Perdiste")
FIRST_MISS = 0.05  # the quickest hand's two cards after an unlock; the repeat must come before
QUIET = 12.0  # how long after the older copy's unlock the program must write nothing more
SETTLE = 20.0  # the first try leaves within 2.75 s of the older copy's "Empezado"
# (delay each way, byte spoiled in the first recovery "iniciado", lost rather than garbled)
PAIRS = ((0.0, 3, True), (0.4, 0, False))


class SpoilingLine(pl.Line):
    """The relay, losing or garbling one byte of the first "iniciado" that end 0 writes well
    after its "Empezado" (a recovery word, not the start's); its log keeps what was written."""

    def __init__(self, a, b, delay, byte, lose):
        self.byte, self.lose = byte, lose
        self.written = bytearray()  # from end 0
        self.empezado_at = None
        self.target = None  # the place of the byte to spoil in `written`
        self.spoiled = False
        super().__init__(a, b, delay)

    def _push(self, sender, data):
        original = data
        if sender == 0:
            data = self._spoil(data)
        super()._push(sender, data)
        self.log[-1] = (self.log[-1][0], sender, original)

    def _spoil(self, data):
        start = len(self.written)
        self.written += data
        now = time.monotonic()
        if self.empezado_at is None and b"Empezado" in self.written:
            self.empezado_at = now
        elif self.target is None and self.empezado_at is not None and now > self.empezado_at + 0.3:
            found = self.written.find(b"iniciado", start)
            if found >= 0:
                self.target = found + self.byte
        if self.target is None or self.spoiled or not start <= self.target < len(self.written):
            return data
        self.spoiled = True
        at = self.target - start
        if self.lose:
            return data[:at] + data[at + 1:]
        return data[:at] + bytes([data[at] ^ 0x20]) + data[at + 1:]  # a letter's case turned


class OlderCopy:
    """The other machine as a copy without the recovery: on the slave end of its pty it writes
    "Empezado" at its start (its received text empty, pressed before the program's word came)
    and unlocks at a whole "iniciado". Words are framed as the game frames them: a whole word
    as its 8th byte comes, bytes that cannot begin one dropped."""

    def __init__(self, port):
        self.port = port
        self.pending = b""
        self.started = None
        self.unlocked = None
        self.iniciados = []  # when each whole "iniciado" came

    def start(self):
        self.started = time.monotonic()
        os.write(self.port.slave, b"Empezado")

    def poll(self):
        while select.select([self.port.slave], [], [], 0)[0]:
            for byte in os.read(self.port.slave, 4096):
                self._take(bytes([byte]), time.monotonic())

    def _take(self, byte, now):
        self.pending += byte
        while self.pending and not any(word.startswith(self.pending) for word in WORDS):
            self.pending = self.pending[1:]
        if self.pending == b"iniciado":
            self.iniciados.append(now)
            if self.unlocked is None and self.started is not None:
                self.unlocked = now
        if self.pending in WORDS:
            self.pending = b""


def press_with(line, older, timeout=10.0):
    end = time.monotonic() + timeout
    while b"Empezado" not in line.sent(0) and time.monotonic() < end:
        time.sleep(0.0005)
    if b"Empezado" in line.sent(0):
        older.start()


def unlocked(state):
    return state is not None and not state.start_enabled and not state.locked()


def a_lost_recovery_byte_still_unlocks_an_older_copy(t):
    runs = []
    for i, (delay, byte, lose) in enumerate(PAIRS):
        ports = t.pty(), t.pty()
        line = SpoilingLine(*ports, delay=delay, byte=byte, lose=lose)
        t.started.append(line)
        program = w.start(t, "duplinca" if i % 2 == 0 else "zelpo", ports[0], name=f"{int(delay * 1000)}ms")
        runs.append((delay, line, program, OlderCopy(ports[1])))
    for k, (_, _, program, _) in enumerate(runs):
        t.screen.window(wp.TITLE, program.pid, timeout=60).move(20 + 480 * k, 20)
    for _, _, program, _ in runs:
        w.wait_state(program, "the count running", lambda s: s.label1 != "0", timeout=30)

    # Each older copy presses as its program's "Empezado" leaves, before it can have come.
    for _, line, program, older in runs:
        pressing = threading.Thread(target=press_with, args=(line, older), daemon=True)
        pressing.start()
        t.screen.window(wp.TITLE, program.pid).click_start()
        pressing.join(15)
        if older.started is None:
            wp.fail(f"{program.name} wrote no Empezado at its start: {line.sent(0)!r}")

    deadline = time.monotonic() + SETTLE + QUIET
    while time.monotonic() < deadline:
        for _, _, _, older in runs:
            older.poll()
        time.sleep(0.002)

    for delay, line, program, older in runs:
        name = program.name
        if not line.spoiled:
            wp.fail(f"{name}: no recovery byte was spoiled; the program wrote {line.sent(0)!r}")
        if older.unlocked is None:
            wp.fail(f"{name}: the older copy was never unlocked; the program wrote {line.sent(0)!r}")
        took, apart = older.unlocked - older.started, older.started - line.first_time(0)
        print(f"{name}: pressed {apart * 1000:.0f} ms apart; the older copy plays {took:.2f} s after its start, "
              "despite the spoiled byte")
        late = [round(at - older.unlocked, 3) for at in older.iniciados if at > older.unlocked + FIRST_MISS]
        if late:
            wp.fail(f"{name}: an iniciado reached the older copy's board {late} s after its unlock")
        played = [s for s in w.states(program) if unlocked(s)]
        if played:
            wp.fail(f"{name}: the program's board was unlocked beside the older copy's: {played[0]}")
        if len(older.iniciados) != 1:
            wp.fail(f"{name}: the older copy read {len(older.iniciados)} whole iniciados, not the repeat alone")
        if line.sent(0) != b"Empezado" + 2 * b"iniciado":
            wp.fail(f"{name}: the program wrote {line.sent(0)!r}, not its start and one try twice")
        if older.unlocked > deadline - QUIET + delay:
            wp.fail(f"{name}: unlocked too late to tell that the program then stays silent")


if __name__ == "__main__":
    wp.main(a_lost_recovery_byte_still_unlocks_an_older_copy, screen=(1000, 500))
