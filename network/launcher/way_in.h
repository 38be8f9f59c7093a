// SPDX-License-Identifier: GPL-3.0-or-later
// The way in from the internet on the dialog's waiting page, once the router has mapped the
// port: its outside address and port, this machine's global IPv6 addresses, the game's code,
// and a button that copies an invitation to paste in a chat; or, when no router maps it, that
// the internet does not reach the game, why, and what to do. Once the way through ICE has its
// word, the invitation carries it, with or without a router.
#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "network/launcher/texts/texts.h"
#include "network/router/port_mapper.h"

class QLabel;
class QPushButton;

namespace network::launcher {

// This machine's global unicast IPv6 addresses (2000::/3): no link-local, no ULA, no loopback.
QStringList globalIpv6Addresses();

// What the page says of the way in, the code included; `port` is the one this machine waits on.
QString pageWayInText(const router::MappedPort& mapping, const QStringList& ipv6, quint16 port, const QString& code);

// The invitation's ways in: the router's address and port first, then each IPv6 address.
std::vector<std::string> wayInTargets(const router::MappedPort& mapping, const QStringList& ipv6, quint16 port);

class WayIn : public QWidget {
public:
    // `tell` says each state reached, as the dialog does.
    explicit WayIn(std::function<void(const QString&)> tell, QWidget* parent = nullptr);
    void show(const router::MappedPort& mapping, quint16 port, const QString& code);
    // No router maps the port: the internet does not reach the game (`through` the port alone,
    // or there is ICE too), why, and what to do.
    void showNone(const router::Unmapped& why, quint16 port, Through through);
    // The ICE word for the invitation (empty: none any more); without a router's way in, the
    // invitation names `host`.
    void offerIce(const std::string& word, const QString& host, quint16 port, const QString& code);
    void clear();

private:
    void invite();

    std::function<void(const QString&)> m_tell;
    QLabel* m_text = nullptr;
    QPushButton* m_copy = nullptr;
    std::vector<std::string> m_mapped;  // the router's way in and the IPv6 addresses, once mapped
    std::string m_local;                // this machine, for the way through ICE alone
    std::string m_ice;
    QString m_code;
    QString m_invitation;
};

}  // namespace network::launcher
