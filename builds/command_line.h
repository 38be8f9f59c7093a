// SPDX-License-Identifier: GPL-3.0-or-later
// What every program does before anything else: answers --help and --version, makes sure there
// is a display to open, and names the desktop entry its windows belong to.
#pragma once

#include <optional>

namespace app {

struct Program {
    const char* name;   // as typed and as in the menu entry's Exec, e.g. "duplinca-duo"
    const char* about;  // one or two Spanish sentences for --help: what the program does
    // For a program with options of its own: its usage after the name, and their lines in
    // --help. Without them, --help says the program takes no other option.
    const char* synopsis = "[--help | --version]";
    const char* options = nullptr;
};

// Call first thing in main(), before Qt or a port is touched. Returns the exit status when the
// program is to end here (it answered --help or --version, or it has no display to open);
// nothing when it is to go on. Any other argument is left alone, and ignored by the programs.
//
// It also ignores SIGPIPE, so that a message written to a standard error that is a closed pipe
// fails quietly instead of ending the program before its box appears; and it makes sure the
// program's windows carry the X resource name of their desktop entry (see
// identity::desktopFileName()).
std::optional<int> begin(int argc, char** argv, const Program& program);

}  // namespace app
