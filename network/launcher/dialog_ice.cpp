// SPDX-License-Identifier: GPL-3.0-or-later
// The dialog's way through routers that forward nothing (ICE): its parts placed on the waiting
// and the join pages, the invitation given the waiting side's word and its code, the word of an
// invitation pasted kept for the game it came with, and the join tried through ICE once TCP
// reached nothing there.
#include <QHostInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "network/launcher/command_line/invitation.h"
#include "network/launcher/dialog.h"
#include "network/launcher/ice_way/pages.h"
#include "network/launcher/texts/texts.h"
#include "network/launcher/way_in.h"
#include "network/peer/game_code.h"

namespace network::launcher {

QWidget* NetworkDialog::iceWaitPart() {
    if (!m_iceServers) return nullptr;
    m_iceWait = new PageIceWait(*m_iceServers, m_waiter, [this](const QString& text) { say(text); },
                                [this] { askForCodeByIce(); },
                                [this](const std::string& word) { iceOffered(word); });
    return m_iceWait;
}

QWidget* NetworkDialog::iceJoinPart() {
    if (!m_iceServers) return nullptr;
    m_iceJoin = new PageIceJoin(*m_iceServers, [this](const QString& text) { say(text); });
    return m_iceJoin;
}

// As the terminal does: a code once a server outside answered for the word, unless the game has
// one; said with the waiting text, which shows it from now on.
void NetworkDialog::askForCodeByIce() {
    if (!m_code.isEmpty()) return;
    m_code = QString::fromStdString(peer::drawGameCode());
    m_waiter.setCode(m_code.toStdString());
    setStatus(m_createStatus, waitingText(m_waitingPort, peer::localAddresses(), m_code.toStdString()),
              codeText(m_code.toStdString()));
}

void NetworkDialog::iceOffered(const std::string& word) {
    // Without a way in from the router, the joiner is sent to this machine's first address, as
    // from the terminal; with none, to its name (the terminal shows a placeholder to replace).
    const QStringList addresses = peer::localAddresses();
    const QString host = addresses.isEmpty() ? QHostInfo::localHostName() : addresses.first();
    m_wayIn->offerIce(word, host, m_waitingPort, m_code);
}

// The word goes with the computer the invitation named: typed over, the field names another game.
void NetworkDialog::takeIceWord(const Invitation& invitation) {
    m_iceWord.reset();
    if (!m_iceServers) return;
    if (invitation.iceRefused != ice::Refusal::None) return setStatus(m_joinStatus, iceRefusedText(invitation.iceRefused));
    if (invitation.ice.empty()) return;
    m_iceWord = IceWord{m_host->text(), *ice::readOffer(invitation.ice, ice::Side::Waiting).offer};
    setStatus(m_joinStatus, iceTakenText());
}

// TCP reached nothing where the invitation's game waits: its word is tried, as the terminal does.
bool NetworkDialog::joinByIce(const peer::JoinFailure& why) {
    if (!m_iceJoin || !m_iceWord || m_iceWord->host != m_host->text() || why.why == peer::JoinFailure::Why::NotOurs)
        return false;
    setStatus(m_joinStatus, joinFailureText(why) + QLatin1Char('\n') + iceTriedText());
    m_iceJoin->start(m_iceWord->offer, m_joiner, [this](const QString& none) {
        setStatus(m_joinStatus, none);
        m_connect->setEnabled(true);
    });
    return true;
}

bool NetworkDialog::iceJoinSearching() const { return m_iceJoin && m_iceJoin->searching(); }

// A join through ICE that ended, whichever way, is not tried again by itself.
bool NetworkDialog::iceJoinOver() {
    if (!iceJoinSearching()) return false;
    m_iceJoin->stop();
    return true;
}

}  // namespace network::launcher
