// SPDX-License-Identifier: GPL-3.0-or-later
// Drives the discovery module for the network test: one line per event on standard output,
// one command per line on standard input; the end of the input ends the program.
//   discovery_driver announce BUILD PORT    commands: withdraw | announce BUILD PORT
//   discovery_driver browse
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QStringList>
#include <cstdio>
#include <unistd.h>

#include "network/discovery/announcer.h"
#include "network/discovery/browser.h"

namespace {

using network::discovery::GameAnnouncer;
using network::discovery::GameBrowser;
using network::discovery::Trouble;
using network::discovery::WaitingGame;

void say(const QString& line) {
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

// Names and texts from the network hold no tab (the browser refuses control characters), so
// the fields of a line stay apart.
QString describe(const WaitingGame& game) {
    QStringList addresses;
    for (const QHostAddress& address : game.addresses) addresses << address.toString();  // "fe80::1%veth0"
    return QStringList{game.name, game.build, game.host, QString::number(game.port), addresses.join(QLatin1Char(' '))}
        .join(QLatin1Char('\t'));
}

// A trouble as the lab reads it: its number, then Avahi's words if any.
QString described(const Trouble& trouble) {
    return QString::number(static_cast<int>(trouble.why)) + QLatin1Char(' ') + trouble.detail;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    GameAnnouncer announcer;
    GameBrowser browser;

    QObject::connect(&announcer, &GameAnnouncer::announced, [](const QString& name) { say("announced\t" + name); });
    QObject::connect(&announcer, &GameAnnouncer::failed, [](const Trouble& why) { say("failed\t" + described(why)); });
    QObject::connect(&browser, &GameBrowser::found, [](const WaitingGame& g) { say("found\t" + describe(g)); });
    QObject::connect(&browser, &GameBrowser::gone, [](const QString& name) { say("gone\t" + name); });
    QObject::connect(&browser, &GameBrowser::unavailable, [](const Trouble& why) { say("unavailable\t" + described(why)); });

    const auto run = [&](const QStringList& command) {
        if (command.value(0) == QLatin1String("announce") && command.size() == 3) {
            announcer.announce(command[1], command[2].toUShort());
        } else if (command.value(0) == QLatin1String("withdraw")) {
            announcer.withdraw();
            say("withdrawn");
        } else if (command.value(0) == QLatin1String("browse")) {
            browser.start();
        } else {
            say("unknown command");
        }
    };
    run(args);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char chunk[256];
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got <= 0) {
            app.quit();
            return;
        }
        pending.append(chunk, got);
        for (qsizetype end; (end = pending.indexOf('\n')) >= 0; pending.remove(0, end + 1))
            run(QString::fromUtf8(pending.left(end)).split(QLatin1Char(' ')));
    });
    return app.exec();
}
