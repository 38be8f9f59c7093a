// SPDX-License-Identifier: GPL-3.0-or-later
// The games waiting on the local network, found by DNS-SD through Avahi's D-Bus interface on the
// system bus. Without Avahi nothing breaks: a game is still joined by address.
#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>

#include "network/discovery/trouble.h"

namespace network::discovery {

// A game that waits for a peer, as Avahi resolved it. `name`, `build` and `host` come from
// the network: checked and bounded by the browser, to be shown as plain text and nothing else.
struct WaitingGame {
    QString name;                   // the instance name, "Duplinca en portatil"; one game's key
    QString build;                  // "Duplinca" or "Zelpo"; empty when it announced another
    QString host;                   // the host name it announced; empty when unusable
    QList<QHostAddress> addresses;  // at least one, from Avahi's resolver: IPv4 first; link-local
                                    // IPv6 with this machine's interface as scope
    quint16 port = 0;               // from Avahi's resolver
};

// Lists the games waiting on the network from start() on, until it is destroyed. Games already
// waiting when it starts are reported as well. Nothing blocks: events come as signals.
class GameBrowser : public QObject {
    Q_OBJECT
public:
    explicit GameBrowser(QObject* parent = nullptr);
    ~GameBrowser() override;

    void start();  // once; later calls do nothing

signals:
    // A game appeared, or what is known of it changed (another address resolved): the entry
    // of the same name is replaced.
    void found(const network::discovery::WaitingGame& game);
    void gone(const QString& name);  // only for a name reported found
    // No list can be had (no system bus, no Avahi, Avahi too old or stopped): every game found
    // so far has been reported gone before, and the browser stays silent from then on.
    void unavailable(const network::discovery::Trouble& reason);

private:
    struct Private;
    std::unique_ptr<Private> m_d;
};

}  // namespace network::discovery
