// SPDX-License-Identifier: GPL-3.0-or-later
// Asks the home router to forward the waiting game's TCP port to this machine (UPnP IGD, else
// NAT-PMP), in the background, for as long as the game waits or plays; removes the mapping when
// asked, and when destroyed.
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <memory>

namespace network {

// What the router says of the way in from the internet, each part checked.
struct MappedPort {
    QHostAddress outside;        // the router's outside address, as it reports it
    quint16 port = 0;            // the port on it that reaches this machine's game
    bool internetAddress = true; // false: a private or shared address (another router, a carrier's NAT)
    QString how;                 // "UPnP" or "NAT-PMP"
};

class PortMapper : public QObject {
    Q_OBJECT
public:
    explicit PortMapper(QObject* parent = nullptr);
    ~PortMapper() override;  // removes the mapping, if any

    // Asks for `port` (TCP) to be forwarded to this machine; never blocks the caller.
    void start(quint16 port);
    // Removes the mapping now (the game ended, the player cancelled, a stop signal).
    void stop();

signals:
    void mapped(const network::MappedPort& mapping);
    // No router would map the port: why, in Spanish, for one line on the terminal or the page.
    void unavailable(const QString& why);

private:
    struct Private;
    std::unique_ptr<Private> m_d;
};

}  // namespace network
