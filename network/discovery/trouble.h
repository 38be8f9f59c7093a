// SPDX-License-Identifier: GPL-3.0-or-later
// Why a game is not announced, or no list of games can be had: reported for the launcher to
// word in its log.
#pragma once

#include <QString>

namespace network::discovery {

struct Trouble {
    enum class Why {
        NoSystemBus,    // detail: D-Bus's words
        NoAnswer,       // Avahi does not answer; detail: D-Bus's words
        Stopped,        // Avahi stopped
        Failed,         // Avahi's server failed
        TooOld,         // an Avahi before 0.8, which cannot browse without missing games
        NoSignals,      // Avahi's signals cannot be received
        NoFreeName,     // every name tried was taken
        Said,           // detail: Avahi's own words
        BrowserFailed,  // the browser failed; detail: Avahi's words
    };
    Why why;
    QString detail = {};
};

}  // namespace network::discovery
