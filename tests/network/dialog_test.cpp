// SPDX-License-Identifier: GPL-3.0-or-later
// The launcher's dialog driven as a player drives it, keys through the window system: waiting
// for a peer and deciding about it, joining, and leaving, after which no peer is kept waiting.
#include <unistd.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <functional>

#include "loopback.h"
#include "network/connection.h"
#include "network/dialog.h"
#include "network/greeting.h"
#include "network/options.h"

namespace network {
namespace {

// Shows a NetworkDialog and works it through the buttons, labels and keys of the page in view,
// while sockets in the same process play the other computer. The fixtures build on one another:
// Dialog opens the window, DialogWaiting and DialogJoining go on from its first page to theirs,
// and DialogLeaving repeats one check for several ways out of waiting. What depends on the network
// is polled with eventually(), since both ends need the event loop to run. When the dialog is
// accepted, the test takes over its connection and closes the descriptor.
class Dialog : public ::testing::Test {
public:  // for the cases' own steps too
    void SetUp() override {
        dialog.show();
        dialog.activateWindow();
        // Keys go to the active window, so nothing may be typed before this. A fatal failure in
        // SetUp keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    }

    // The key is sent to the window and not to a widget, so Qt itself finds the focused field or
    // default button, as it does for a real key press.
    void key(Qt::Key key) { QTest::keyClick(dialog.windowHandle(), key); }

    // The button a player sees with this text; none when it is on another page.
    QPushButton* button(const QString& text) {
        // Widgets of hidden pages are still children of the dialog and would be found too;
        // isVisibleTo() leaves them out. It asks about the widget relative to the dialog, so it
        // does not depend on the dialog itself being shown. The text is compared with its "&"
        // included.
        for (QPushButton* b : dialog.findChildren<QPushButton*>())
            if (b->text() == text && b->isVisibleTo(&dialog)) return b;
        return nullptr;
    }
    void click(const QString& text) {
        QPushButton* b = button(text);
        // A fatal assertion leaves only this function, not the test that called it. It does keep a
        // missing button from being used on the next line.
        ASSERT_TRUE(b && b->isEnabled()) << text.toStdString() << " cannot be clicked";
        b->click();
    }
    bool enabled(const QString& text) {
        QPushButton* b = button(text);
        return b && b->isEnabled();
    }
    // The whole text has to match: a label that has gained a second line no longer counts as
    // showing its first.
    bool shows(const QString& text) {
        for (QLabel* label : dialog.findChildren<QLabel*>())
            if (label->text() == text && label->isVisibleTo(&dialog)) return true;
        return false;
    }

    // Waits on the usual port, as Return on the first page starts it, and lets a peer join.
    void peerJoins(Peer& peer) {
        ASSERT_TRUE(peer.greets());
        ASSERT_TRUE(eventually([&] { return enabled("&Jugar"); })) << "the peer never showed";
        EXPECT_TRUE(shows("Se ha unido 127.0.0.1 (Zelpo 1.00). ¿Jugar con este jugador?"));
    }

    NetworkDialog dialog;
};

// Waiting takes every address: only where no other machine can see it.
class DialogWaiting : public Dialog {
protected:
    void SetUp() override {
        // Skipping returns before the window is shown or the port opened, and the test body does
        // not run either.
        if (!inPrivateNetwork()) GTEST_SKIP() << "waits on every address: only in a network of the test's own";
        Dialog::SetUp();
        key(Qt::Key_Return);  // "Crear partida" is the first page's default
        // Each of these tests waits on the same fixed port, so two running at once in one network
        // would get in each other's way.
        ASSERT_TRUE(shows(waitingText(kDefaultPort, localAddresses())));
    }
};

TEST_F(DialogWaiting, APeerArrivingEnablesPlayAndReturnPlaysWithIt) {
    EXPECT_FALSE(enabled("&Jugar"));
    EXPECT_FALSE(enabled("&Rechazar"));
    Peer peer("127.0.0.1", kDefaultPort);
    peerJoins(peer);
    EXPECT_TRUE(Peer("127.0.0.1", kDefaultPort).refused()) << "nobody else comes while the player decides";

    // Return is pressed without choosing a button, so "&Jugar" must have become the one it
    // triggers once the peer joined.
    key(Qt::Key_Return);
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.connection().peer, "127.0.0.1");
    ASSERT_EQ(::write(dialog.connection().fd, "D", 1), 1);
    // "acepta" and its newline are 7 bytes and the D is the eighth, so one read of 8 shows both
    // that the answer was sent and that it went before anything the game writes.
    EXPECT_EQ(peer.next(8), "acepta\nD") << "the connection handed on is the peer's, told it plays";
    ::close(dialog.connection().fd);
}

TEST_F(DialogWaiting, ARejectedPeerIsLetGoAndTheNextMayCome) {
    Peer first("127.0.0.1", kDefaultPort);
    peerJoins(first);
    click("&Rechazar");
    EXPECT_EQ(first.next(8), "rechaza\n");
    EXPECT_TRUE(first.closed());
    EXPECT_FALSE(enabled("&Jugar"));
    // Nothing is clicked in between: after a rejection the dialog must be listening again by
    // itself.
    Peer second("127.0.0.1", kDefaultPort);
    peerJoins(second);
}

TEST_F(DialogWaiting, AStrangerTurnedAwayIsShownAndTheWaitingGoesOn) {
    Peer stranger("127.0.0.1", kDefaultPort);
    ASSERT_TRUE(stranger.connected());
    // These bytes are no greeting, so the connection has to be dropped without the player being
    // asked about it.
    stranger.socket.write("Perdiste");
    EXPECT_TRUE(stranger.closed());
    // The stranger may see its connection close before the label changes, so the text is awaited.
    // The notice is a second line under the waiting text, which stays.
    EXPECT_TRUE(eventually([&] {
        return shows(waitingText(kDefaultPort, localAddresses()) +
                     "\nSe ha cerrado una conexión de 127.0.0.1 que no era de otro duplinca-red; se sigue esperando.");
    }));
    EXPECT_FALSE(enabled("&Jugar"));
    Peer player("127.0.0.1", kDefaultPort);
    peerJoins(player);
}

// The way of leaving is a function on the fixture, so a case can click or press a key; stillOpen
// selects which outcome is checked afterwards.
struct LeaveCase {
    const char* name;
    std::function<void(Dialog&)> leave;
    bool stillOpen;  // back on the first page
};

void PrintTo(const LeaveCase& c, std::ostream* os) { *os << c.name; }

// DialogWaiting is already a test fixture, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class DialogLeaving : public DialogWaiting, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(DialogLeaving, LetsThePeerGoAndWaitsNoMore) {
    Peer peer("127.0.0.1", kDefaultPort);
    peerJoins(peer);
    GetParam().leave(*this);
    // The peer is told before its connection closes, whichever way the player leaves, so it can
    // tell a cancelled game from a lost connection.
    EXPECT_EQ(peer.next(8), "cancela\n");
    EXPECT_TRUE(peer.closed());
    EXPECT_TRUE(Peer("127.0.0.1", kDefaultPort).refused());
    EXPECT_EQ(dialog.isVisible(), GetParam().stillOpen);
    if (GetParam().stillOpen) {
        EXPECT_TRUE(enabled("&Crear partida"));
        EXPECT_FALSE(shows(waitingText(kDefaultPort, localAddresses())));
    } else {
        // A QDialog's result is Rejected before it finishes too, so it is the visibility check
        // above that shows the dialog has closed.
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
}

INSTANTIATE_TEST_SUITE_P(Dialog, DialogLeaving, ::testing::Values(
    LeaveCase{"Cancel", [](Dialog& d) { d.click("Cancelar"); }, false},
    LeaveCase{"Escape", [](Dialog& d) { d.key(Qt::Key_Escape); }, false},
    LeaveCase{"Back", [](Dialog& d) { d.click("&Atrás"); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

class DialogJoining : public Dialog {
protected:
    void SetUp() override {
        Dialog::SetUp();
        click("&Unirse a una partida");
        // The field has no text of its own to go by, so its placeholder identifies it. The
        // assertion after the loop stops the test before enter() could use a null pointer.
        for (QLineEdit* field : dialog.findChildren<QLineEdit*>())
            if (field->placeholderText() == "nombre o dirección del otro ordenador" && field->isVisibleTo(&dialog))
                host = field;
        ASSERT_TRUE(host);
    }
    // What the player typed in the computer's field, then Return there.
    void enter(const QString& text) {
        // Focus comes first because key() sends Return to the window, which passes it to whichever
        // widget has the focus.
        host->setFocus();
        host->setText(text);
        key(Qt::Key_Return);
    }
    QLineEdit* host = nullptr;
};

TEST_F(DialogJoining, ReturnJoinsAndWaitsForTheOtherPlayerToAccept) {
    const quint16 port = freePort("127.0.0.1");
    Waiter waiter;
    ASSERT_EQ(waiter.listen("127.0.0.1", port), QString());
    std::optional<Connection> arrived;
    QObject::connect(&waiter, &Waiter::arrived, [&](const Connection& c) { arrived = c; });
    enter(QString("127.0.0.1:%1").arg(port));
    ASSERT_TRUE(eventually([&] {
        return arrived &&
               shows("Conectado con 127.0.0.1 (Duplinca 1.00). Esperando a que el otro jugador acepte la partida...");
    }));
    // The greeting holds the version first and the build second, while the label above shows them
    // the other way round, as "Duplinca 1.00".
    EXPECT_EQ(arrived->greeting, (Greeting{"1.00", "Duplinca"}));
    EXPECT_FALSE(enabled("Co&nectar"));
    EXPECT_TRUE(dialog.isVisible()) << "no game before the other player accepts";
    answer(*arrived, Answer::Accept);
    ASSERT_TRUE(eventually([&] { return dialog.result() == QDialog::Accepted; }));
    EXPECT_EQ(dialog.connection().peer, "127.0.0.1");
    ::close(dialog.connection().fd);
    ::close(arrived->fd);
}

TEST_F(DialogJoining, ARejectionReadsAsOneAndThePlayerMayJoinAgain) {
    const quint16 port = freePort("127.0.0.1");
    Waiter waiter;
    ASSERT_EQ(waiter.listen("127.0.0.1", port), QString());
    // The connection is closed right behind the answer, so the dialog may meet both together. It
    // must still report the rejection, not a broken connection.
    QObject::connect(&waiter, &Waiter::arrived, [](const Connection& c) {
        answer(c, Answer::Reject);
        ::close(c.fd);
    });
    enter(QString("127.0.0.1:%1").arg(port));
    ASSERT_TRUE(eventually([&] { return shows("El otro jugador no ha aceptado la partida."); }));
    EXPECT_TRUE(enabled("Co&nectar"));
    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(DialogJoining, SaysWhatWentWrongAndLetsThePlayerTryAgain) {
    // Spaces alone count as no computer. No attempt is started, so the message is there at once
    // and needs no waiting.
    enter("  ");
    EXPECT_TRUE(shows("Escribe el nombre o la dirección del otro ordenador."));
    const quint16 port = freePort("127.0.0.1");
    // The brackets keep the colons of the IPv6 address apart from the one before the port; the
    // message names the address without them.
    enter(QString("[::1]:%1").arg(port));
    // The event loop has not run since Return, so the refusal cannot have arrived and the button
    // must still be disabled.
    EXPECT_FALSE(enabled("Co&nectar")) << "one attempt at a time";
    ASSERT_TRUE(eventually([&] { return enabled("Co&nectar"); }));
    EXPECT_TRUE(shows(QString("::1 (puerto %1) rechazó la conexión: allí no espera ninguna partida. "
                              "Puedes corregir el ordenador o el puerto y volver a intentarlo.").arg(port)));
    EXPECT_TRUE(dialog.isVisible());
}

}  // namespace
}  // namespace network
