// SPDX-License-Identifier: GPL-3.0-or-later
// Joins the rules, the serial line and the window on Qt, with the start recovery in between.
#pragma once

#include <QObject>
#include <QTimer>
#include <memory>
#include <string>

#include "game/game.h"
#include "game/ports.h"
#include "game/random.h"
#include "link/start_recovery.h"

namespace playerlink {

// The line the rules write to, and the path of every read to the receive handler:
//
//     playerlink::SerialLine serial;          // opened as the load requires
//     playerlink::GameLink gameLink(serial);
//     game::Game game(variant, gameLink, ending, random);
//     gameLink.attach(game);
//     connect(&serial, &SerialLine::received, &gameLink, &GameLink::onReceived);
//     connect(&gameLink, &GameLink::received, &window, &FrmDuplinca::onRead);
//
// Words of the rules go on to `line` unchanged. Reads go on to `received` in their order,
// except an "iniciado" that has crossed this machine's own recovery "iniciado"; the recovery
// writes its "iniciado" on `line` from a timer of its own. Before attach() every read goes on.
class GameLink : public QObject, public game::Line {
    Q_OBJECT
public:
    // `line`, and `random` when given, must outlive this object. Without `random` the
    // recovery's delays come from a generator seeded from the clock.
    explicit GameLink(game::Line& line, game::Random* random = nullptr, QObject* parent = nullptr);

    // The game whose start is watched: one built with this object as its line.
    void attach(const game::Game& game) { m_recovery.attach(game); }

    void send(game::Word word) override { m_recovery.send(word); }

public slots:
    // One read of the line, as the serial line hands it over.
    void onReceived(const std::string& read);

signals:
    // One read for the receive handler.
    void received(const std::string& read);

private:
    void rearm();

    std::unique_ptr<game::ClockRandom> m_ownRandom;
    StartRecovery m_recovery;
    QTimer m_timer;
};

}  // namespace playerlink
