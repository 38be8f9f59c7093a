// SPDX-License-Identifier: GPL-3.0-or-later
#include "network/launcher/dialog.h"

#include <unistd.h>

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHostInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <array>
#include <cstdio>

#include "identity/application.h"
#include "network/launcher/command_line/invitation.h"
#include "network/launcher/command_line/options.h"
#include "network/launcher/ice_way/pages.h"
#include "network/launcher/spoken/spoken.h"
#include "network/launcher/texts/texts.h"
#include "network/launcher/way_in.h"
#include "network/peer/game_code.h"

namespace network::launcher {

using peer::Answer;
using peer::Connection;
using peer::Greeting;
using peer::Joiner;
using peer::Waiter;
using router::MappedPort;
using router::PortMapper;

namespace {

// Each state the dialog reaches, for whoever started the launcher from a terminal, and for the tests.
void tell(const QString& text) { identity::printLine(stdout, text); }

// Each page's title, in the order of the stack: said as the page opens.
const std::array<QString, 3> kTitles{QStringLiteral("Duplinca en red"), QStringLiteral("Crear partida"),
                                     QStringLiteral("Unirse a una partida")};

QLabel* plainLabel(const QString& text = {}, QWidget* parent = nullptr) {
    // Addresses and names come from the network: shown as they are, never as markup.
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setText(text);
    return label;
}

QLabel* heading(const QString& text) {
    auto* label = plainLabel(text);
    QFont font = label->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.2);
    label->setFont(font);
    return label;
}

// What the player typed, control characters written out.
QString shown(const QString& text) { return QString::fromStdString(printable(text.toStdString())); }

// A port field takes any text and says why it refuses one, rather than dropping what was typed.
const QString kPortRefused = QStringLiteral("El puerto ha de ser un número de 1 a 65535.");

QLineEdit* portField() {
    auto* field = new QLineEdit(QString::number(kDefaultPort));
    field->setInputMethodHints(Qt::ImhDigitsOnly);
    return field;
}

// The same ports as the command line takes.
std::optional<quint16> typedPort(const QLineEdit* field) { return portNumber(field->text().trimmed().toStdString()); }

QString howToJoin(const QStringList& addresses) {
    const QString name = QHostInfo::localHostName();
    if (addresses.isEmpty()) return QStringLiteral("El otro jugador se une con el nombre de este ordenador, %1.").arg(name);
    return QStringLiteral("El otro jugador se une con el nombre de este ordenador, %1, o con una de las direcciones de abajo.")
        .arg(name);
}

QHBoxLayout* buttonRow(std::initializer_list<QPushButton*> buttons) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    for (QPushButton* b : buttons) {
        // Return presses the page's main action, not whichever button the focus last reached.
        b->setAutoDefault(false);
        row->addWidget(b);
    }
    return row;
}

}  // namespace

NetworkDialog::NetworkDialog(std::optional<ice::Servers> ice, QWidget* parent)
    : QDialog(parent), m_iceServers(std::move(ice)) {
    // First, before anything a screen reader may ask of the dialog: where its news is spoken.
    m_news = new NewsBox(this);
    setWindowTitle(QStringLiteral("Duplinca en red"));
    m_pages = new QStackedWidget;
    m_pages->insertWidget(static_cast<int>(Page::Choose), choosePage());
    m_pages->insertWidget(static_cast<int>(Page::Create), createPage());
    m_pages->insertWidget(static_cast<int>(Page::Join), joinPage());
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pages);
    setMinimumWidth(460);

    m_mapper = new PortMapper(this);
    connect(m_mapper, &PortMapper::mapped, this, &NetworkDialog::portMapped);
    connect(m_mapper, &PortMapper::unavailable, this, [this](const router::Unmapped& why) {
        const Through through = m_iceWait ? Through::Ice : Through::PortOnly;
        if (m_waiter.listening() || m_pending) m_wayIn->showNone(why, m_waitingPort, through);
    });
    connect(&m_waiter, &Waiter::arrived, this, &NetworkDialog::peerArrived);
    connect(&m_waiter, &Waiter::turnedAway, this, &NetworkDialog::strangerTurnedAway);
    followJoiner();
    logFailures(m_announcer);
    connect(&m_browser, &discovery::GameBrowser::found, this, &NetworkDialog::gameFound);
    connect(&m_browser, &discovery::GameBrowser::gone, this, &NetworkDialog::gameGone);
    connect(&m_browser, &discovery::GameBrowser::unavailable, this, &NetworkDialog::noSearch);
    connect(this, &QDialog::rejected, this, &NetworkDialog::stopReaching);
}

NetworkDialog::~NetworkDialog() { dropPeer(); }

std::shared_ptr<PortMapper> NetworkDialog::takePortMapper() {
    if (!m_mapper) return nullptr;
    m_mapper->disconnect(this);
    m_mapper->setParent(nullptr);
    return std::shared_ptr<PortMapper>(std::exchange(m_mapper, nullptr));
}

void NetworkDialog::showPage(Page page) {
    say(kTitles.at(static_cast<std::size_t>(page)));
    showFound(page == Page::Join);
    m_pages->setCurrentIndex(static_cast<int>(page));
    const std::array<QPushButton*, 3> mainAction{m_create, m_play, m_connect};
    const std::array<QWidget*, 3> firstField{m_zelpo->isChecked() ? m_zelpo : m_duplinca, m_createPort, m_host};
    mainAction.at(static_cast<std::size_t>(page))->setDefault(true);
    firstField.at(static_cast<std::size_t>(page))->setFocus();
}

void NetworkDialog::keyPressEvent(QKeyEvent* event) {
    // Escape goes back a page, as Atrás does; it leaves only from the first.
    if (event->matches(QKeySequence::Cancel) && !onPage(Page::Choose)) {
        showChoose();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool NetworkDialog::onPage(Page page) const { return m_pages->currentIndex() == static_cast<int>(page); }

game::Variant NetworkDialog::variant() const {
    return m_zelpo->isChecked() ? game::Variant::Zelpo : game::Variant::Duplinca;
}

QWidget* NetworkDialog::choosePage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(heading(kTitles[static_cast<int>(Page::Choose)]));
    layout->addWidget(plainLabel(QStringLiteral(
        "Juega contra otro ordenador de la red. Uno crea la partida y espera; el otro se une a ella.")));
    auto* builds = new QGroupBox(QStringLiteral("Versión"));
    auto* buildsLayout = new QVBoxLayout(builds);
    m_duplinca = new QRadioButton(QStringLiteral("&Duplinca"));
    m_zelpo = new QRadioButton(QStringLiteral("&Zelpo"));
    m_duplinca->setChecked(true);
    buildsLayout->addWidget(m_duplinca);
    buildsLayout->addWidget(m_zelpo);
    layout->addWidget(builds);
    m_create = new QPushButton(QStringLiteral("&Crear partida"));
    auto* join = new QPushButton(QStringLiteral("&Unirse a una partida"));
    auto* cancel = new QPushButton(QStringLiteral("Cancelar"));
    m_create->setDefault(true);
    layout->addLayout(buttonRow({m_create, join, cancel}));
    connect(m_create, &QPushButton::clicked, this, [this] {
        showPage(Page::Create);
        startWaiting();
    });
    connect(join, &QPushButton::clicked, this, [this] {
        showPage(Page::Join);
        m_browser.start();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    return page;
}

QWidget* NetworkDialog::createPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(heading(kTitles[static_cast<int>(Page::Create)]));
    m_howToJoin = plainLabel();  // with the addresses, once it waits
    layout->addWidget(m_howToJoin);
    auto* form = new QFormLayout;
    m_createPort = portField();
    form->addRow(QStringLiteral("&Puerto TCP:"), m_createPort);
    layout->addLayout(form);
    m_createStatus = plainLabel();
    m_createStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);  // the addresses, to copy
    layout->addWidget(m_createStatus);
    m_wayIn = new WayIn([this](const QString& text) { say(text); });
    layout->addWidget(m_wayIn);
    if (QWidget* ice = iceWaitPart()) layout->addWidget(ice);
    m_play = new QPushButton(QStringLiteral("&Jugar"));
    m_reject = new QPushButton(QStringLiteral("&Rechazar"));
    auto* back = new QPushButton(QStringLiteral("&Atrás"));
    auto* cancel = new QPushButton(QStringLiteral("Cancelar"));
    m_play->setEnabled(false);
    m_reject->setEnabled(false);
    layout->addLayout(buttonRow({m_play, m_reject, back, cancel}));
    // Each port waits as soon as it is typed: the waiting text shows what the field shows.
    connect(m_createPort, &QLineEdit::textChanged, this, [this] {
        const auto port = typedPort(m_createPort);
        if (!m_pending && onPage(Page::Create) && !(port && m_waiter.listening() && *port == m_waitingPort))
            startWaiting();
    });
    connect(m_play, &QPushButton::clicked, this, &NetworkDialog::playWithPeer);
    connect(m_reject, &QPushButton::clicked, this, &NetworkDialog::rejectPeer);
    connect(back, &QPushButton::clicked, this, &NetworkDialog::showChoose);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    return page;
}

QWidget* NetworkDialog::joinPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(heading(kTitles[static_cast<int>(Page::Join)]));
    QLabel* foundLabel = plainLabel(QStringLiteral("Partidas que esperan en la red:"));
    layout->addWidget(foundLabel);
    m_found = new QListWidget;
    // A list's accessible name is its own, not its buddy's.
    foundLabel->setBuddy(m_found);
    m_found->setAccessibleName(QStringLiteral("Partidas que esperan en la red"));
    m_found->setMaximumHeight(110);
    m_found->setWordWrap(true);
    auto* searching = new QListWidgetItem(QStringLiteral("Buscando partidas en la red..."));
    searching->setFlags(Qt::NoItemFlags);
    m_found->addItem(searching);
    searching->setHidden(true);  // shown with its page
    layout->addWidget(m_found);
    connect(m_found, &QListWidget::itemSelectionChanged, this, &NetworkDialog::pickFound);
    connect(m_found, &QListWidget::itemActivated, this, [this] {
        pickFound();
        startJoining();
    });
    auto* form = new QFormLayout;
    m_host = new QLineEdit;
    m_host->setPlaceholderText(QStringLiteral("nombre o dirección del otro ordenador"));
    m_joinPort = portField();
    form->addRow(QStringLiteral("&Ordenador:"), m_host);
    form->addRow(QStringLiteral("&Puerto TCP:"), m_joinPort);
    addGreetingRows(form);
    connect(m_host, &QLineEdit::textChanged, this, &NetworkDialog::takeInvitation);
    layout->addLayout(form);
    m_joinStatus = plainLabel();
    layout->addWidget(m_joinStatus);
    if (QWidget* ice = iceJoinPart()) layout->addWidget(ice);
    m_connect = new QPushButton(QStringLiteral("Co&nectar"));
    auto* back = new QPushButton(QStringLiteral("&Atrás"));
    auto* cancel = new QPushButton(QStringLiteral("Cancelar"));
    layout->addLayout(buttonRow({m_connect, back, cancel}));
    connect(m_connect, &QPushButton::clicked, this, &NetworkDialog::startJoining);
    connect(m_joinPort, &QLineEdit::textChanged, this, [this] {
        if (m_joiner.connecting()) return;
        if (!typedPort(m_joinPort))
            refusePort(m_joinStatus);
        else if (m_joinStatus->text() == kPortRefused)
            m_joinStatus->clear();
    });
    connect(back, &QPushButton::clicked, this, &NetworkDialog::showChoose);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    return page;
}

void NetworkDialog::showChoose() {
    stopReaching();
    m_play->setEnabled(false);
    m_reject->setEnabled(false);
    m_connect->setEnabled(true);
    m_howToJoin->clear();  // said again when the next game waits
    m_createStatus->clear();
    m_joinStatus->clear();
    m_code.clear();  // the next game draws its own
    m_waiter.setCode({});
    showPage(Page::Choose);
}

void NetworkDialog::startWaiting() {
    const QStringList addresses = peer::localAddresses();
    if (const QString how = howToJoin(addresses); how != m_howToJoin->text()) {
        m_howToJoin->setText(how);
        say(how);
    }
    const std::optional<quint16> port = typedPort(m_createPort);
    // The router forwards only the port the page waits on; the invitation names it.
    m_wayIn->clear();
    if (m_iceWait) m_iceWait->stop();
    m_mapper->release();
    if (!port) {
        // Nobody comes in on a port the page no longer shows.
        m_waiter.stop();
        m_announcer.withdraw();
        refusePort(m_createStatus);
        return;
    }
    m_waiter.setGreeting(peer::ourGreeting(variant()));
    if (const auto why = m_waiter.listen({}, *port)) {
        m_announcer.withdraw();
        setStatus(m_createStatus, listenFailureText(*why) + QStringLiteral(" Elige otro puerto."));
        return;
    }
    m_waitingPort = *port;
    // A code whenever the internet may reach the game: on an address of the internet's now, or
    // once the router forwards the port, and meanwhile for every peer that comes from there.
    if (m_code.isEmpty() && peer::internetMayReach(addresses)) m_code = QString::fromStdString(peer::drawGameCode());
    m_waiter.setCode(m_code.toStdString());
    m_waiter.setCodeFromTheInternet(true);
    m_announcer.announce(identity::buildName(variant()), *port);
    setStatus(m_createStatus, waitingText(*port, addresses, m_code.toStdString()));
    m_mapper->start(*port);
    if (m_iceWait) m_iceWait->start();  // on every address, the way through ICE too
}

// From the internet anyone may come: from now on only with this game's code.
void NetworkDialog::portMapped(const MappedPort& mapping) {
    if (!m_waiter.listening() && !m_pending) return;
    if (m_code.isEmpty()) m_code = QString::fromStdString(peer::drawGameCode());
    m_waiter.setCode(m_code.toStdString());
    m_wayIn->show(mapping, m_waitingPort, m_code);
}

void NetworkDialog::peerArrived(const Connection& c) {
    // No longer listening: the player decides about this one before anyone else may come.
    m_announcer.withdraw();
    m_pending = c;
    watchPending();
    setStatus(m_createStatus, QStringLiteral("Se ha unido %1. ¿Jugar con este jugador?").arg(describedPeer(c)));
    m_play->setEnabled(true);
    m_reject->setEnabled(true);
    m_play->setDefault(true);
    m_play->setFocus();
}

// Said under the waiting text, which stays; while the player decides about a peer, only told.
void NetworkDialog::strangerTurnedAway(peer::Refusal refusal, const QString& from, int count) {
    const QString text = turnedAwayText(refusal, from, count);
    if (m_pending || !m_waiter.listening()) return tell(text);
    if (m_iceWait && m_iceWait->spent()) m_iceWait->start();  // perhaps the path its answer found: a new word
    setStatus(m_createStatus,
              waitingText(m_waitingPort, peer::localAddresses(), m_code.toStdString()) + QLatin1Char('\n') + text, text);
}

void NetworkDialog::playWithPeer() {
    m_pendingWatch.reset();  // before the cable takes the descriptor
    m_connection = std::exchange(m_pending, std::nullopt);
    peer::answer(*m_connection, Answer::Accept);
    accept();
}

void NetworkDialog::rejectPeer() {
    dropPeer(Answer::Reject);
    m_play->setEnabled(false);
    m_reject->setEnabled(false);
    startWaiting();
}

void NetworkDialog::startJoining() {
    if (m_joiner.connecting() || iceJoinSearching()) return;
    std::string host;
    std::uint16_t port = typedPort(m_joinPort).value_or(0);  // none, unless the computer's field names one
    const QString typed = m_host->text().trimmed();
    const Target target = splitHostPort(typed.toStdString(), host, port);
    if (target == Target::NoComputer) {
        setStatus(m_joinStatus, typed.isEmpty() ? QStringLiteral("Escribe el nombre o la dirección del otro ordenador.")
                                                : QStringLiteral("«%1» no es el nombre ni la dirección de un ordenador.")
                                                      .arg(shown(typed)));
        return;
    }
    if (target == Target::BadPort || port == 0) return refusePort(m_joinStatus);
    Greeting ours = peer::ourGreeting(variant());
    const std::string code = m_joinCode->text().trimmed().toStdString();
    ours.code = peer::readGameCode(code).value_or(std::string());
    if (!code.empty() && ours.code.empty()) return setStatus(m_joinStatus, badCodeText());
    m_connect->setEnabled(false);
    setStatus(m_joinStatus, QStringLiteral("Conectando con %1 (puerto %2)...").arg(QString::fromStdString(host)).arg(port));
    m_joiner.setGreeting(ours);
    m_joiner.connectTo(QString::fromStdString(host), port);
}

// An invitation pasted whole in the computer's field fills the three fields.
void NetworkDialog::takeInvitation() {
    const auto invitation = readInvitation(m_host->text().toStdString(), typedPort(m_joinPort).value_or(kDefaultPort));
    if (!invitation) return;
    m_host->setText(QString::fromStdString(bracketed(invitation->host)));
    m_joinPort->setText(QString::number(invitation->port));
    if (!invitation->code.empty()) m_joinCode->setText(QString::fromStdString(peer::shownCode(invitation->code)));
    takeIceWord(*invitation);
}

// Said once, not at every key typed.
void NetworkDialog::refusePort(QLabel* status) {
    if (status->text() != kPortRefused) setStatus(status, kPortRefused);
}

// Nothing of a game under way is left: not announced, not waiting, not joining, no peer kept.
void NetworkDialog::stopReaching() {
    if (m_mapper) m_mapper->release();  // in the background: the page answers at once
    m_wayIn->clear();
    if (m_iceWait) m_iceWait->stop();
    iceJoinOver();
    m_announcer.withdraw();
    m_waiter.stop();
    m_joiner.cancel();
    dropPeer();
}

// A peer kept waiting for the player's answer hears it, a cancel unless said otherwise.
void NetworkDialog::dropPeer(Answer why) {
    m_pendingWatch.reset();  // before its descriptor goes
    if (m_pending) {
        peer::answer(*m_pending, why);
        ::close(m_pending->fd);
    }
    m_pending.reset();
}

}  // namespace network::launcher
