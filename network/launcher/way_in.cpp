// SPDX-License-Identifier: GPL-3.0-or-later
#include "network/launcher/way_in.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QLabel>
#include <QNetworkInterface>
#include <QPushButton>
#include <QVBoxLayout>

#include "network/launcher/command_line/invitation.h"
#include "network/launcher/command_line/options.h"
#include "network/launcher/texts/texts.h"
#include "network/peer/game_code.h"

namespace network::launcher {

using router::MappedPort;
namespace {

// Words the way in from the internet for a waiting game and keeps the invitation that goes with
// it. The free functions turn a router mapping and this machine's IPv6 addresses into page text
// and join targets; the widget shows the text, passes it to its callback and offers the invitation
// for copying. The router's outcome and the ICE word arrive through separate calls, so each call
// stores its part and rebuilds the invitation from all that is held.
bool globalUnicast(const QHostAddress& a) {
    if (a.protocol() != QAbstractSocket::IPv6Protocol) return false;
    // The mask keeps the top three bits: a first byte of 0x20 or 0x3F gives 0x20 and passes, 0xFE
    // gives 0xE0 and fails.
    return (a.toIPv6Address().c[0] & 0xE0) == 0x20;  // 2000::/3, which leaves out fe80::/10 and fc00::/7
}

}  // namespace

QStringList globalIpv6Addresses() {
    QStringList found;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        if (!(interface.flags() & QNetworkInterface::IsUp) || (interface.flags() & QNetworkInterface::IsLoopBack)) continue;
        for (const QNetworkAddressEntry& entry : interface.addressEntries())
            if (globalUnicast(entry.ip()) && !found.contains(entry.ip().toString())) found << entry.ip().toString();
    }
    return found;
}

QString pageWayInText(const MappedPort& mapping, const QStringList& ipv6, quint16 port, const QString& code) {
    QString text = QStringLiteral("Desde internet: %1, puerto %2 (abierto en el router por %3).\n")
                       .arg(mapping.outside.toString())
                       .arg(mapping.port)
                       .arg(mapping.how);
    // The router's line gives the port opened outside, which may differ from `port`; IPv6 reaches
    // this machine by its own address, so these lines give the local one.
    for (const QString& address : ipv6) text += QStringLiteral("Por IPv6: %1, puerto %2.\n").arg(address).arg(port);
    text += QStringLiteral("Código de la partida: %1").arg(QString::fromStdString(peer::shownCode(code.toStdString())));
    if (!mapping.internetAddress) text += QStringLiteral("\n") + notTheInternetText(mapping.port);
    return text;
}

std::vector<std::string> wayInTargets(const MappedPort& mapping, const QStringList& ipv6, quint16 port) {
    std::vector<std::string> targets{withPort(mapping.outside.toString().toStdString(), mapping.port)};
    for (const QString& address : ipv6) targets.push_back(withPort(address.toStdString(), port));
    return targets;
}

WayIn::WayIn(std::function<void(const QString&)> tell, QWidget* parent) : QWidget(parent), m_tell(std::move(tell)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_text = new QLabel;
    m_text->setTextFormat(Qt::PlainText);  // the router's words: never markup
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_text);
    m_copy = new QPushButton(QStringLiteral("C&opiar invitación"));
    m_copy->setAutoDefault(false);
    auto* row = new QHBoxLayout;
    row->addWidget(m_copy);
    row->addStretch();
    layout->addLayout(row);
    // The slot reads m_invitation at the click, so it copies the last one built.
    connect(m_copy, &QPushButton::clicked, this, [this] {
        QGuiApplication::clipboard()->setText(m_invitation);
        m_tell(QStringLiteral("Invitación copiada: pégala en un mensaje al otro jugador.\n") + m_invitation);
    });
    setVisible(false);
}

void WayIn::show(const MappedPort& mapping, quint16 port, const QString& code) {
    const QStringList ipv6 = globalIpv6Addresses();
    m_text->setText(pageWayInText(mapping, ipv6, port, code));
    m_mapped = wayInTargets(mapping, ipv6, port);
    m_code = code;
    // Needs m_mapped and m_code already set, since the invitation is built from them.
    invite();
    m_tell(m_text->text());
    setVisible(true);
}

void WayIn::showNone(const router::Unmapped& why, quint16 port, Through through) {
    m_text->setText(pageNoWayInText(why, port, through));
    // Dropping the mapped ways in keeps the ICE word: if there is one, the invitation is rebuilt
    // around m_local.
    m_mapped.clear();
    invite();
    m_tell(m_text->text());
    setVisible(true);
}

void WayIn::offerIce(const std::string& word, const QString& host, quint16 port, const QString& code) {
    m_ice = word;
    m_local = withPort(host.toStdString(), port);
    m_code = code;
    invite();
    // Losing the word does not hide a widget already on screen, whose text still holds.
    setVisible(isVisible() || !m_invitation.isEmpty());
}

void WayIn::clear() {
    setVisible(false);
    m_text->clear();
    m_mapped.clear();
    m_ice.clear();
    m_invitation.clear();
}

// Without a way in and without a word there is nothing to invite to from the internet.
void WayIn::invite() {
    std::vector<std::string> targets = m_mapped;
    // m_local serves only when nothing is mapped and there is a word to go with it; mapped targets
    // stay as they are and just carry the word.
    if (targets.empty() && !m_ice.empty()) targets.push_back(m_local);
    m_invitation = targets.empty() ? QString()
                                   : QString::fromStdString(invitationText(targets, m_code.toStdString(), m_ice));
    m_copy->setVisible(!m_invitation.isEmpty());
}

}  // namespace network::launcher
