// SPDX-License-Identifier: GPL-3.0-or-later
// What every program does before anything else: answers --help and --version, makes sure there
// is a display to open, and says which desktop entry its windows belong to.
#pragma once

#include <optional>
#include <string>

namespace commandline {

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
// program's windows carry the X resource name of their desktop entry (see desktopFileName()).
std::optional<int> begin(int argc, char** argv, const Program& program);

// For the second of two games a launcher starts on one display: should the display not answer,
// the first says so for both, and this one ends with status 1 without a word.
void leaveDisplayFailureToTheOther();

// The desktop id of the entry the windows of this process belong to, "org.duplinca.Duplinca"
// for "duplinca". A game started by one of the launchers belongs to the launcher's entry.
//
// How a desktop finds a window's entry: on X11, Qt's xcb plugin writes WM_CLASS as the pair
// (instance, class), the instance taken from the RESOURCE_NAME environment variable (or the
// program's file name when that is unset), the class from the application name. Desktops
// match a window to the entry whose StartupWMClass equals the instance or the class (GNOME
// Shell tries the instance first), and on Wayland the app id, which Qt takes from the desktop
// file name. So begin() sets RESOURCE_NAME to the program's own name, every entry's
// StartupWMClass is that name, and the launchers' children inherit the launcher's
// RESOURCE_NAME: their windows carry "duplinca-duo" (or "duplinca-red") and this function
// then gives the launcher's desktop id.
std::string desktopFileName(const char* program);

}  // namespace commandline
