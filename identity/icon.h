// SPDX-License-Identifier: GPL-3.0-or-later
// The program's icon, as its windows and its dialog carry it.
#pragma once

#include <QIcon>

namespace identity {

// The icon, 16, 32, 48 and 128 pixels, the same for both builds, made at each call from pixels
// prepared at build time. The programs give it to the game window and the launcher's dialog.
QIcon programIcon();

}  // namespace identity
