// SPDX-License-Identifier: GPL-3.0-or-later
// Two dialogs meeting through ICE on the loopback, as through routers that forward nothing:
// the waiting page's invitation carries its word, the joiner's TCP reaches nothing, its answer
// is copied and pasted in the waiting page's field (a wrong paste told why), and the peer comes
// through the path found, to be played with as any peer. Gathering on 127.0.0.1 only, with no
// server at all: nothing leaves the loopback.
#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "loopback.h"
#include "network/ice/engine.h"
#include "network/launcher/command_line/invitation.h"
#include "network/launcher/command_line/options.h"
#include "network/launcher/dialog.h"
#include "network/launcher/texts/texts.h"

namespace network::launcher {
namespace {

ice::Servers loopbackOnly() { return {{}, std::nullopt, "127.0.0.1"}; }

// What a screen reader reads of a control.
QString accessible(QWidget* widget, QAccessible::Text what = QAccessible::Name) {
    return widget ? QAccessible::queryAccessibleInterface(widget)->text(what) : QString();
}

// One dialog as its player sees it.
struct Seen {
    NetworkDialog& dialog;

    QPushButton* button(const QString& text) const {
        for (QPushButton* b : dialog.findChildren<QPushButton*>())
            if (b->text() == text && b->isVisibleTo(&dialog)) return b;
        return nullptr;
    }
    bool enabled(const QString& text) const {
        QPushButton* b = button(text);
        return b && b->isEnabled();
    }
    // The field whose label reads so, as a screen reader names it.
    QLineEdit* field(const QString& label) const {
        for (QLabel* l : dialog.findChildren<QLabel*>())
            if (l->text() == label && l->isVisibleTo(&dialog)) return qobject_cast<QLineEdit*>(l->buddy());
        return nullptr;
    }
    bool shows(const QString& text) const {
        for (QLabel* label : dialog.findChildren<QLabel*>())
            if (label->text().contains(text) && label->isVisibleTo(&dialog)) return true;
        return false;
    }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const {
        QTest::keyClick(dialog.windowHandle(), key, modifiers);
    }
    // Pasted where the focus is, as a player pastes from a chat.
    void paste(const QString& text) const {
        QGuiApplication::clipboard()->setText(text);
        key(Qt::Key_V, Qt::ControlModifier);
    }
    bool show() const {
        dialog.show();
        dialog.activateWindow();
        return QTest::qWaitForWindowActive(&dialog);
    }
    // The game created from the first page (Return: Crear partida), and the field for the
    // other player's answer once there is a word to answer; none if it never comes.
    QLineEdit* created() const {
        if (!show()) return nullptr;
        key(Qt::Key_Return);
        QLineEdit* answer = field("R&espuesta del otro jugador:");
        return answer && eventually([&] { return answer->isEnabled(); }) ? answer : nullptr;
    }
};

TEST(DialogIce, TheAnswerPastedOnTheWaitingPageBringsThePeerThroughThePath) {
    if (!inPrivateNetwork()) GTEST_SKIP() << "waits on every address: only in a network of the test's own";
    NetworkDialog waiting(loopbackOnly()), joining(loopbackOnly());
    const Seen w{waiting}, j{joining};
    ASSERT_TRUE(w.show());
    w.key(Qt::Key_Return);  // Crear partida
    ASSERT_TRUE(eventually([&] { return w.enabled("C&opiar invitación"); })) << "no invitation without a router";
    EXPECT_TRUE(w.shows(pasteAnswerText(Place::Dialog)));
    QTest::qWait(50);  // laid out anew
    for (QLabel* label : waiting.findChildren<QLabel*>()) {
        if (label->isVisibleTo(&waiting) && label->wordWrap()) {
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << "squeezed: " << label->text().toStdString();
        }
    }
    w.button("C&opiar invitación")->click();
    const auto invitation = readInvitation(QGuiApplication::clipboard()->text().toStdString(), kDefaultPort);
    ASSERT_TRUE(invitation && !invitation->ice.empty()) << QGuiApplication::clipboard()->text().toStdString();
    EXPECT_TRUE(invitation->code.empty()) << "a code, though no server outside answered for the word";

    // The joiner's TCP reaches nothing where the invitation sends it: ICE, and an answer to copy.
    ASSERT_TRUE(j.show());
    j.button("&Unirse a una partida")->click();
    j.field("&Ordenador:")->setFocus();
    const std::string nowhere = "127.0.0.1:" + std::to_string(freePort("127.0.0.1"));
    j.paste(QString::fromStdString(invitationText({nowhere}, "", invitation->ice)));
    EXPECT_TRUE(j.shows(iceTakenText()));
    j.key(Qt::Key_Return);
    ASSERT_TRUE(eventually([&] { return j.enabled("&Copiar respuesta"); }));
    EXPECT_TRUE(j.shows(iceTriedText()));
    EXPECT_FALSE(j.enabled("Co&nectar")) << "one attempt at a time";
    j.button("&Copiar respuesta")->click();
    const QString answer = QGuiApplication::clipboard()->text();
    ASSERT_TRUE(answer.startsWith("ice1,j,")) << answer.toStdString();
    QLineEdit* shown = j.field("&Respuesta para el otro jugador:");
    EXPECT_EQ(accessible(shown), "Respuesta para el otro jugador:");
    EXPECT_EQ(accessible(shown, QAccessible::Value), answer) << "the answer not read whole";

    // A paste that is no answer is told why; Return in the field uses what it holds.
    ASSERT_TRUE(w.show());
    QLineEdit* field = w.field("R&espuesta del otro jugador:");
    ASSERT_TRUE(field);
    EXPECT_EQ(accessible(field), "Respuesta del otro jugador:");
    EXPECT_EQ(accessible(w.button("&Usar respuesta")), "Usar respuesta");
    field->setFocus();
    w.paste(QString::fromStdString(invitation->ice));
    w.key(Qt::Key_Return);
    EXPECT_TRUE(w.shows(QString::fromStdString(ice::refusalText(ice::Refusal::OtherSide, ice::Side::Joining))));
    field->clear();
    w.paste("Aquí la tienes: " + answer + ".");
    w.key(Qt::Key_Return);
    EXPECT_TRUE(w.shows(searchingPathText()));
    ASSERT_TRUE(eventually([&] { return w.enabled("&Jugar"); })) << "the peer never came through the path";
    EXPECT_TRUE(w.shows("Se ha unido 127.0.0.1 (ICE) (Duplinca 1.00). ¿Jugar con este jugador?"));
    w.key(Qt::Key_Return);
    ASSERT_EQ(waiting.result(), QDialog::Accepted);
    ASSERT_TRUE(eventually([&] { return joining.result() == QDialog::Accepted; }));
    ASSERT_EQ(::write(waiting.connection().fd, "D", 1), 1);
    char got = 0;
    ASSERT_EQ(::read(joining.connection().fd, &got, 1), 1);
    EXPECT_EQ(got, 'D') << "the path carries the game's bytes";
    ::close(waiting.connection().fd);
    ::close(joining.connection().fd);
}

// Return in the answer's field uses what it holds, even while a peer waits for the player's
// Jugar: a paste is never taken for a yes.
TEST(DialogIce, ReturnInTheAnswersFieldUsesItNotThePagesMainAction) {
    if (!inPrivateNetwork()) GTEST_SKIP() << "waits on every address: only in a network of the test's own";
    NetworkDialog waiting(loopbackOnly());
    const Seen w{waiting};
    QLineEdit* field = w.created();
    ASSERT_TRUE(field) << "no word to answer";
    Peer peer("127.0.0.1", kDefaultPort);
    ASSERT_TRUE(peer.greets());
    ASSERT_TRUE(eventually([&] { return w.enabled("&Jugar"); }));
    field->setFocus();
    w.paste("hola");
    w.key(Qt::Key_Return);
    EXPECT_TRUE(w.shows(QString::fromStdString(ice::refusalText(ice::Refusal::Missing, ice::Side::Joining))));
    EXPECT_TRUE(waiting.isVisible()) << "Return in the answer's field played";
    w.button("&Jugar")->setFocus();
    w.key(Qt::Key_Return);
    ASSERT_EQ(waiting.result(), QDialog::Accepted);
    ::close(waiting.connection().fd);
}

// With no router that maps the port, the page names the way through ICE, and its invitation
// carries the word to a game the port does not reach.
TEST(DialogIce, WithNoRouterThePageOffersTheWordAndSaysOnlyThePortIsOutOfReach) {
    if (!inPrivateNetwork()) GTEST_SKIP() << "waits on every address: only in a network of the test's own";
    NetworkDialog waiting(loopbackOnly());
    const Seen w{waiting};
    ASSERT_TRUE(w.show());
    w.key(Qt::Key_Return);  // Crear partida
    auto* mapper = waiting.findChild<router::PortMapper*>();
    ASSERT_TRUE(mapper);
    const router::Unmapped none{{{router::Trouble::Why::UpnpSilent}, {router::Trouble::Why::NatPmpSilent}}};
    emit mapper->unavailable(none);
    EXPECT_TRUE(w.shows(pageNoWayInText(none, kDefaultPort, Through::Ice)));
    ASSERT_TRUE(eventually([&] { return w.button("C&opiar invitación") != nullptr; })) << "no invitation with the word";
    w.button("C&opiar invitación")->click();
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(" --ice ice1,w,"));
}

// An answer whose path leads nowhere: the search ends, the page still says why when it offers
// a new word in a new invitation, and the old answer is gone from its field.
TEST(DialogIce, ASearchThatFindsNothingSaysWhyBesideTheNewWord) {
    if (!inPrivateNetwork()) GTEST_SKIP() << "waits on every address: only in a network of the test's own";
    NetworkDialog waiting(loopbackOnly());
    const Seen w{waiting};
    QLineEdit* field = w.created();
    ASSERT_TRUE(field) << "no word to answer";
    w.button("C&opiar invitación")->click();
    const QString first = QGuiApplication::clipboard()->text();
    field->setFocus();
    w.paste("ice1,j,Ab+/,abcdefghijklmnopqrstuv,h-1-1-127.0.0.1-9");  // nothing answers there
    w.key(Qt::Key_Return);
    ASSERT_TRUE(w.shows(searchingPathText()));
    const auto over = [&] { return field->isEnabled() && field->text().isEmpty() && !w.shows(searchingPathText()); };
    ASSERT_TRUE(QTest::qWaitFor(over, (ice::Engine::kFindPathSeconds + 15) * 1000)) << "the search never ended";
    EXPECT_TRUE(w.shows(noPathText({}, ice::Side::Waiting))) << "why, gone with the old word";
    w.button("C&opiar invitación")->click();
    EXPECT_NE(QGuiApplication::clipboard()->text(), first) << "the spent word offered again";
}

// Going back while the joiner looks for a path ends the search: the next join is by TCP again.
TEST(DialogIce, GoingBackStopsTheSearch) {
    NetworkDialog joining(loopbackOnly());
    const Seen j{joining};
    ASSERT_TRUE(j.show());
    j.button("&Unirse a una partida")->click();
    j.field("&Ordenador:")->setFocus();
    const std::string word = "ice1,w,Ab+/,abcdefghijklmnopqrstuv,h-1-1-127.0.0.1-9";
    const std::string nowhere = "127.0.0.1:" + std::to_string(freePort("127.0.0.1"));
    j.paste(QString::fromStdString(invitationText({nowhere}, "", word)));
    j.key(Qt::Key_Return);
    ASSERT_TRUE(eventually([&] { return j.enabled("&Copiar respuesta"); }));
    j.key(Qt::Key_Escape);
    EXPECT_FALSE(j.button("&Copiar respuesta"));
    j.button("&Unirse a una partida")->click();
    EXPECT_TRUE(j.enabled("Co&nectar"));
    EXPECT_FALSE(j.button("&Copiar respuesta")) << "the last search's answer still offered";
}

}  // namespace
}  // namespace network::launcher
