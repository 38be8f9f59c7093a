// SPDX-License-Identifier: GPL-3.0-or-later
#include "network/launcher/ice_way/ice_way.h"

#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <utility>

#include "identity/application.h"
#include "network/ice/servers.h"
#include "network/launcher/command_line/invitation.h"
#include "network/launcher/texts/texts.h"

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

TerminalIceWait::TerminalIceWait(const Options& o, ice::Servers servers, peer::Waiter& waiter,
                                 std::function<void()> askForCode)
    : m_options(o), m_waiter(waiter), m_input(STDIN_FILENO, QSocketNotifier::Read),
      m_course(std::move(servers), waiter, *this, std::move(askForCode)) {
    connect(&m_input, &QSocketNotifier::activated, this, &TerminalIceWait::readAnswer);
    m_course.start();
}

// Until there is an invitation to answer.
void TerminalIceWait::gathering() { m_input.setEnabled(false); }

void TerminalIceWait::problems(const QString& text) {
    if (!text.isEmpty()) say(text);
}

void TerminalIceWait::offer(const std::string& word) {
    const QStringList addresses = peer::localAddresses();
    const QString host = addresses.isEmpty() ? QStringLiteral("ESTE-ORDENADOR") : addresses.first();
    say(iceLineText(joinLine(withPort(host.toStdString(), m_options.port), m_waiter.code(), word)));
    say(pasteAnswerText(Place::Terminal));
    m_input.setEnabled(true);
}

void TerminalIceWait::tell(const QString& text) { say(text); }

void TerminalIceWait::searching(const QString& text) { say(text); }

// Gathering that cannot start is an error of this program's; a search that found nothing is
// news, and a new invitation follows.
void TerminalIceWait::failed(const QString& text, bool again) {
    if (!again) return identity::printLine(stderr, QStringLiteral("duplinca-red: ICE: ") + text);
    say(text);
}

void TerminalIceWait::readAnswer() {
    char bytes[1024];
    const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
    if (n <= 0) return m_input.setEnabled(false);  // no terminal, or its end: the TCP wait goes on
    m_pending.append(bytes, static_cast<std::size_t>(n));
    if (m_pending.size() > kLongestPaste) m_pending.erase(0, m_pending.size() - kLongestPaste);
    if (m_pending.find('\n') == std::string::npos) return;
    m_course.answer(std::exchange(m_pending, {}));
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
