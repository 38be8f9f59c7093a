// SPDX-License-Identifier: GPL-3.0-or-later
#include "network/launcher/ice_way/course.h"

#include <QTimer>

#include "network/launcher/texts/texts.h"

namespace network::launcher {

// Carries the waiting side through ICE as a cycle: start() gathers on a fresh link, gathered()
// offers its word, answer() sets the search going, and a path found goes to the waiter. A search
// that fails leads back to start(), while a failure before any answer ends the cycle. The link is
// both the state and the signal source, so a failed one is deleted only after its signal returns.
void dropLater(QObject* owner, std::unique_ptr<ice::Link>& link) {
    link->disconnect(owner);
    // The move empties the caller's pointer at once, so a new link can take its place before the
    // event loop deletes this one.
    QTimer::singleShot(0, owner, [gone = std::shared_ptr<ice::Link>(std::move(link))] {});
}

IceWaitCourse::IceWaitCourse(ice::Servers servers, peer::Waiter& waiter, IceWaitView& view,
                             std::function<void()> askForCode)
    : m_servers(std::move(servers)), m_waiter(waiter), m_view(view), m_askForCode(std::move(askForCode)) {}

IceWaitCourse::~IceWaitCourse() = default;

void IceWaitCourse::start() {
    stop();
    m_view.gathering();
    m_link = std::make_unique<ice::Link>(ice::Side::Waiting, m_servers);
    connect(m_link.get(), &ice::Link::gathered, this, &IceWaitCourse::gathered);
    connect(m_link.get(), &ice::Link::failed, this, &IceWaitCourse::failed);
    connect(m_link.get(), &ice::Link::connected, this, [this](const ice::Path& path) {
        m_spent = true;
        m_waiter.take(path.fd, path.address, ice::describedPath(path), m_link->carrier());
    });
    m_link->gather();
}

void IceWaitCourse::stop() {
    // Deletes the link on the spot; failed() has already emptied the pointer when it comes here
    // through start().
    m_link.reset();
    m_searching = m_spent = false;
}

void IceWaitCourse::gathered(const ice::Gathered& g) {
    m_view.problems(gatheredText(g, m_servers));
    if (ice::answeredFromOutside(g)) m_askForCode();  // the invitation then gives a code
    m_view.offer(ice::offerText(g.ours));
}

void IceWaitCourse::answer(std::string_view text) {
    if (!m_link) return;  // no word to answer
    const ice::ReadOffer read = ice::readOffer(text, ice::Side::Joining);
    // A refused text leaves m_searching false, so the same word can still be answered.
    if (!read.offer) return m_view.tell(QString::fromStdString(ice::refusalText(read.refusal, ice::Side::Joining)));
    if (m_searching) return m_view.tell(alreadySearchingText());
    m_searching = true;
    m_view.searching(searchingPathText());
    m_link->connectTo(*read.offer);
}

// Gathering that cannot start is told once; a search that found nothing starts over, as the
// TCP wait goes on.
void IceWaitCourse::failed(const QString& why) {
    // Kept first, since start() clears m_searching through stop().
    const bool searched = m_searching;
    dropLater(this, m_link);
    m_view.failed(searched ? noPathText(why, ice::Side::Waiting) : why, searched);
    if (searched) start();
}

}  // namespace network::launcher
