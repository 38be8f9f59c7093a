// SPDX-License-Identifier: GPL-3.0-or-later
// The Zelpo build: the board is locked until the other machine hands over, and the countdown
// stays hidden until the first miss.
#include "app.h"

int main(int argc, char** argv) { return app::run(argc, argv, game::Variant::Zelpo); }
