// SPDX-License-Identifier: GPL-3.0-or-later
// The Duplinca build: the card backs can be clicked from the start, and the countdown shows.
#include "app.h"

int main(int argc, char** argv) { return app::run(argc, argv, game::Variant::Duplinca); }
