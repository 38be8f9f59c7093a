// SPDX-License-Identifier: GPL-3.0-or-later
// The network launcher's dialog: which build to play, then create a game and wait for a peer
// (this machine's addresses shown, the peer shown when it comes, to play or to reject; once the
// router forwards the port, the way in from the internet and a game's code that a peer must
// give), or join one by name or address, or by an invitation pasted whole. Through routers
// that forward nothing, the way through ICE: the waiting page's invitation carries its word and
// takes the other player's answer, the join page gives one when TCP reaches nothing. Each state
// it reaches is also written to standard output. Return presses the page's main action wherever
// the focus is (in the answer's field, it uses the answer); Escape goes back a page.
#pragma once

#include <QDialog>
#include <memory>
#include <optional>

#include "game/form.h"
#include "network/discovery/announcer.h"
#include "network/discovery/browser.h"
#include "network/ice/engine.h"
#include "network/peer/joiner.h"
#include "network/peer/waiter.h"
#include "network/router/port_mapper.h"

class QCheckBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QStackedWidget;

namespace network::launcher {

struct Invitation;
class NewsBox;
class PageIceJoin;
class PageIceWait;
class WayIn;

class NetworkDialog : public QDialog {
    Q_OBJECT
public:
    // `ice`: the servers of the way through routers that forward nothing; none: TCP only.
    explicit NetworkDialog(std::optional<ice::Servers> ice, QWidget* parent = nullptr);
    ~NetworkDialog() override;

    // After exec() returned Accepted: the peer to play with, and the build chosen.
    peer::Connection connection() const { return *m_connection; }
    game::Variant variant() const;
    // After exec() returned Accepted: the router's forwarding of the port, which the launcher
    // keeps (and renews) while the game plays; empty when no router was asked.
    std::shared_ptr<router::PortMapper> takePortMapper();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    enum class Page { Choose, Create, Join };  // in the order the stack holds them
    void showPage(Page page);
    bool onPage(Page page) const;

    QWidget* choosePage();
    QWidget* createPage();
    QWidget* joinPage();
    void showChoose();
    void startWaiting();
    void portMapped(const router::MappedPort& mapping);
    void peerArrived(const peer::Connection& c);
    void strangerTurnedAway(peer::Refusal refusal, const QString& from, int count);
    void playWithPeer();
    void rejectPeer();
    void startJoining();
    void takeInvitation();
    void followJoiner();
    void addGreetingRows(QFormLayout* form);
    void joinGreeted(const peer::Connection& c);
    void joinTurnedDown(peer::Declined why);
    void watchPending();
    void pendingLeft();
    // Every piece of news the player is to hear goes through say(): told on standard output and
    // spoken by a screen reader, wherever the focus is.
    void say(const QString& news);
    // Shows the state in the label and says it, or says only `news` when given (what is new in it).
    void setStatus(QLabel* label, const QString& text, const QString& news = {});
    void refusePort(QLabel* status);
    void stopReaching();
    void dropPeer(peer::Answer why = peer::Answer::Cancel);
    // The way through ICE (dialog_ice.cpp).
    QWidget* iceWaitPart();
    QWidget* iceJoinPart();
    void askForCodeByIce();
    void iceOffered(const std::string& word);
    void takeIceWord(const Invitation& invitation);
    bool joinByIce(const peer::JoinFailure& why);
    bool iceJoinSearching() const;
    bool iceJoinOver();
    void gameFound(const discovery::WaitingGame& game);
    void gameGone(const QString& name);
    void noSearch(const discovery::Trouble& why);
    void showFound(bool shown);
    void pickFound();

    NewsBox* m_news = nullptr;
    QStackedWidget* m_pages = nullptr;
    QRadioButton* m_duplinca = nullptr;
    QRadioButton* m_zelpo = nullptr;
    QPushButton* m_create = nullptr;
    // Creating.
    QLabel* m_howToJoin = nullptr;
    QLineEdit* m_createPort = nullptr;
    quint16 m_waitingPort = 0;
    QLabel* m_createStatus = nullptr;
    QPushButton* m_play = nullptr;
    QPushButton* m_reject = nullptr;
    WayIn* m_wayIn = nullptr;
    router::PortMapper* m_mapper = nullptr;  // a child, so that a test may stand in for the router
    QString m_code;  // this game's, once the internet may reach it: every peer must give it
    // Joining.
    QListWidget* m_found = nullptr;
    QLineEdit* m_host = nullptr;
    QLineEdit* m_joinPort = nullptr;
    QLineEdit* m_joinCode = nullptr;
    QCheckBox* m_joinRaw = nullptr;
    QLabel* m_joinStatus = nullptr;
    QPushButton* m_connect = nullptr;
    // The way through ICE, with servers only.
    std::optional<ice::Servers> m_iceServers;
    PageIceWait* m_iceWait = nullptr;
    PageIceJoin* m_iceJoin = nullptr;
    struct IceWord {
        QString host;  // the computer's field as the invitation filled it: the word is that game's
        ice::Offer offer;
    };
    std::optional<IceWord> m_iceWord;

    discovery::GameAnnouncer m_announcer;
    discovery::GameBrowser m_browser;
    peer::Waiter m_waiter;
    peer::Joiner m_joiner;
    std::optional<peer::Connection> m_pending;     // a peer waiting for the player's answer
    std::unique_ptr<peer::LineWatch> m_pendingWatch;  // notices it leave meanwhile
    std::optional<peer::Connection> m_connection;  // the peer to play with
};

}  // namespace network::launcher
