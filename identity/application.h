// SPDX-License-Identifier: GPL-3.0-or-later
// The programs' names as the desktop and the players know them: each build's name, the desktop
// entry a program's windows belong to, the application's name and version for Qt.
#pragma once

#include <QString>
#include <cstdio>
#include <string>
#include <string_view>

#include "game/form.h"

namespace identity {

// The build's name as players read it: "Duplinca" or "Zelpo"; its program is the same in lower case.
QString buildName(game::Variant variant);

// A program of the game and the desktop entry its windows belong to.
struct ProgramEntry {
    std::string_view program;  // as typed and as in the entry's Exec, e.g. "duplinca-duo"
    const char* desktopId;
    bool launcher;  // starts the games as its own children, whose windows then belong to it
};
// The entry of a program of the game; nothing for any other name.
const ProgramEntry* programEntry(std::string_view program);

// The desktop id of the entry the windows of this process belong to, "org.duplinca.Duplinca"
// for "duplinca". A game started by one of the launchers belongs to the launcher's entry.
//
// How a desktop finds a window's entry: on X11, Qt's xcb plugin writes WM_CLASS as the pair
// (instance, class), the instance taken from the RESOURCE_NAME environment variable (or the
// program's file name when that is unset), the class from the application name. Desktops
// match a window to the entry whose StartupWMClass equals the instance or the class (GNOME
// Shell tries the instance first), and on Wayland the app id, which Qt takes from the desktop
// file name. So every program sets RESOURCE_NAME to its own name at its start, every entry's
// StartupWMClass is that name, and the launchers' children inherit the launcher's
// RESOURCE_NAME: their windows carry "duplinca-duo" (or "duplinca-red") and this function
// then gives the launcher's desktop id.
std::string desktopFileName(const char* program);

// Names the running application for the desktop: its program name, version and desktop entry.
void nameApplication(const char* program);

// One line for whoever started the program from a terminal, in the terminal's encoding.
void printLine(std::FILE* to, const QString& text);

}  // namespace identity
