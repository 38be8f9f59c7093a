// SPDX-License-Identifier: GPL-3.0-or-later
// Games waiting on the local network: announced and found by DNS-SD through Avahi's D-Bus
// interface on the system bus. Without Avahi nothing breaks: a game is still joined by address.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace network {

inline constexpr char kServiceType[] = "_duplinca._tcp";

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
    // Not announced, or no longer (no system bus, no Avahi, Avahi stopped): a reason for the
    // log. The game goes on waiting and can be joined by address.
    void failed(const QString& reason);

private:
    struct Private;
    std::unique_ptr<Private> m_d;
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
    void found(const network::WaitingGame& game);
    void gone(const QString& name);  // only for a name reported found
    // No list can be had (no system bus, no Avahi, Avahi too old or stopped): every game found
    // so far has been reported gone before, and the browser stays silent from then on.
    void unavailable(const QString& reason);

private:
    struct Private;
    std::unique_ptr<Private> m_d;
};

// What the announcement says and how a received one is read; the browser and the announcer
// use these, and the tests check them. Texts longer than kMaxText code points, with control or
// format characters, or that are not UTF-8 are not used.
inline constexpr int kMaxText = 63;
QString instanceName(const QString& build, const QString& host);  // at most 63 bytes of UTF-8
QList<QByteArray> txtRecords(const QString& build, const QString& host);
struct Announcement {
    QString build;
    QString host;
};
Announcement readTxt(const QList<QByteArray>& txt);
// The name itself when it can be shown as one line of plain text, otherwise nothing.
std::optional<QString> usableName(const QString& name);

}  // namespace network
