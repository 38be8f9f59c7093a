// SPDX-License-Identifier: GPL-3.0-or-later
// The dialog following the peer's connection as it goes: on the join page what the joiner
// waits for and how it ended, and raw play when the player says the other end is a bridge; on
// the waiting page a joiner who leaves before the player's answer, withdrawn at once; and every
// state the dialog reaches, said and announced.
#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QEvent>

#include "identity/application.h"
#include "network/launcher/dialog.h"
#include "network/launcher/spoken/spoken.h"
#include "network/launcher/texts/texts.h"

namespace network::launcher {

using peer::Connection;
using peer::Joiner;

void NetworkDialog::followJoiner() {
    connect(&m_joiner, &Joiner::waiting, this,
            [this](const peer::JoinWait& what) { setStatus(m_joinStatus, joinWaitText(what, RawChoice::CheckBox)); });
    connect(&m_joiner, &Joiner::greeted, this, &NetworkDialog::joinGreeted);
    connect(&m_joiner, &Joiner::turnedDown, this, &NetworkDialog::joinTurnedDown);
    connect(&m_joiner, &Joiner::connected, this, [this](const Connection& c) {
        setStatus(m_joinStatus, c.greeting ? QStringLiteral("El otro jugador ha aceptado la partida.")
                                           : QStringLiteral("Conectado con %1.").arg(c.peer));
        m_connection = c;
        accept();
    });
    connect(&m_joiner, &Joiner::failed, this, [this](const peer::JoinFailure& why) {
        // A path through ICE that came to nothing is not looked for again by itself.
        if (!iceJoinOver() && joinByIce(why)) return;
        setStatus(m_joinStatus, why.why == peer::JoinFailure::Why::NotOurs
                                    ? notOursText(why, RawChoice::CheckBox)
                                    : joinFailureText(why) + QStringLiteral(" Puedes corregir el ordenador o el puerto "
                                                                            "y volver a intentarlo."));
        m_connect->setEnabled(true);
    });
}

// What the greeting gives: the game's code, or nothing at all. Raw play is the player's word,
// never a guess from a silence: a bridge to a serial port (ser2net, socat) says nothing.
// Ticked or unticked while joining, the join starts over so.
void NetworkDialog::addGreetingRows(QFormLayout* form) {
    m_joinCode = new QLineEdit;
    m_joinCode->setPlaceholderText(QStringLiteral("si el otro jugador te ha dado uno"));
    form->addRow(QStringLiteral("Có&digo:"), m_joinCode);
    m_joinRaw = new QCheckBox(QStringLiteral("&Sin saludo (un puente a un puerto serie: ser2net, socat)"));
    form->addRow(m_joinRaw);
    connect(m_joinRaw, &QCheckBox::toggled, this, [this](bool raw) {
        m_joiner.setRaw(raw);
        m_joinCode->setEnabled(!raw);  // nothing said, no code given
        if (!m_joiner.connecting()) return;
        m_joiner.cancel();
        startJoining();
    });
}

void NetworkDialog::joinGreeted(const Connection& c) {
    setStatus(m_joinStatus, QStringLiteral("Conectado con %1. Esperando a que el otro jugador acepte la partida...")
                                .arg(describedPeer(c)));
}

// Turned down, the player may join another game, or the same one again.
void NetworkDialog::joinTurnedDown(peer::Declined why) {
    iceJoinOver();
    setStatus(m_joinStatus, turnedDownText(why));
    m_connect->setEnabled(true);
}

// A joiner says nothing more until it is answered: whatever the connection reports now is
// its end (closed, or gone silent for keepalive's time).
void NetworkDialog::watchPending() {
    const auto never = [](std::string_view) { return peer::Hearing{}; };  // no line ends the watch
    m_pendingWatch = std::make_unique<peer::LineWatch>(m_pending->fd, never, std::nullopt,
                                                       [this](peer::LineWatch::Outcome, const std::string&) { pendingLeft(); });
}

// Withdrawn from the page at once, said, and the page waits on for the next.
void NetworkDialog::pendingLeft() {
    const QString left = joinerLeftText(*m_pending);
    dropPeer();
    m_play->setEnabled(false);
    m_reject->setEnabled(false);
    startWaiting();
    if (m_waiter.listening())
        setStatus(m_createStatus, waitingText(m_waitingPort, peer::localAddresses()) + QLatin1Char('\n') + left, left);
}

// Each state the dialog reaches is written to standard output too, for whoever started the
// launcher from a terminal, and for the tests.
void NetworkDialog::say(const QString& news) {
    identity::printLine(stdout, news);
    m_news->announce(news);
}

void NetworkDialog::setStatus(QLabel* label, const QString& text, const QString& news) {
    label->setText(text);
    identity::printLine(stdout, text);
    m_news->announce(news.isEmpty() ? text : news);
}

// A window keeps its height as its texts grow, and squeezes their wrapped lines into it: laid
// out anew (its layout has by now taken the request), it grows to hold them.
bool NetworkDialog::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest && layout()) {
        if (const int needed = heightForWidth(width()); needed > height()) resize(width(), needed);
    }
    return QDialog::event(event);
}

}  // namespace network::launcher
