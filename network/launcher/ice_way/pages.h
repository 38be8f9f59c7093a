// SPDX-License-Identifier: GPL-3.0-or-later
// The way through routers that forward nothing on the dialog's pages: on the waiting page the
// word the invitation carries and a field for the other player's answer; on the join page, once
// TCP reached nothing, the answer to send back. The paths found go to the waiter and the joiner,
// as on the terminal.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "network/ice/link.h"
#include "network/launcher/ice_way/course.h"
#include "network/peer/joiner.h"
#include "network/peer/waiter.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace network::launcher {

// How a part says each state it reaches: as the dialog does.
using Say = std::function<void(const QString&)>;

// The waiting page's part, the waiting side's course through ICE shown: the invitation given its
// word, the answer pasted in its field (Return there uses it; the field waits disabled until
// there is a word), each state shown and said. A search that finds nothing starts over with a
// new word, for a new invitation.
class PageIceWait : public QWidget, private IceWaitView {
public:
    // `askForCode` gives the game a code when it has none, once a server outside answered;
    // `offered` gives the invitation the word once gathered (empty: the word is no longer good).
    PageIceWait(ice::Servers servers, peer::Waiter& waiter, Say say, std::function<void()> askForCode,
                std::function<void(const std::string& word)> offered, QWidget* parent = nullptr);
    ~PageIceWait() override;
    // Gathers anew: a new word, whatever the last one was.
    void start() { m_course.start(); }
    void stop();
    // Its word has been used: a path went to the waiter.
    bool spent() const { return m_course.spent(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void gathering() override;
    void problems(const QString& text) override { m_problems = text; }
    void offer(const std::string& word) override;
    void tell(const QString& state) override;
    void searching(const QString& text) override;
    void failed(const QString& text, bool again) override;
    void useAnswer();

    Say m_say;
    std::function<void(const std::string&)> m_offered;
    IceWaitCourse m_course;
    QString m_problems;         // the last gathering's, for the note
    QLabel* m_note = nullptr;   // what the invitation carries, and how to use the answer
    QLineEdit* m_answer = nullptr;
    QPushButton* m_use = nullptr;
    QLabel* m_state = nullptr;  // the answer refused, or the search
};

// The join page's part, once TCP reached nothing with an invitation's word: gathers, shows the
// answer to send back with a button that copies it, and looks for a path at once; the path goes
// to the joiner, to be greeted.
class PageIceJoin : public QWidget {
public:
    PageIceJoin(ice::Servers servers, Say say, QWidget* parent = nullptr);
    ~PageIceJoin() override;
    // `gaveUp` once no path can be found, with what to say of it.
    void start(const ice::Offer& theirs, peer::Joiner& joiner, std::function<void(const QString&)> gaveUp);
    void stop();
    bool searching() const { return m_link != nullptr; }

private:
    ice::Servers m_servers;
    Say m_say;
    std::unique_ptr<ice::Link> m_link;
    QLabel* m_note = nullptr;
    QLineEdit* m_answer = nullptr;
    QPushButton* m_copy = nullptr;
};

}  // namespace network::launcher
