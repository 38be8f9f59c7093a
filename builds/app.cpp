// SPDX-License-Identifier: GPL-3.0-or-later
#include "builds/app.h"

#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <cstdio>

#include "game/game.h"
#include "game/random.h"
#include "link/game_link.h"
#include "link/serial_line.h"
#include "identity/application.h"
#include "identity/icon.h"
#include "window/box_ending.h"
#include "window/end_box.h"
#include "window/game_window.h"
#include "window/image_list.h"
#include "look/look.h"

namespace app {

namespace {

// A failure the player must see: on standard error for whoever started the program, and in a
// box for the player, who may have started it from a menu.
void tellFailure(const QString& title, const QString& message, QWidget* parent = nullptr) {
    identity::printLine(stderr, message);
    // Before the game window exists, the box shows the program's icon as the application's.
    if (QApplication::windowIcon().isNull()) QApplication::setWindowIcon(identity::programIcon());
    QMessageBox box(QMessageBox::Critical, title, message, QMessageBox::Ok, parent);
    window::sayAceptar(box);
    box.exec();
}

void place(QWidget& w, Placement placement) {
    const QScreen* screen = w.screen();
    if (placement == Placement::Centred || !screen) return;
    const QRect area = screen->availableGeometry();
    const int gap = 16;
    const QSize size = w.frameGeometry().size();
    const int top = area.top() + std::max(0, (area.height() - size.height()) / 2);
    const int left = placement == Placement::LeftHalf ? area.center().x() - gap / 2 - size.width()
                                                      : area.center().x() + gap / 2;
    w.move(std::max(area.left(), left), top);
}

// The port the game plays on, open: the one the launcher gave, or the machine's first serial
// port. False, the failure told, when there is none or it cannot be opened.
bool openLine(playerlink::SerialLine& line, const QString& title, const std::optional<std::string>& portPath) {
    QString path;
    if (portPath) {
        path = QString::fromStdString(*portPath);
    } else {
        const playerlink::PortChoice choice = playerlink::findFirstSerialPort();
        if (choice.path.isEmpty()) {
            tellFailure(title, choice.message);
            return false;
        }
        path = choice.path;
    }
    if (const QString failure = line.open(path); !failure.isEmpty()) {
        tellFailure(title, failure);
        return false;
    }
    return true;
}

// The game on an open line, its window shown, until the game or the link ends.
int play(playerlink::SerialLine& line, game::Variant variant, const QString& title, Placement placement) {
    // The end of a game: its box, then everything written (above all "Perdiste") leaves the
    // line before the program goes.
    window::BoxEnding ending([&line] {
        line.drain();
        QCoreApplication::exit(0);
    });
    // The rules write through the start recovery, which also sees every read first.
    playerlink::GameLink gameLink(line);
    game::ClockRandom random;
    game::Game game(variant, gameLink, ending, random);
    gameLink.attach(game);
    const window::ImageList images;
    window::GameWindow gameWindow(game, images);
    QWidget& frm = gameWindow.widget();
    frm.setWindowIcon(identity::programIcon());
    // Two games side by side share one screen and one title: a screen reader, which speaks their
    // news wherever the focus is, tells whose it is.
    if (placement != Placement::Centred) gameWindow.nameNewsAfter(title);
    ending.setWindow(&frm);

    QObject::connect(&line, &playerlink::SerialLine::received, &gameLink, &playerlink::GameLink::onReceived);
    QObject::connect(&gameLink, &playerlink::GameLink::received, &frm,
                     [&gameWindow](const std::string& read) { gameWindow.read(read); });
    int status = 0;
    const auto endWithFailure = [&](const QString& message) {
        tellFailure(title, message, &frm);
        status = 1;
        QCoreApplication::exit(status);
    };
    QObject::connect(&line, &playerlink::SerialLine::lost, &frm, [&](const QString& message) {
        if (!game.ended()) endWithFailure(message);
    });
    gameWindow.onPicturesFailed(endWithFailure);

    gameWindow.load();
    // Placed before it is first shown as well: XWayland's window manager in weston places a window
    // where it is mapped and takes no later move. Placed again once shown, with its frame known.
    place(frm, placement);
    frm.show();
    place(frm, placement);
    // The application's icon, for any window without one of its own, only now: a new window
    // sends X the application's icon before its own, so the game window's goes once.
    QApplication::setWindowIcon(frm.windowIcon());
    const int loop = QApplication::exec();
    return status != 0 ? status : loop;
}

}  // namespace

int run(int argc, char** argv, game::Variant variant, std::optional<std::string> portPath, Placement placement,
        std::optional<std::string> shownName) {
    // The programs take no command line: Qt sees the program's name only.
    int qtArgc = argc > 0 ? 1 : 0;
    QApplication application(qtArgc, argv);
    look::useOwnLook();
    const QString title = identity::buildName(variant);
    identity::nameApplication(title.toLower().toLatin1().constData());

    playerlink::SerialLine line;
    if (shownName) line.setShownName(QString::fromStdString(*shownName));
    if (!openLine(line, title, portPath)) return 1;
    return play(line, variant, title, placement);
}

}  // namespace app
