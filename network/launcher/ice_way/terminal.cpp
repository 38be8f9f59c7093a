// SPDX-License-Identifier: GPL-3.0-or-later
#include "network/launcher/ice_way/ice_way.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "identity/application.h"
#include "network/ice/servers.h"
#include "network/launcher/texts/texts.h"
#include "network/peer/game_code.h"

namespace network::launcher {
namespace {

// A pasted answer is one line; a paste much longer than one is no answer.
constexpr std::size_t kLongestPaste = ice::kLongestOffer * 4;

// The relay's password: never on the command line, where every user of the machine reads it.
std::string turnPassword() {
    if (const char* password = std::getenv("DUPLINCA_RED_TURN_PASSWORD"); password && *password) return password;
    const char* file = std::getenv("DUPLINCA_RED_TURN_PASSWORD_FILE");
    if (!file || !*file) return {};
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

void say(const QString& text) { identity::printLine(stdout, text); }

}  // namespace

IceSetup iceServers(const Options& o) {
    IceSetup setup;
    // One address is for a player who knows it; a raw game is for socat, which speaks no ICE.
    if ((o.mode == Mode::Create && (!o.address.empty() || o.raw)) || (o.mode == Mode::Join && o.ice.empty()))
        return setup;
    ice::Servers servers;
    for (const std::string& text : o.stun) servers.stun.push_back(*ice::readServer(text));
    if (servers.stun.empty()) servers.stun = ice::defaultStunServers();
    if (!o.turn.empty()) {
        servers.turn = ice::readRelay(o.turn, turnPassword());
        if (!servers.turn) {
            setup.error = turnPasswordMissingText();
            return setup;
        }
    }
    setup.servers = std::move(servers);
    return setup;
}

void dropLater(QObject* owner, std::unique_ptr<ice::Link>& link) {
    link->disconnect(owner);
    QTimer::singleShot(0, owner, [gone = std::shared_ptr<ice::Link>(std::move(link))] {});
}

TerminalIceWait::TerminalIceWait(const Options& o, ice::Servers servers, peer::Waiter& waiter,
                                 std::function<void()> askForCode)
    : m_options(o), m_servers(std::move(servers)), m_waiter(waiter), m_askForCode(std::move(askForCode)),
      m_input(STDIN_FILENO, QSocketNotifier::Read) {
    connect(&m_input, &QSocketNotifier::activated, this, &TerminalIceWait::readAnswer);
    start();
}

// A word is good for one answer: each search begins with a link of its own and its invitation.
void TerminalIceWait::start() {
    m_input.setEnabled(false);  // until there is an invitation to answer
    m_answered = false;
    m_link = std::make_unique<ice::Link>(ice::Side::Waiting, m_servers);
    connect(m_link.get(), &ice::Link::gathered, this, &TerminalIceWait::gathered);
    connect(m_link.get(), &ice::Link::failed, this, &TerminalIceWait::failed);
    connect(m_link.get(), &ice::Link::connected, this, [this](const ice::Path& path) {
        m_waiter.take(path.fd, path.address, ice::describedPath(path), m_link->carrier());
    });
    m_link->gather();
}

// Gathering that cannot start is told once; a search that found nothing starts over, as the
// TCP wait goes on.
void TerminalIceWait::failed(const QString& why) {
    if (!m_answered) return identity::printLine(stderr, QStringLiteral("duplinca-red: ICE: ") + why);
    say(noPathText(why, ice::Side::Waiting));
    dropLater(this, m_link);
    start();
}

void TerminalIceWait::gathered(const ice::Gathered& g) {
    if (const QString problems = gatheredText(g, m_servers); !problems.isEmpty()) say(problems);
    if (ice::answeredFromOutside(g)) m_askForCode();  // the invitation then gives a code
    const QStringList addresses = peer::localAddresses();
    const QString host = addresses.isEmpty() ? QStringLiteral("ESTE-ORDENADOR") : addresses.first();
    QString line = QStringLiteral("duplinca-red --join %1:%2").arg(QString::fromStdString(bracketed(host.toStdString())))
                       .arg(m_options.port);
    if (const std::string& code = m_waiter.code(); !code.empty())
        line += QStringLiteral(" --code ") + QString::fromStdString(peer::shownCode(code));
    say(iceLineText(line, ice::offerText(g.ours)));
    say(pasteAnswerText(Place::Terminal));
    m_input.setEnabled(true);
}

void TerminalIceWait::readAnswer() {
    char bytes[1024];
    const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
    if (n <= 0) return m_input.setEnabled(false);  // no terminal, or its end: the TCP wait goes on
    m_pending.append(bytes, static_cast<std::size_t>(n));
    if (m_pending.size() > kLongestPaste) m_pending.erase(0, m_pending.size() - kLongestPaste);
    if (m_pending.find('\n') == std::string::npos) return;
    const ice::ReadOffer read = ice::readOffer(m_pending, ice::Side::Joining);
    m_pending.clear();
    if (!read.offer) return say(QString::fromStdString(ice::refusalText(read.refusal, ice::Side::Joining)));
    if (m_answered) return say(alreadySearchingText());
    m_answered = true;
    say(searchingPathText());
    m_link->connectTo(*read.offer);
}

TerminalIceJoin::TerminalIceJoin(const ice::Offer& theirs, ice::Servers servers, peer::Joiner& joiner)
    : m_servers(servers), m_link(ice::Side::Joining, std::move(servers)) {
    connect(&m_link, &ice::Link::gathered, this, [this](const ice::Gathered& g) {
        if (const QString problems = gatheredText(g, m_servers); !problems.isEmpty()) say(problems);
        say(sendAnswerText(Place::Terminal));
        say(QString::fromStdString(ice::offerText(g.ours)));
        say(searchingPathText());
    });
    connect(&m_link, &ice::Link::failed, this, [](const QString& why) {
        identity::printLine(stderr, QStringLiteral("duplinca-red: ") + why);
        QCoreApplication::exit(1);
    });
    connect(&m_link, &ice::Link::connected, this, [this, &joiner](const ice::Path& path) {
        joiner.joinOn(path.fd, ice::describedPath(path), m_link.carrier());
    });
    m_link.gather();
    m_link.connectTo(theirs);  // its checks begin once gathered, and begin again until the answer is in
}

}  // namespace network::launcher
