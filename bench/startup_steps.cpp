// SPDX-License-Identifier: GPL-3.0-or-later
// The game's start taken apart for the start-up benchmark, so that a slower start shows where
// it comes from. The argument names the last step taken, each adding to the one before: the
// game window alone ("window"), with the game's own look ("look"), with the program's icon
// ("icon"), with the port found and opened first ("port"), and with the twelve pictures decoded
// before the window shows ("pictures", which the program leaves to the deal). The steps run in
// the program's own order.
#include <QApplication>
#include <QCoreApplication>
#include <cstdio>
#include <cstring>

#include "game/game.h"
#include "game/random.h"
#include "link/serial_line.h"
#include "identity/icon.h"
#include "window/box_ending.h"
#include "window/game_window.h"
#include "window/image_list.h"
#include "look/look.h"

int main(int argc, char** argv) {
    enum Step { Window, Look, Icon, Port, Pictures, Steps };
    const char* const names[Steps] = {"window", "look", "icon", "port", "pictures"};
    int last = 0;
    while (last < Steps && (argc < 2 || std::strcmp(argv[1], names[last]) != 0)) ++last;
    if (last == Steps) {
        std::fprintf(stderr, "usage: startup_steps window|look|icon|port|pictures\n");
        return 2;
    }
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    if (last >= Look) look::useOwnLook();

    playerlink::SerialLine line;
    if (last >= Port) {
        const playerlink::PortChoice choice = playerlink::findFirstSerialPort();
        if (choice.path.isEmpty() || !line.open(choice.path).isEmpty()) return 1;
    }
    window::BoxEnding ending([] { QCoreApplication::exit(0); });
    game::ClockRandom random;
    game::Game game(game::Variant::Duplinca, line, ending, random);
    const window::ImageList images;
    if (last >= Pictures && !images.decodeAll().isEmpty()) return 1;
    window::GameWindow gameWindow(game, images);
    if (last >= Icon) gameWindow.widget().setWindowIcon(identity::programIcon());
    gameWindow.load();
    gameWindow.widget().show();
    return QApplication::exec();
}
