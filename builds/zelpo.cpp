// SPDX-License-Identifier: GPL-3.0-or-later
// The Zelpo build: the board is locked until the other machine hands over, and the countdown
// stays hidden until the first miss.
#include "builds/app.h"
#include "builds/command_line.h"

namespace {
constexpr app::Program kProgram{
    "zelpo",
    "Zelpo es la otra versión de Duplinca, el juego de memoria para dos ordenadores unidos por un\n"
    "cable serie null-modem: su tablero espera al otro jugador desde el principio. El programa\n"
    "juega por el primer puerto serie del ordenador."};
}  // namespace

int main(int argc, char** argv) {
    if (const auto status = app::begin(argc, argv, kProgram)) return *status;
    return app::run(argc, argv, game::Variant::Zelpo);
}
