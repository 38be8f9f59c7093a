// SPDX-License-Identifier: GPL-3.0-or-later
// The Duplinca build: the card backs can be clicked from the start, and the countdown shows.
#include "app.h"
#include "command_line.h"

namespace {
constexpr commandline::Program kProgram{
    "duplinca",
    "Duplinca es un juego de memoria para dos jugadores, cada uno en su ordenador, unidos por un\n"
    "cable serie null-modem: el programa juega por el primer puerto serie del ordenador."};
}  // namespace

int main(int argc, char** argv) {
    if (const auto status = commandline::begin(argc, argv, kProgram)) return *status;
    return app::run(argc, argv, game::Variant::Duplinca);
}
