// SPDX-License-Identifier: GPL-3.0-or-later
// This machine's waiting game announced on the local network by DNS-SD, through Avahi's D-Bus
// interface on the system bus. Without Avahi nothing breaks: the game is still joined by address.
#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include "network/discovery/trouble.h"

namespace network::discovery {

// Announces this machine's waiting game while asked to. Nothing blocks: the outcome comes
// later as one of the two signals, never from inside announce().
class GameAnnouncer : public QObject {
    Q_OBJECT
public:
    explicit GameAnnouncer(QObject* parent = nullptr);
    ~GameAnnouncer() override;  // withdraws

    // Announces a game of `build` ("Duplinca" or "Zelpo") waiting on TCP `port` of every
    // address of this machine, as "BUILD en HOSTNAME". Calling it again replaces the game.
    void announce(const QString& build, quint16 port);
    // Withdraws the game (the waiting ended); nothing happens when none is announced.
    void withdraw();

signals:
    // The game is on the network under `name`, which differs from "BUILD en HOSTNAME" when
    // another game had that name (Avahi's alternative, "Duplinca en portatil #2"). It comes
    // again when Avahi publishes the game anew (after this machine was renamed on the network).
    void announced(const QString& name);
    // Not announced, or no longer (no system bus, no Avahi, Avahi stopped), for the log. The
    // game goes on waiting and can be joined by address.
    void failed(const network::discovery::Trouble& reason);

private:
    struct Private;
    std::unique_ptr<Private> m_d;
};

}  // namespace network::discovery
