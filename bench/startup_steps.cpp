// SPDX-License-Identifier: GPL-3.0-or-later
// The game's start taken apart for the start-up benchmark, so that a slower start shows where
// it comes from. The argument names the last step taken, in the program's own order: the game
// window alone ("window"), with the program's icon ("icon"), with the port found and opened
// first ("port"), and with the twelve pictures decoded before the window shows ("pictures",
// which the program leaves to the deal).
#include <QApplication>
#include <QCoreApplication>
#include <cstdio>
#include <cstring>

#include "game/game.h"
#include "game/random.h"
#include "link/serial_line.h"
#include "window/box_ending.h"
#include "window/frm_duplinca.h"
#include "window/image_list.h"

int main(int argc, char** argv) {
    const char* const steps[] = {"window", "icon", "port", "pictures"};
    int last = 0;
    while (last < 4 && (argc < 2 || std::strcmp(argv[1], steps[last]) != 0)) ++last;
    if (last == 4) {
        std::fprintf(stderr, "usage: startup_steps window|icon|port|pictures\n");
        return 2;
    }
    int qtArgc = 1;
    QApplication application(qtArgc, argv);

    playerlink::SerialLine line;
    if (last >= 2) {
        const playerlink::PortChoice choice = playerlink::findFirstSerialPort();
        if (choice.path.isEmpty() || !line.open(choice.path).isEmpty()) return 1;
    }
    window::BoxEnding ending([] { QCoreApplication::exit(0); });
    game::ClockRandom random;
    game::Game game(game::Variant::Duplinca, line, ending, random);
    const window::ImageList images;
    if (last >= 3 && !images.decodeAll().isEmpty()) return 1;
    window::FrmDuplinca frm(game, images);
    if (last >= 1) frm.setWindowIcon(window::programIcon());
    frm.load();
    frm.show();
    return QApplication::exec();
}
