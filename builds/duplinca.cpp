// SPDX-License-Identifier: GPL-3.0-or-later
// The Duplinca build: the card backs can be clicked from the start, and the countdown shows.
#include "builds/app.h"
#include "builds/command_line.h"

namespace {
constexpr app::Program kProgram{
    "duplinca",
    "Duplinca es un juego de memoria para dos jugadores, cada uno en su ordenador, unidos por un\n"
    "cable serie null-modem: el programa juega por el primer puerto serie del ordenador."};
}  // namespace

int main(int argc, char** argv) {
    if (const auto status = app::begin(argc, argv, kProgram)) return *status;
    return app::run(argc, argv, game::Variant::Duplinca);
}
