// SPDX-License-Identifier: GPL-3.0-or-later
// The launcher's dialog driven as a player drives it, keys through the window system: waiting
// for a peer and deciding about it, joining, and leaving, after which no peer is kept waiting;
// Return, Escape and Atrás on each page, and the port fields.
#include <unistd.h>

#include <QCheckBox>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHostInfo>
#include <QRegularExpression>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <functional>
#include <memory>
#include <vector>

#include "loopback.h"
#include "network/launcher/command_line/invitation.h"
#include "network/launcher/command_line/options.h"
#include "network/launcher/dialog.h"
#include "network/launcher/texts/texts.h"
#include "network/peer/connection.h"
#include "network/peer/game_code.h"
#include "network/peer/greeting.h"
#include "network/router/port_mapper.h"

namespace network::launcher {

using peer::Answer;
using peer::answer;
using peer::Connection;
using peer::Greeting;
using peer::localAddresses;
using peer::Waiter;
using router::MappedPort;
using router::PortMapper;

namespace {

class Dialog : public ::testing::Test {
public:  // for the cases' own steps too
    void SetUp() override {
        dialog.show();
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    }

    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(dialog.windowHandle(), key, modifiers);
    }
    void tabs(int count) {
        for (int i = 0; i < count; ++i) key(Qt::Key_Tab);
    }
    // What the player types where the focus is, over what the field held.
    void retype(const QString& text) {
        key(Qt::Key_A, Qt::ControlModifier);
        key(Qt::Key_Backspace);
        for (const char c : text.toLatin1()) QTest::keyClick(dialog.windowHandle(), c);
    }

    // The button a player sees with this text; none when it is on another page.
    QPushButton* button(const QString& text) {
        for (QPushButton* b : dialog.findChildren<QPushButton*>())
            if (b->text() == text && b->isVisibleTo(&dialog)) return b;
        return nullptr;
    }
    void click(const QString& text) {
        QPushButton* b = button(text);
        ASSERT_TRUE(b && b->isEnabled()) << text.toStdString() << " cannot be clicked";
        b->click();
    }
    bool enabled(const QString& text) {
        QPushButton* b = button(text);
        return b && b->isEnabled();
    }
    // The label a player sees that starts so; none when there is none.
    QLabel* labelStarting(const QString& text) {
        for (QLabel* label : dialog.findChildren<QLabel*>())
            if (label->text().startsWith(text) && label->isVisibleTo(&dialog)) return label;
        return nullptr;
    }
    bool shows(const QString& text) {
        for (QLabel* label : dialog.findChildren<QLabel*>())
            if (label->text() == text && label->isVisibleTo(&dialog)) return true;
        return false;
    }
    // Which page the player sees, told by its main button.
    enum class Page { Choose, Create, Join, Closed };
    Page page() {
        if (!dialog.isVisible()) return Page::Closed;
        if (button("&Crear partida")) return Page::Choose;
        return button("&Jugar") ? Page::Create : Page::Join;
    }
    QLineEdit* portField() {
        for (QLabel* label : dialog.findChildren<QLabel*>())
            if (label->text() == "&Puerto TCP:" && label->isVisibleTo(&dialog)) return qobject_cast<QLineEdit*>(label->buddy());
        return nullptr;
    }

    // Waits on the usual port, as Return on the first page starts it, and lets a peer join.
    void peerJoins(Peer& peer) {
        ASSERT_TRUE(peer.greets());
        ASSERT_TRUE(eventually([&] { return enabled("&Jugar"); })) << "the peer never showed";
        EXPECT_TRUE(shows("Se ha unido 127.0.0.1 (Zelpo 1.00). ¿Jugar con este jugador?"));
    }

    NetworkDialog dialog{std::nullopt};  // TCP only: nothing asks a server outside
};

// Waiting takes every address: only where no other machine can see it.
class DialogWaiting : public Dialog {
protected:
    void SetUp() override {
        if (!inPrivateNetwork()) GTEST_SKIP() << "waits on every address: only in a network of the test's own";
        Dialog::SetUp();
        key(Qt::Key_Return);  // "Crear partida" is the first page's default
        ASSERT_TRUE(shows(waitingText(kDefaultPort, localAddresses())));
    }
};

TEST_F(DialogWaiting, APeerArrivingEnablesPlayAndReturnPlaysWithIt) {
    EXPECT_FALSE(enabled("&Jugar"));
    EXPECT_FALSE(enabled("&Rechazar"));
    Peer peer("127.0.0.1", kDefaultPort);
    peerJoins(peer);
    EXPECT_TRUE(Peer("127.0.0.1", kDefaultPort).refused()) << "nobody else comes while the player decides";

    key(Qt::Key_Return);
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.connection().peer, "127.0.0.1");
    ASSERT_EQ(::write(dialog.connection().fd, "D", 1), 1);
    EXPECT_EQ(peer.next(8), "acepta\nD") << "the connection handed on is the peer's, told it plays";
    ::close(dialog.connection().fd);
}

// The test's own network gives this machine no address: the page names none.
TEST_F(DialogWaiting, NamesAddressesOnlyWhereThereAreSome) {
    ASSERT_TRUE(localAddresses().isEmpty());
    EXPECT_TRUE(shows(QString("El otro jugador se une con el nombre de este ordenador, %1.").arg(QHostInfo::localHostName())));
}

TEST_F(DialogWaiting, ARejectedPeerIsLetGoAndTheNextMayCome) {
    Peer first("127.0.0.1", kDefaultPort);
    peerJoins(first);
    click("&Rechazar");
    EXPECT_EQ(first.next(8), "rechaza\n");
    EXPECT_TRUE(first.closed());
    EXPECT_FALSE(enabled("&Jugar"));
    Peer second("127.0.0.1", kDefaultPort);
    peerJoins(second);
}

TEST_F(DialogWaiting, AStrangerTurnedAwayIsShownAndTheWaitingGoesOn) {
    Peer stranger("127.0.0.1", kDefaultPort);
    ASSERT_TRUE(stranger.connected());
    stranger.socket.write("GET / HTTP/1.0\r\n");
    EXPECT_TRUE(stranger.closed());
    EXPECT_TRUE(eventually([&] {
        return shows(waitingText(kDefaultPort, localAddresses()) +
                     "\nSe ha cerrado una conexión de 127.0.0.1 que no era de otro duplinca-red; se sigue esperando.");
    }));
    EXPECT_FALSE(enabled("&Jugar"));
    Peer player("127.0.0.1", kDefaultPort);
    peerJoins(player);
}

// A joiner gone before the player answered is no longer offered: withdrawn at once, said, and
// the page waits on for the next.
TEST_F(DialogWaiting, AJoinerWhoLeavesIsWithdrawnAtOnceAndTheWaitingGoesOn) {
    auto gone = std::make_unique<Peer>("127.0.0.1", kDefaultPort);
    peerJoins(*gone);
    gone->socket.abort();
    gone.reset();
    QElapsedTimer clock;
    clock.start();
    const QString said = waitingText(kDefaultPort, localAddresses()) +
                         "\n127.0.0.1 (Zelpo 1.00) se ha ido antes de empezar la partida; se sigue esperando.";
    ASSERT_TRUE(eventually([&] { return shows(said); }));
    EXPECT_LT(clock.elapsed(), 1000) << "withdrawn at once";
    EXPECT_FALSE(enabled("&Jugar"));
    EXPECT_FALSE(enabled("&Rechazar"));
    EXPECT_FALSE(labelStarting("Se ha unido"));
    Peer next("127.0.0.1", kDefaultPort);
    peerJoins(next);
    key(Qt::Key_Return);
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(next.next(7), "acepta\n");
    ::close(dialog.connection().fd);
}

// The router stands in: the dialog's own port mapper says the port is forwarded.
void routerMaps(NetworkDialog& dialog, const char* outside, bool internetAddress) {
    PortMapper* mapper = dialog.findChild<PortMapper*>();
    ASSERT_TRUE(mapper);
    emit mapper->mapped(MappedPort{QHostAddress(outside), 5611, internetAddress, "UPnP"});
}

// Greets as another launcher does, with `code`, and reads the answer when one comes at once.
QByteArray greetWithCode(Peer& peer, const QByteArray& code, bool answered = true) {
    if (!peer.connected() || !eventually([&] { return peer.socket.canReadLine(); })) return "not greeted";
    peer.socket.readLine();
    peer.socket.write("duplinca-red/1 1.00 Zelpo" + (code.isEmpty() ? "" : " code=" + code) + "\n");
    return answered ? peer.next(7) : (peer.socket.flush(), QByteArray());
}

TEST_F(DialogWaiting, OnceTheRouterMapsThePortShowsTheWayInAndAsksEveryPeerForTheCode) {
    EXPECT_FALSE(button("C&opiar invitación")) << "no invitation before the router maps";
    routerMaps(dialog, "203.0.113.7", true);
    QLabel* wayIn = labelStarting("Desde internet: 203.0.113.7, puerto 5611 (abierto en el router por UPnP).\n");
    ASSERT_TRUE(wayIn);
    const auto match = QRegularExpression("\nCódigo de la partida: ([A-Z0-9]{4}-[A-Z0-9]{4})$").match(wayIn->text());
    ASSERT_TRUE(match.hasMatch()) << wayIn->text().toStdString();
    const QString shown = match.captured(1), code = QString(shown).remove('-');
    ASSERT_TRUE(peer::isStrongCode(code.toStdString())) << shown.toStdString();
    EXPECT_FALSE(wayIn->text().contains("no es de internet"));

    click("C&opiar invitación");
    const QString copied = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(copied.contains("duplinca-red --join 203.0.113.7:5611 --code " + shown + "\n")) << copied.toStdString();
    EXPECT_EQ(readInvitation(copied.toStdString(), 1), (Invitation{"203.0.113.7", 5611, code.toStdString()}));

    for (const QByteArray& wrong : {QByteArray(), QByteArray(code.toLatin1()).replace(7, 1, code.endsWith('A') ? "C" : "A")}) {
        Peer stranger("127.0.0.1", kDefaultPort);
        EXPECT_EQ(greetWithCode(stranger, wrong), "codigo\n") << wrong.toStdString();
        EXPECT_TRUE(stranger.closed());
    }
    EXPECT_TRUE(eventually([&] {
        return labelStarting(waitingText(kDefaultPort, localAddresses()) + "\n" + codeText(code.toStdString()) +
                             "\nSe ha rechazado a 127.0.0.1: no ha dado el código de la partida; se sigue esperando.");
    }));
    EXPECT_FALSE(enabled("&Jugar"));
    Peer player("127.0.0.1", kDefaultPort);
    greetWithCode(player, code.toLatin1(), false);
    ASSERT_TRUE(eventually([&] { return enabled("&Jugar"); }));

    // Back, and a game created again: no code until the router maps its port.
    click("&Atrás");
    key(Qt::Key_Return);
    EXPECT_FALSE(labelStarting("Desde internet: 203.0.113.7"));
    EXPECT_FALSE(button("C&opiar invitación"));
    Peer local("127.0.0.1", kDefaultPort);
    peerJoins(local);
}

// A machine the internet may reach (a global IPv6 address of a documentation range, which the
// tests count as the internet's): the page asks for a code as it begins to wait, before any
// router has answered, and a peer without it is refused.
TEST_F(Dialog, OnAnAddressOfTheInternetAsksForACodeAtOnce) {
    if (!inPrivateNetwork()) GTEST_SKIP() << "an internet address of its own only in a network of the test's own";
    for (const QStringList& ip : {QStringList{"link", "add", "dplcode0", "type", "veth", "peer", "name", "dplcode1"},
                                  QStringList{"addr", "add", "2001:db8:5::5/64", "dev", "dplcode0", "nodad"},
                                  QStringList{"link", "set", "dplcode0", "up"}})
        ASSERT_EQ(QProcess::execute("ip", ip), 0) << ip.join(' ').toStdString();
    qputenv("DUPLINCA_RED_TEST_INTERNET", "1");
    key(Qt::Key_Return);
    const QStringList addresses = localAddresses();
    ASSERT_TRUE(addresses.contains("2001:db8:5::5")) << addresses.join(' ').toStdString();
    QLabel* status = labelStarting(waitingText(kDefaultPort, addresses) + "\nQuien se una ha de dar el código");
    ASSERT_TRUE(status);
    const auto match = QRegularExpression("de la partida, ([A-Z0-9]{4}-[A-Z0-9]{4})\\.$").match(status->text());
    ASSERT_TRUE(match.hasMatch()) << status->text().toStdString();
    Peer stranger("127.0.0.1", kDefaultPort);
    EXPECT_EQ(greetWithCode(stranger, {}), "codigo\n");
    Peer player("127.0.0.1", kDefaultPort);
    greetWithCode(player, match.captured(1).remove('-').toLatin1(), false);
    EXPECT_TRUE(eventually([&] { return enabled("&Jugar"); }));
    qunsetenv("DUPLINCA_RED_TEST_INTERNET");
    QProcess::execute("ip", {"link", "del", "dplcode0"});
}

TEST_F(DialogWaiting, AnOutsideAddressOffTheInternetIsSaidWithWhatToDo) {
    routerMaps(dialog, "100.64.0.9", false);
    QLabel* wayIn = labelStarting("Desde internet: 100.64.0.9, puerto 5611");
    ASSERT_TRUE(wayIn);
    // In the words the terminal says it in.
    EXPECT_TRUE(wayIn->text().endsWith(
        "\nPero esa dirección no es de internet (hay otro router delante, o el proveedor comparte una dirección entre "
        "sus clientes): puede que desde internet no se llegue a esta partida. Abre el puerto TCP 5611 en el router de "
        "fuera hacia este, o jugad por IPv6."))
        << wayIn->text().toStdString();
}

// No router maps the port: the page says so, why and what to do, in the terminal's words, and
// invites nobody; a router that maps it later (and then on another outside port) is shown.
TEST_F(DialogWaiting, SaysWhenNoRouterMapsThePortAndFollowsTheRouterThen) {
    PortMapper* mapper = dialog.findChild<PortMapper*>();
    ASSERT_TRUE(mapper);
    const router::Unmapped none{{{router::Trouble::Why::UpnpSilent}, {router::Trouble::Why::NatPmpSilent}}};
    emit mapper->unavailable(none);
    QLabel* wayIn = labelStarting("Desde internet: no se llega a esta partida.\n");
    ASSERT_TRUE(wayIn);
    // This dialog waits by TCP alone: no word for ICE to name.
    EXPECT_EQ(wayIn->text(), pageNoWayInText(none, kDefaultPort, Through::PortOnly));
    EXPECT_FALSE(button("C&opiar invitación")) << "an invitation with no way in";

    routerMaps(dialog, "203.0.113.7", true);
    EXPECT_TRUE(labelStarting("Desde internet: 203.0.113.7, puerto 5611 (abierto en el router por UPnP).\n"));
    EXPECT_TRUE(button("C&opiar invitación"));
    emit mapper->mapped(MappedPort{QHostAddress("203.0.113.7"), 5612, true, "UPnP"});
    ASSERT_TRUE(labelStarting("Desde internet: 203.0.113.7, puerto 5612 (abierto en el router por UPnP).\n"));
    click("C&opiar invitación");
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains("--join 203.0.113.7:5612 --code "))
        << QGuiApplication::clipboard()->text().toStdString();
}

struct LeaveCase {
    const char* name;
    std::function<void(Dialog&)> leave;
    bool stillOpen;  // back on the first page
};

void PrintTo(const LeaveCase& c, std::ostream* os) { *os << c.name; }

class DialogLeaving : public DialogWaiting, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(DialogLeaving, LetsThePeerGoAndWaitsNoMore) {
    Peer peer("127.0.0.1", kDefaultPort);
    peerJoins(peer);
    GetParam().leave(*this);
    EXPECT_EQ(peer.next(8), "cancela\n");
    EXPECT_TRUE(peer.closed());
    EXPECT_TRUE(Peer("127.0.0.1", kDefaultPort).refused());
    EXPECT_EQ(dialog.isVisible(), GetParam().stillOpen);
    if (GetParam().stillOpen) {
        EXPECT_TRUE(enabled("&Crear partida"));
        EXPECT_FALSE(shows(waitingText(kDefaultPort, localAddresses())));
    } else {
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
}

INSTANTIATE_TEST_SUITE_P(Dialog, DialogLeaving, ::testing::Values(
    LeaveCase{"Cancel", [](Dialog& d) { d.click("Cancelar"); }, false},
    LeaveCase{"Escape", [](Dialog& d) { d.key(Qt::Key_Escape); }, true},
    LeaveCase{"Back", [](Dialog& d) { d.click("&Atrás"); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Tab may leave the focus on any button; Return still presses the page's main action, also
// after coming back to a page, and on the create page nothing while nobody waits to play.
TEST_F(Dialog, ReturnPressesThePagesMainActionWhereverTabLeftTheFocus) {
    if (!inPrivateNetwork()) GTEST_SKIP() << "waits on every address: only in a network of the test's own";
    for (int count = 0; count <= 5; ++count) {
        SCOPED_TRACE(::testing::Message() << count << " tabs");
        click("&Unirse a una partida");
        key(Qt::Key_Escape);  // there and back: the first page's own action again
        tabs(count);
        key(Qt::Key_Return);
        ASSERT_TRUE(page() == Page::Create && shows(waitingText(kDefaultPort, localAddresses())));
        tabs(count);
        key(Qt::Key_Return);
        EXPECT_TRUE(page() == Page::Create) << "Return pressed a button while nobody waits to play";
        key(Qt::Key_Escape);
        ASSERT_TRUE(page() == Page::Choose);
    }
}

class DialogPlaying : public DialogWaiting, public ::testing::WithParamInterface<int> {};

TEST_P(DialogPlaying, ReturnPlaysWhereverTabLeftTheFocus) {
    Peer peer("127.0.0.1", kDefaultPort);
    peerJoins(peer);
    tabs(GetParam());
    key(Qt::Key_Return);
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.connection().peer, "127.0.0.1");
    ::close(dialog.connection().fd);
}

INSTANTIATE_TEST_SUITE_P(Dialog, DialogPlaying, ::testing::Range(1, 6),
                         [](const auto& info) { return std::to_string(info.param) + "Tabs"; });

struct PageCase {
    const char* name;
    std::function<void(Dialog&)> reach, leave;
    Dialog::Page after;
};

void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }

class DialogPages : public Dialog, public ::testing::WithParamInterface<PageCase> {};

// Atrás where there is a page to go back to; Escape goes back as it does, and leaves the
// launcher only from the first page. (The create page's are among the leaving cases.)
TEST_P(DialogPages, EscapeAndBackGoBackAPage) {
    GetParam().reach(*this);
    EXPECT_EQ(button("&Atrás") != nullptr, page() != Page::Choose);
    GetParam().leave(*this);
    EXPECT_TRUE(page() == GetParam().after);
    if (GetParam().after == Page::Closed) {
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
}

INSTANTIATE_TEST_SUITE_P(Dialog, DialogPages, ::testing::Values(
    PageCase{"EscapeOnTheFirstPageQuits", [](Dialog&) {}, [](Dialog& d) { d.key(Qt::Key_Escape); }, Dialog::Page::Closed},
    PageCase{"EscapeOnTheJoinPage", [](Dialog& d) { d.click("&Unirse a una partida"); },
             [](Dialog& d) { d.key(Qt::Key_Escape); }, Dialog::Page::Choose},
    PageCase{"BackOnTheJoinPage", [](Dialog& d) { d.click("&Unirse a una partida"); },
             [](Dialog& d) { d.click("&Atrás"); }, Dialog::Page::Choose}),
    [](const auto& info) { return std::string(info.param.name); });

struct PortCase {
    const char* name;
    const char* typed;
    quint16 waits;        // 0: refused, with the reason
    quint16 dropped = 0;  // where a field that drops what it cannot hold would wait
};

void PrintTo(const PortCase& c, std::ostream* os) { *os << c.name; }

class DialogCreatePort : public DialogWaiting, public ::testing::WithParamInterface<PortCase> {};

// The waiting text follows the field key by key, with no Enter; a port refused is said, and
// nobody is kept waiting on a port the page does not show.
TEST_P(DialogCreatePort, WaitsOnAPortAsTypedAndRefusesOthersWithTheReason) {
    const PortCase& c = GetParam();
    QLineEdit* field = portField();
    ASSERT_TRUE(field);
    field->setFocus();
    retype(c.typed);
    EXPECT_EQ(field->text(), c.typed) << "what was typed is kept";
    EXPECT_TRUE(Peer("127.0.0.1", kDefaultPort).refused()) << "still waiting where the field no longer says";
    if (c.dropped) {
        EXPECT_TRUE(Peer("127.0.0.1", c.dropped).refused()) << "waiting on what was left of the port";
    }
    if (c.waits) {
        EXPECT_TRUE(shows(waitingText(c.waits, localAddresses())));
    } else {
        EXPECT_TRUE(shows("El puerto ha de ser un número de 1 a 65535."));
        retype("5601");
        EXPECT_TRUE(shows(waitingText(5601, localAddresses())));
    }
    Peer peer("127.0.0.1", c.waits ? c.waits : 5601);
    peerJoins(peer);
}

INSTANTIATE_TEST_SUITE_P(Dialog, DialogCreatePort, ::testing::Values(
    PortCase{"Another", "6001", 6001},
    PortCase{"Highest", "65535", 65535},
    PortCase{"TooLarge", "70000", 0, 7000},
    PortCase{"Zero", "0", 0},
    PortCase{"Letters", "56a", 0, 56},
    PortCase{"Signed", "-1", 0},
    PortCase{"Empty", "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

class DialogJoining : public Dialog {
protected:
    void SetUp() override {
        Dialog::SetUp();
        click("&Unirse a una partida");
        for (QLineEdit* field : dialog.findChildren<QLineEdit*>())
            if (field->placeholderText() == "nombre o dirección del otro ordenador" && field->isVisibleTo(&dialog))
                host = field;
        ASSERT_TRUE(host);
    }
    // What the player typed in the computer's field, then Return there.
    void enter(const QString& text) {
        host->setFocus();
        host->setText(text);
        key(Qt::Key_Return);
    }
    QLineEdit* host = nullptr;
};

TEST_F(DialogJoining, ReturnJoinsAndWaitsForTheOtherPlayerToAccept) {
    const quint16 port = freePort("127.0.0.1");
    Waiter waiter;
    ASSERT_FALSE(waiter.listen("127.0.0.1", port));
    std::optional<Connection> arrived;
    QObject::connect(&waiter, &Waiter::arrived, [&](const Connection& c) { arrived = c; });
    enter(QString("127.0.0.1:%1").arg(port));
    ASSERT_TRUE(eventually([&] {
        return arrived &&
               shows("Conectado con 127.0.0.1 (Duplinca 1.00). Esperando a que el otro jugador acepte la partida...");
    }));
    EXPECT_EQ(arrived->greeting, (Greeting{"1.00", "Duplinca"}));
    EXPECT_FALSE(enabled("Co&nectar"));
    EXPECT_TRUE(dialog.isVisible()) << "no game before the other player accepts";
    answer(*arrived, Answer::Accept);
    ASSERT_TRUE(eventually([&] { return dialog.result() == QDialog::Accepted; }));
    EXPECT_EQ(dialog.connection().peer, "127.0.0.1");
    ::close(dialog.connection().fd);
    ::close(arrived->fd);
}

// An invitation pasted whole fills the fields; a wrong code is said, and the right one plays.
TEST_F(DialogJoining, TakesAPastedInvitationAndSaysAWrongCode) {
    const quint16 port = freePort("127.0.0.1");
    Waiter waiter;
    waiter.setCode("K7QMX4RP");
    ASSERT_FALSE(waiter.listen("127.0.0.1", port));
    std::optional<Connection> arrived;
    QObject::connect(&waiter, &Waiter::arrived, [&](const Connection& c) { arrived = c; });
    QGuiApplication::clipboard()->setText(
        "Ana: \x1b[2J" + QString::fromStdString(invitationText({"127.0.0.1:" + std::to_string(port)}, "K7QMX4RA")));
    host->setFocus();
    key(Qt::Key_V, Qt::ControlModifier);
    QLineEdit* code = nullptr;
    for (QLineEdit* field : dialog.findChildren<QLineEdit*>())
        if (field->placeholderText() == "si el otro jugador te ha dado uno") code = field;
    ASSERT_TRUE(code);
    EXPECT_EQ(host->text(), "127.0.0.1");
    EXPECT_EQ(portField()->text(), QString::number(port));
    EXPECT_EQ(code->text(), "K7QM-X4RA");

    key(Qt::Key_Return);
    ASSERT_TRUE(eventually([&] { return shows("El código de la partida no es el que espera el otro jugador."); }));
    EXPECT_TRUE(enabled("Co&nectar"));
    code->setFocus();
    retype("12345");
    key(Qt::Key_Return);
    EXPECT_TRUE(shows("El código de la partida son ocho letras y cifras, como K7QM-X4RP."));
    retype("k7qm x4rp");
    key(Qt::Key_Return);
    ASSERT_TRUE(eventually([&] { return arrived.has_value(); }));
    EXPECT_EQ(arrived->greeting->code, "K7QMX4RP");
    ::close(arrived->fd);
}

TEST_F(DialogJoining, ReturnConnectsWhereverTabLeftTheFocus) {
    for (int count = 0; count <= 5; ++count) {
        SCOPED_TRACE(::testing::Message() << count << " tabs");
        host->setFocus();
        host->setText(QString("[mesa%1").arg(count));
        tabs(count);
        key(Qt::Key_Return);
        EXPECT_TRUE(page() == Page::Join);
        EXPECT_TRUE(shows(QString("«[mesa%1» no es el nombre ni la dirección de un ordenador.").arg(count)));
    }
}

// The port field's port is the one tried; one out of range, in either field, is refused with
// the reason and nothing is tried.
TEST_F(DialogJoining, TriesThePortTypedAndRefusesOneOutOfRange) {
    const QString refused = "El puerto ha de ser un número de 1 a 65535.";
    const QString closed = QString::number(freePort("127.0.0.1"));
    const struct {
        QString host, port, says;
    } cases[] = {
        {"127.0.0.1", "70000", refused},
        {"127.0.0.1", "0", refused},
        {"127.0.0.1", "", refused},
        {"127.0.0.1:65536", "5600", refused},
        {"[::1]:0", "5600", refused},
        {"127.0.0.1", closed,
         joinFailureText({peer::JoinFailure::Why::Refused, "127.0.0.1", closed.toUShort(), {}}) +
             " Puedes corregir el ordenador o el puerto y volver a intentarlo."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.host + " and " + c.port).toStdString());
        enter("  ");  // a reason of its own first
        portField()->setFocus();
        retype(c.port);
        enter(c.host);
        ASSERT_TRUE(eventually([&] { return enabled("Co&nectar"); }));
        EXPECT_TRUE(shows(c.says));
    }
}

// A waiting side of the test's own, which says what the case says as each connection comes.
struct Saying {
    explicit Saying(QByteArray says) : says(std::move(says)) {
        EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server.nextPendingConnection()) {
                s->write(this->says);
                taken.push_back(s);
            }
        });
    }
    QString where() const { return QString("127.0.0.1:%1").arg(server.serverPort()); }
    QByteArray says;
    QTcpServer server;
    std::vector<QTcpSocket*> taken;
};

const QByteArray kGreeting = "duplinca-red/1 1.00 Duplinca rev=2\n";

struct RefusalCase {
    const char* name;
    QByteArray says;
    QString shown;  // %1: the waiting side's port
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class DialogRefused : public DialogJoining, public ::testing::WithParamInterface<RefusalCase> {};

// Each refusal is said as what it is, and the player may connect again.
TEST_P(DialogRefused, SaysWhyAndLetsThePlayerTryAgain) {
    Saying waiting(GetParam().says);
    enter(waiting.where());
    const QString shown = GetParam().shown.arg(waiting.server.serverPort());
    ASSERT_TRUE(eventually([&] { return shows(shown); })) << shown.toStdString();
    EXPECT_TRUE(enabled("Co&nectar"));
    EXPECT_TRUE(dialog.isVisible());
}

INSTANTIATE_TEST_SUITE_P(Dialog, DialogRefused, ::testing::Values(
    RefusalCase{"Rejected", kGreeting + "rechaza\n", "El otro jugador no ha aceptado la partida."},
    RefusalCase{"Cancelled", kGreeting + "cancela\n", "El otro jugador ha cancelado la partida."},
    RefusalCase{"CodeWanted", kGreeting + "codigo\n", "La partida pide un código: pídeselo al otro jugador y escríbelo."},
    RefusalCase{"Full", kGreeting + "lleno\n",
                "La partida está atendiendo ahora a demasiadas conexiones: inténtalo de nuevo dentro de un momento."},
    RefusalCase{"FullUngreeted", "lleno\n",
                "La partida está atendiendo ahora a demasiadas conexiones: inténtalo de nuevo dentro de un momento."},
    RefusalCase{"Playing", kGreeting + "jugando\n", "Esa partida ya se está jugando con otro jugador."},
    RefusalCase{"NotOurs", "SSH-2.0-OpenSSH_9.2\r\n",
                "127.0.0.1 (puerto %1) no contestó como una partida de duplinca-red. Si es un puente a un puerto serie "
                "(ser2net, socat), marca «Sin saludo»."}),
    [](const auto& info) { return std::string(info.param.name); });

// A silent bridge is waited for as a slow game would be, and played raw once the player says it
// is one: the join starts over raw, and the bridge hears nothing.
TEST_F(DialogJoining, PlaysABridgeRawOnlyWhenThePlayerSaysSo) {
    Saying bridge("");
    enter(bridge.where());
    ASSERT_TRUE(eventually([&] { return shows("Conectado con 127.0.0.1: esperando a que la partida responda..."); }));
    QTest::qWait(300);
    EXPECT_TRUE(dialog.isVisible()) << "a silence is no bridge";
    QCheckBox* raw = nullptr;
    for (QCheckBox* box : dialog.findChildren<QCheckBox*>())
        if (box->text() == "&Sin saludo (un puente a un puerto serie: ser2net, socat)" && box->isVisibleTo(&dialog)) raw = box;
    ASSERT_TRUE(raw);
    raw->click();
    ASSERT_TRUE(eventually([&] { return dialog.result() == QDialog::Accepted; }));
    EXPECT_EQ(dialog.connection().greeting, std::nullopt);
    EXPECT_TRUE(shows("Conectado con 127.0.0.1."));
    ASSERT_EQ(bridge.taken.size(), 2u) << "the join started over";
    for (QTcpSocket* end : bridge.taken) EXPECT_EQ(end->bytesAvailable(), 0) << "a bridge hears no greeting";
    ::close(dialog.connection().fd);
}

TEST_F(DialogJoining, ARejectionReadsAsOneAndThePlayerMayJoinAgain) {
    const quint16 port = freePort("127.0.0.1");
    Waiter waiter;
    ASSERT_FALSE(waiter.listen("127.0.0.1", port));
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
    enter("  ");
    EXPECT_TRUE(shows("Escribe el nombre o la dirección del otro ordenador."));
    enter("mesa\x1b" "c");  // ESC c resets a terminal: quoted written out
    EXPECT_TRUE(shows("«mesa\\x1Bc» no es el nombre ni la dirección de un ordenador."));
    const quint16 port = freePort("127.0.0.1");
    enter(QString("[::1]:%1").arg(port));
    EXPECT_FALSE(enabled("Co&nectar")) << "one attempt at a time";
    ASSERT_TRUE(eventually([&] { return enabled("Co&nectar"); }));
    EXPECT_TRUE(shows(joinFailureText({peer::JoinFailure::Why::Refused, "::1", port, {}}) +
                      " Puedes corregir el ordenador o el puerto y volver a intentarlo."));
    EXPECT_TRUE(dialog.isVisible());
}

}  // namespace
}  // namespace network::launcher
