// SPDX-License-Identifier: GPL-3.0-or-later
// The waiting side's way through routers that forward nothing, whatever shows it: the terminal
// (the answer on standard input) and the dialog's waiting page (the answer pasted in a field)
// show the same course, which lives here once.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "network/ice/link.h"
#include "network/peer/waiter.h"

namespace network::launcher {

// Lets `link` go once the signal it is in has returned, deaf to `owner` meanwhile.
void dropLater(QObject* owner, std::unique_ptr<ice::Link>& link);

// How the course shows itself, told each step as it comes.
class IceWaitView {
public:
    // A new word is being gathered: there is none to answer yet.
    virtual void gathering() = 0;
    // What the servers' answers, or their silence, mean for the word (empty: nothing); told
    // before the game is asked for a code, and the word offered.
    virtual void problems(const QString& text) = 0;
    // The word for the invitation, and an answer may be given from now on.
    virtual void offer(const std::string& word) = 0;
    // An answer refused and why, or another one while the search is on.
    virtual void tell(const QString& text) = 0;
    // The answer taken: the search is on.
    virtual void searching(const QString& text) = 0;
    // The search found nothing, and the course begins again with a new word (`again`); or,
    // before any answer, gathering could not start, and the course is over.
    virtual void failed(const QString& text, bool again) = 0;

protected:
    ~IceWaitView() = default;
};

// A word is good for one answer: each begins with a link of its own. Once a server outside
// answered for it, the game is asked for a code, which the invitation then gives; the path the
// answer finds goes to the waiter, to be greeted and its code checked.
class IceWaitCourse : public QObject {
public:
    IceWaitCourse(ice::Servers servers, peer::Waiter& waiter, IceWaitView& view, std::function<void()> askForCode);
    ~IceWaitCourse() override;

    // Gathers anew: a new word, whatever the last one was.
    void start();
    void stop();
    // A pasted text, which should hold the other player's answer.
    void answer(std::string_view text);
    // Its word has been used: a path went to the waiter.
    bool spent() const { return m_spent; }

private:
    void gathered(const ice::Gathered& g);
    void failed(const QString& why);

    ice::Servers m_servers;
    peer::Waiter& m_waiter;
    IceWaitView& m_view;
    std::function<void()> m_askForCode;
    std::unique_ptr<ice::Link> m_link;
    bool m_searching = false;
    bool m_spent = false;
};

}  // namespace network::launcher
