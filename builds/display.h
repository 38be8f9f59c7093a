// SPDX-License-Identifier: GPL-3.0-or-later
// The display a program opens its windows on: whether there is one to open, which one a
// launcher's games take, and a clear word instead of Qt's abort when it cannot be opened.
#pragma once

namespace app {

// False when Qt is to open a display (X11 or Wayland) and neither DISPLAY nor WAYLAND_DISPLAY
// says which; true too when another platform plugin is asked for (offscreen, as in the tests).
bool displayIsSet();

// For a launcher that places its games' windows, before it starts them: no Wayland client can
// place its windows, so where the session also has X11 (XWayland, as every GNOME session has)
// and the player has chosen no platform (QT_QPA_PLATFORM), the games take X11.
void preferX11WherePlacing();

// A display that is set but cannot be opened is found by Qt only while it makes the application
// object, where it ends the process with a fatal message and an abort. Until that object is
// made, Qt's messages are held: a fatal one becomes the program's own message, with Qt's
// reason, and exit status 1; otherwise they are passed on as soon as the object is made.
// `program` must outlive it.
void holdQtMessagesUntilTheDisplayOpens(const char* program);

// For the second of two games a launcher starts on one display: should the display not open,
// the first says so for both, and this one ends with status 1 without a word.
void leaveDisplayFailureToTheOther();

}  // namespace app
