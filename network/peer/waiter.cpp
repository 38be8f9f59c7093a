// SPDX-License-Identifier: GPL-3.0-or-later
#include "network/peer/waiter.h"

#include <unistd.h>

#include <cstring>

#include "network/peer/game_code.h"

namespace network::peer {
namespace {

// Connections taken at one wake-up; the event loop runs before the next.
constexpr int kBatch = 64;

std::chrono::milliseconds until(GuessClock::time_point when) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - GuessClock::now());
    return std::max(left, std::chrono::milliseconds(1));
}

QString shownPeer(const PeerAddress& address) { return QString::fromStdString(address.text()); }

ListenFailure::Why failureOf(ListenError error) {
    switch (error) {
    case ListenError::NotAnAddress:
        return ListenFailure::Why::NotAnAddress;
    case ListenError::InUse:
        return ListenFailure::Why::PortInUse;
    case ListenError::NoPermission:
        return ListenFailure::Why::NoPermission;
    case ListenError::NotHere:
        return ListenFailure::Why::AddressNotHere;
    case ListenError::None:
    case ListenError::Other:
        break;
    }
    return ListenFailure::Why::Other;
}

}  // namespace

Waiter::Waiter(QObject* parent)
    : QObject(parent), m_held(drawSecret()),
      m_strangers([this](const QString& peer, int count) { emit turnedAway(Refusal::Stranger, peer, count); }),
      m_wrong([this](const QString& peer, int count) { emit turnedAway(Refusal::WrongCode, peer, count); }),
      m_full([this](const QString& peer, int count) { emit turnedAway(Refusal::Full, peer, count); }),
      m_older([this](const QString& peer, int count) { emit turnedAway(Refusal::Older, peer, count); }) {
    m_acceptLater.setSingleShot(true);
    connect(&m_acceptLater, &QTimer::timeout, this, [this] {
        if (m_readable) m_readable->setEnabled(true);
        acceptSome();
    });
    m_checkLater.setSingleShot(true);
    m_checkLater.setTimerType(Qt::PreciseTimer);
    connect(&m_checkLater, &QTimer::timeout, this, &Waiter::checkCodes);
}

Waiter::~Waiter() {
    m_readable.reset();  // not from inside its signal: gone at once, not left for an event loop
    stop();
}

std::optional<ListenFailure> Waiter::listen(const QString& address, quint16 port) {
    stop();
    const ListenError error = m_listener.listen(address.toStdString(), port);
    if (error != ListenError::None) {
        const ListenFailure::Why why = failureOf(error);
        const QString detail = QString::fromLocal8Bit(std::strerror(m_listener.lastErrno()));  // for Other
        return ListenFailure{why, address, port, why == ListenFailure::Why::Other ? detail : QString()};
    }
    m_readable = std::make_unique<QSocketNotifier>(m_listener.fd(), QSocketNotifier::Read);
    connect(m_readable.get(), &QSocketNotifier::activated, this, &Waiter::acceptSome);
    return std::nullopt;
}

void Waiter::stop() {
    stopListening();
    endAll(Answer::Cancel);
}

// From inside the notifier's own signal too: it goes once the event loop is back.
void Waiter::stopListening() {
    if (m_readable) {
        m_readable->setEnabled(false);
        m_readable.release()->deleteLater();
    }
    m_acceptLater.stop();
    m_listener.close();
}

void Waiter::acceptSome() {
    const auto now = GuessClock::now();
    std::optional<GuessClock::time_point> later;
    for (int i = 0; i < kBatch && m_listener.listening(); ++i) {
        const std::optional<Accepted> accepted = m_listener.next(now, later);
        if (!accepted) break;
        admit(*accepted);
    }
    if (later && m_readable) {
        m_readable->setEnabled(false);  // the queue stays readable: the timer looks again
        m_acceptLater.start(until(*later));
    }
}

void Waiter::take(int fd, const std::string& address, const QString& peer, std::shared_ptr<void> carrier) {
    const std::optional<PeerAddress> from = PeerAddress::parse(address);
    if (!m_listener.listening() || !from) {
        ::close(fd);  // the game no longer waits (or no address to check its code by)
        return;
    }
    if (!m_ours) {
        prepareSocket(fd);
        stopListening();
        emit arrived(Connection{fd, peer, std::nullopt, std::move(carrier)});
        return;
    }
    hear(fd, *from, peer, std::move(carrier));
}

void Waiter::admit(const Accepted& accepted) {
    if (!m_ours) {
        prepareSocket(accepted.fd);
        stopListening();
        emit arrived(Connection{accepted.fd, shownPeer(accepted.peer), std::nullopt});
        return;
    }
    const Admission::Verdict verdict = m_admission.admit(accepted.fd, accepted.peer, GuessClock::now());
    if (!verdict.heard) {
        // As cheap as a refusal can be: the greeting and the answer in one write, no slot, no timer.
        sayLine(accepted.fd, greetingLine(*m_ours) + std::string(answerLine(Answer::Full)));
        ::close(accepted.fd);
        return m_full.add(shownPeer(accepted.peer));
    }
    if (verdict.pushedOut) {
        m_full.add(m_callers.at(*verdict.pushedOut).shown);
        turnAway(*verdict.pushedOut, Answer::Full);
    }
    hear(accepted.fd, accepted.peer, shownPeer(accepted.peer), nullptr);
}

void Waiter::hear(int fd, const PeerAddress& address, const QString& shown, std::shared_ptr<void> carrier) {
    prepareSocket(fd);
    if (!sayLine(fd, greetingLine(*m_ours))) {  // gone already
        m_admission.leave(fd);
        ::close(fd);
        return;
    }
    // A slow link takes its round trip twice: our greeting there, its own back.
    const auto within = std::chrono::milliseconds(kGreetingTime) + 2 * roundTrip(fd);
    Caller& caller = m_callers[fd];
    caller.address = address;
    caller.shown = shown;
    caller.carrier = std::move(carrier);
    caller.watch = std::make_unique<LineWatch>(fd, hearGreeting, within,
                                               [this, fd](LineWatch::Outcome outcome, const std::string& bytes) {
                                                   heard(fd, outcome, bytes);
                                               });
}

void Waiter::heard(int fd, LineWatch::Outcome outcome, const std::string& bytes) {
    Caller& caller = m_callers.at(fd);
    caller.greeting = outcome == LineWatch::Outcome::Line ? parseGreeting(bytes) : std::nullopt;
    if (!caller.greeting) {
        // The cable's words in place of a greeting: a launcher playing raw, no stranger.
        const bool older = outcome == LineWatch::Outcome::Foreign && beginsWithCable(bytes);
        (older ? m_older : m_strangers).add(caller.shown);
        return turnAway(fd, std::nullopt);
    }
    const bool asked = !m_code.empty() || (m_codeFromTheInternet && internetReaches(caller.address));
    if (!asked) return handOn(fd);
    if (m_code.empty() || caller.greeting->code.empty()) {  // nothing to check: no guess spent
        m_wrong.add(caller.shown);
        return turnAway(fd, Answer::WrongCode);
    }
    m_held.hold(fd, caller.address, GuessClock::now());
    checkCodes();
}

// The codes the bounds allow now, the least guilty first; the timer for the next.
void Waiter::checkCodes() {
    const auto now = GuessClock::now();
    for (const int fd : m_held.givenUp(now)) {
        m_full.add(m_callers.at(fd).shown);
        turnAway(fd, Answer::Full);
    }
    while (const std::optional<int> fd = m_held.next(now)) {
        const Caller& caller = m_callers.at(*fd);
        if (sameCode(caller.greeting->code, m_code)) return handOn(*fd);
        m_wrong.add(caller.shown);
        turnAway(*fd, Answer::WrongCode);
    }
    if (const auto next = m_held.nextTime())
        m_checkLater.start(until(*next));
    else
        m_checkLater.stop();
}

void Waiter::handOn(int fd) {
    const auto found = m_callers.find(fd);
    const Connection c{fd, found->second.shown, found->second.greeting, found->second.carrier};
    found->second.watch.reset();
    m_callers.erase(found);
    m_admission.leave(fd);
    m_held.drop(fd);
    // The player decides about this one before anyone else may come: those already queued are
    // told the game has begun, those still greeting to try again.
    for (int i = 0; i < kBatch; ++i) {
        const std::optional<Accepted> late = m_listener.nextWaiting();
        if (!late) break;
        sayLine(late->fd, greetingLine(*m_ours) + std::string(answerLine(Answer::Playing)));
        ::close(late->fd);
    }
    stopListening();
    endAll(Answer::Full);
    emit arrived(c);
}

// Closes a connection heard, with its answer, if any; nothing is kept of it.
void Waiter::turnAway(int fd, std::optional<Answer> answer) {
    const auto found = m_callers.find(fd);
    if (found == m_callers.end()) return;
    found->second.watch.reset();  // before its descriptor goes
    if (answer) sayLine(fd, answerLine(*answer));
    ::close(fd);
    m_admission.leave(fd);
    m_held.drop(fd);
    m_callers.erase(found);
}

void Waiter::endAll(Answer answer) {
    while (!m_callers.empty()) turnAway(m_callers.begin()->first, answer);
    m_checkLater.stop();
}

}  // namespace network::peer
