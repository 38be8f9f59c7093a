// SPDX-License-Identifier: GPL-3.0-or-later
#include "grid.h"

#include <cstdlib>

namespace window {

namespace {

// Finds where a key takes the keyboard by scanning slots numbered row by row, six to a row.
// gridTarget checks `from` once and picks a scan; the scans index from it without checking again.
// Each gives a slot or -1, and cannotMove has the words for a key that gave -1.
int inReadingOrder(const Holders& holders, int from, int step) {
    for (int slot = from + step; slot >= 0 && slot < game::kSlots; slot += step)
        if (holders[slot]) return slot;
    return -1;
}

// Starts one row away, so `from` is never its own answer: Up from slot 8 (row 1, column 2) tests
// slot 2.
int alongColumn(const Holders& holders, int from, int rowStep) {
    const int column = from % kColumns;
    for (int row = from / kColumns + rowStep; row >= 0 && row < kRows; row += rowStep)
        if (holders[row * kColumns + column]) return row * kColumns + column;
    return -1;
}

// The first row beyond `from`'s that holds a card, and in it the card nearest `from`'s column.
int nearestInRowsBeyond(const Holders& holders, int from, int rowStep) {
    const int column = from % kColumns;
    for (int row = from / kColumns + rowStep; row >= 0 && row < kRows; row += rowStep) {
        int nearest = -1;
        // The strict comparison keeps the left card of two as near: from column 2, a card in 1 is
        // not replaced by one in 3.
        for (int c = 0; c < kColumns; ++c)
            if (holders[row * kColumns + c] && (nearest < 0 || std::abs(c - column) < std::abs(nearest - column)))
                nearest = c;
        if (nearest >= 0) return row * kColumns + nearest;
    }
    return -1;
}

int inRow(const Holders& holders, int from, bool first) {
    const int start = from / kColumns * kColumns;
    for (int k = 0; k < kColumns; ++k) {
        const int slot = first ? start + k : start + kColumns - 1 - k;
        // The scan starts at the wanted end, so meeting `from` first means the keyboard is already
        // there.
        if (holders[slot]) return slot == from ? -1 : slot;
    }
    return -1;
}

}  // namespace

int gridTarget(const Holders& holders, int from, GridKey key) {
    if (from < 0 || from >= game::kSlots) return -1;
    switch (key) {
    case GridKey::Left: return inReadingOrder(holders, from, -1);
    case GridKey::Right: return inReadingOrder(holders, from, 1);
    case GridKey::Up:
    case GridKey::Down: {
        const int rowStep = key == GridKey::Up ? -1 : 1;
        const int below = alongColumn(holders, from, rowStep);
        // A card farther along the column wins over one in a nearer row; other columns count only
        // once this one has none left.
        return below >= 0 ? below : nearestInRowsBeyond(holders, from, rowStep);
    }
    case GridKey::Home: return inRow(holders, from, true);
    case GridKey::End: return inRow(holders, from, false);
    }
    return -1;
}

QString cannotMove(GridKey key) {
    switch (key) {
    case GridKey::Left: return QStringLiteral("Es la primera carta en juego");
    case GridKey::Right: return QStringLiteral("Es la última carta en juego");
    case GridKey::Up: return QStringLiteral("No hay más cartas arriba");
    case GridKey::Down: return QStringLiteral("No hay más cartas abajo");
    case GridKey::Home: return QStringLiteral("Es la primera carta de la fila");
    case GridKey::End: return QStringLiteral("Es la última carta de la fila");
    }
    return {};
}

}  // namespace window
