// SPDX-License-Identifier: GPL-3.0-or-later
// The network launcher's first phase: reaching another machine, from the command line or the
// dialog, while its game waits in a child process. A stop signal, or the waiting game gone,
// ends it too.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>

#include "cable/signals.h"
#include "game/form.h"
#include "network/launcher/command_line/options.h"
#include "network/peer/joiner.h"
#include "network/router/port_mapper.h"

namespace network::launcher {

// What the connection phase ends with: a peer to play with, or why not.
struct Reached {
    std::optional<peer::Connection> connection;
    game::Variant variant = game::Variant::Duplinca;
    int stoppedBy = 0;      // a signal that stops the launcher
    bool gameGone = false;  // the waiting game was killed, and has been reaped
    // The router's mapping for a game waiting on every address, kept while the game plays:
    // stop it before a stop signal ends the launcher (its destruction removes it too).
    std::shared_ptr<router::PortMapper> portMapper;
};

// Waits for a peer or joins one as the options say, saying on the terminal what happens.
Reached fromTerminal(int argc, char** argv, cable::Signals& signalPipe, pid_t game, const Options& options);

// Lets the player choose the build and reach a peer in the dialog; `program` names the
// application for the desktop, the options the servers of its way through ICE.
Reached fromDialog(int argc, char** argv, cable::Signals& signalPipe, pid_t game, const char* program,
                   const Options& options);

}  // namespace network::launcher
