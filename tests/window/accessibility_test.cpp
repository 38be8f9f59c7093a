// SPDX-License-Identifier: GPL-3.0-or-later
// What a screen reader finds through Qt's accessibility: names, states and announcements.
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include "support.h"
#include "window/accessible.h"
#include "window/picture_names.h"

namespace window {
namespace {

QAccessibleInterface* accessible(QObject* object) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    EXPECT_NE(iface, nullptr) << object->objectName().toStdString();
    return iface;
}
QString nameOf(QObject* object) { return accessible(object)->text(QAccessible::Name); }
QString descriptionOf(QObject* object) { return accessible(object)->text(QAccessible::Description); }

struct CardCase {
    int slot;
    const char* said;  // the card's state after its name
};

// Each card is one accessible object, its face area's: the back in front of it has none.
TEST(ScreenReader, NamesEveryControlAndEachCardWithItsStateAndNoHiddenPicture) {
    TestWindow w;
    w.harness.startMyTurn();  // slot i holds picture (i mod 12) + 1
    w.harness.game.clickCard(0);
    w.harness.game.clickCard(12);  // suns matched
    w.harness.game.clickCard(4);   // the mushroom face up
    w.frm.onRead("iniciado");
    w.form().Command2[7].Enabled = false;
    w.frm.render();
    w.showActive();

    const CardCase cards[] = {
        {0, "sol, emparejada"},
        {12, "sol, emparejada"},
        {4, "seta, boca arriba"},
        {6, "boca abajo, se puede girar"},
        {7, "boca abajo, no se puede girar ahora"},
        {23, "boca abajo, se puede girar"},
    };
    for (const CardCase& c : cards) {
        SCOPED_TRACE(c.slot);
        QAccessibleInterface* card = accessible(w.frm.Picture1(c.slot));
        EXPECT_EQ(card->text(QAccessible::Name), QStringLiteral("Carta %1").arg(c.slot + 1));
        EXPECT_EQ(card->text(QAccessible::Description), QString::fromUtf8(c.said));
        EXPECT_EQ(card->role(), QAccessible::Button);
        EXPECT_EQ(card->childCount(), 0);
        EXPECT_FALSE(accessible(w.frm.Command2(c.slot))->isValid());
    }
    // The card can be pressed while it can be turned, and it is focused when its back is.
    EXPECT_FALSE(accessible(w.frm.Picture1(6))->state().disabled);
    EXPECT_TRUE(accessible(w.frm.Picture1(6))->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    for (int slot : {0, 4, 7}) EXPECT_TRUE(accessible(w.frm.Picture1(slot))->state().disabled) << slot;
    EXPECT_FALSE(accessible(w.frm.Picture1(0))->state().focusable);  // matched: out of the game
    w.frm.Command2(6)->setFocus();
    EXPECT_TRUE(accessible(w.frm.Picture1(6))->state().focused);

    // The window a frame; the score a text to read, neither editable nor focusable; the hidden
    // picture not focusable.
    EXPECT_EQ(accessible(&w.frm)->role(), QAccessible::Window);
    const QAccessible::State score = accessible(w.frm.Text1())->state();
    EXPECT_TRUE(score.readOnly);
    EXPECT_FALSE(score.editable || score.focusable);
    EXPECT_EQ(accessible(w.frm.Text1())->textInterface()->text(0, 2), "10");
    EXPECT_FALSE(accessible(w.frm.Picture2())->state().focusable);

    // No face-down card tells what it hides.
    for (int i = 0; i < game::kSlots; ++i) {
        if (!w.form().Command2[i].Visible) continue;
        for (int n = 1; n <= game::kPictures; ++n)
            EXPECT_FALSE(descriptionOf(w.frm.Picture1(i)).contains(pictureName(game::Face{n}))) << i;
    }

    EXPECT_EQ(nameOf(w.frm.Command1()), "Iniciar juego");
    EXPECT_TRUE(accessible(w.frm.Command1())->state().disabled);
    EXPECT_EQ(nameOf(w.frm.Text1()), "Puntos: 10");
    EXPECT_EQ(nameOf(w.frm.Label1()), QString::fromUtf8("Cuenta atrás: 0"));
    EXPECT_EQ(nameOf(w.frm.Label2()), "Puntos:");
    EXPECT_EQ(nameOf(w.frm.Label3()), "Recibido: iniciado");

    // Every control a screen reader finds has a name of its own.
    for (QWidget* control : w.frm.findChildren<QWidget*>()) {
        if (!accessible(control)->isValid()) continue;
        EXPECT_FALSE(nameOf(control).trimmed().isEmpty()) << control->objectName().toStdString();
    }
}

// The twelve pictures have twelve names, so that a player can tell a pair by ear.
TEST(ScreenReader, EveryPictureHasANameOfItsOwn) {
    QStringList names;
    for (int n = 1; n <= game::kPictures; ++n) names << pictureName(game::Face{n});
    EXPECT_EQ(names.join(","), QString::fromUtf8("sol,pez,gato,manzana,seta,cohete,árbol,casa,flor,rana,muñeco de nieve,estrella"));
    EXPECT_EQ(pictureName(game::Face{}), "");
}

struct Heard {
    QAccessible::Event type;
    QObject* object;
    QString text;
};
std::vector<Heard>* g_heard = nullptr;

void record(QAccessibleEvent* event) {
    if (!g_heard) return;
    QString text;
    if (QAccessibleInterface* iface = event->accessibleInterface(); iface && iface->isValid())
        text = iface->text(event->type() == QAccessible::DescriptionChanged ? QAccessible::Description : QAccessible::Name);
    g_heard->push_back({event->type(), event->object(), text});
}

// The announcements are notifications of the window, each shown as it comes, the focused card's
// new state first. Where Qt's accessibility is on (the test run under an accessibility bus), the
// events that carry them are checked as well.
TEST(ScreenReader, AnnouncesTheTurnAMissAndTheCountdown) {
    const bool events = qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
    if (events) {
        ASSERT_TRUE(QTest::qWaitFor([] { return QAccessible::isActive(); }, 10000)) << "accessibility stayed off";
    }
    std::vector<Heard> heard;
    g_heard = &heard;
    const QAccessible::UpdateHandler previous = QAccessible::installUpdateHandler(record);
    struct Restore {
        QAccessible::UpdateHandler previous;
        ~Restore() {
            QAccessible::installUpdateHandler(previous);
            g_heard = nullptr;
        }
    } restore{previous};

    TestWindow w;
    w.frm.Timer1()->stop();  // the test ticks
    w.frm.load();
    w.showActive();
    auto tick = [&] {
        w.harness.game.tick();
        w.frm.render();
    };
    // The window's announcements since the last look, and Label1's new names.
    auto news = [&] {
        QStringList said;
        for (const Heard& h : heard)
            if (h.object->parent() == w.frm.announcer() && h.type == QAccessible::ObjectShow) said << h.text;
            else if (h.object == w.frm.Label1() && h.type == QAccessible::NameChanged) said << "Label1: " + h.text;
        heard.clear();
        return said;
    };
    auto announced = [&] { return w.frm.announcer()->last(); };

    // The focus waits on the first card, which the start locks and the turn unlocks.
    w.frm.Command1()->click();
    EXPECT_EQ(announced(), "boca abajo, no se puede girar ahora");
    tick();  // between misses the count falls and nothing is announced
    EXPECT_EQ(announced(), "boca abajo, no se puede girar ahora");
    w.frm.onRead("iniciado");
    EXPECT_EQ(announced(), "boca abajo, se puede girar. Es tu turno");
    news();

    w.frm.Command2(0)->click();
    w.frm.Command2(1)->click();  // the deal is random: pair or miss, turn until a miss
    for (int slot = 2; slot < game::kSlots && w.form().Cuenta != 3; ++slot)
        if (w.form().Command2[slot].Visible) w.frm.Command2(slot)->click();
    ASSERT_EQ(w.form().Cuenta, 3);
    EXPECT_TRUE(announced().endsWith(QString::fromUtf8("Fallo. Cuenta atrás: 3"))) << announced().toStdString();
    const QStringList miss = news();
    QTest::qWait(600);  // the count's first step, late enough after the miss to be told
    tick();
    EXPECT_EQ(announced(), QString::fromUtf8("Cuenta atrás: 2"));
    QTest::qWait(600);
    tick();
    EXPECT_EQ(announced(), QString::fromUtf8("Cuenta atrás: 2"));  // one step of the count per miss
    tick();
    EXPECT_TRUE(announced().endsWith("Cartas boca abajo. Turno del otro jugador")) << announced().toStdString();
    const QStringList countdown = news();
    tick();
    w.frm.onRead("Continua");
    EXPECT_TRUE(announced().endsWith("Es tu turno")) << announced().toStdString();
    const QStringList turn = news();

    if (!events) return;
    EXPECT_EQ(miss.filter(QString::fromUtf8("Fallo. Cuenta atrás: 3")).size(), 1) << miss.join(" | ").toStdString();
    ASSERT_EQ(countdown.size(), 5) << countdown.join(" | ").toStdString();
    EXPECT_EQ(countdown.mid(0, 4), (QStringList{QString::fromUtf8("Label1: Cuenta atrás: 2"), QString::fromUtf8("Cuenta atrás: 2"),
                                                QString::fromUtf8("Label1: Cuenta atrás: 1"),
                                                QString::fromUtf8("Label1: Cuenta atrás: 0")}))
        << countdown.join(" | ").toStdString();
    EXPECT_TRUE(countdown[4].endsWith("Cartas boca abajo. Turno del otro jugador")) << countdown[4].toStdString();
    ASSERT_EQ(turn.size(), 2) << turn.join(" | ").toStdString();
    EXPECT_EQ(turn[0], QString::fromUtf8("Label1: Cuenta atrás: -1"));
    EXPECT_TRUE(turn[1].endsWith("Es tu turno")) << turn[1].toStdString();
}

struct CountCase {
    const char* name;
    int waits[3];  // milliseconds before each of the three ticks after the miss
    const char* told;  // the news after the miss's, apart by " | "
};

// The timer runs free, so the count's first step comes anywhere in the second after the miss:
// of its steps, one at most is told, none within half a second of the news before it; the
// hand-over always.
TEST(ScreenReader, TellsOneStepOfTheCountPerMissNoneHardOnTheNewsBefore) {
    const CountCase cases[] = {
        {"first step at once", {0, 600, 0}, "Cuenta atrás: 1 | Cartas boca abajo. Turno del otro jugador"},
        {"first step late", {600, 600, 0}, "Cuenta atrás: 2 | Cartas boca abajo. Turno del otro jugador"},
        {"all at once", {0, 0, 0}, "Cartas boca abajo. Turno del otro jugador"},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestWindow w;
        w.frm.Timer1()->stop();  // the test ticks
        w.harness.startMyTurn();  // slots 0 and 1 hold different pictures
        w.frm.render();
        w.frm.Command2(0)->click();
        w.frm.Command2(1)->click();
        ASSERT_TRUE(w.frm.announcer()->last().endsWith(QString::fromUtf8("Fallo. Cuenta atrás: 3")));
        QStringList told;
        for (int wait : c.waits) {
            const QString before = w.frm.announcer()->last();
            QTest::qWait(wait);
            w.harness.game.tick();
            w.frm.render();
            if (w.frm.announcer()->last() != before) told << w.frm.announcer()->last();
        }
        EXPECT_EQ(told.join(" | "), QString::fromUtf8(c.told));
        EXPECT_EQ(w.form().Cuenta, 0);  // the game counted every step
    }
}

// Two games on one screen share one title: each piece of news says whose it is.
TEST(ScreenReader, NamesItsGameInEveryPieceOfNewsWhenTold) {
    TestWindow w(game::Variant::Zelpo);
    w.frm.Timer1()->stop();
    w.frm.nameNewsAfter("Zelpo");
    w.frm.load();
    w.showActive();
    w.key(Qt::Key_Up);
    EXPECT_EQ(w.frm.announcer()->last(), "Zelpo: No hay más cartas arriba");
    w.frm.Command1()->click();
    w.frm.onRead("iniciado");
    EXPECT_EQ(w.frm.announcer()->last(), "Zelpo: boca abajo, se puede girar. Es tu turno");
    EXPECT_EQ(w.frm.windowTitle(), QString(39, QLatin1Char(' ')) + "DUPLINCA");
}

// A pair hides the focused back and Qt passes the focus on before the board is drawn: the
// matched card is still the one heard, and the next card takes the keyboard.
TEST(ScreenReader, AnnouncesAPairTurnedFromTheKeyboard) {
    TestWindow w;
    w.harness.startMyTurn();  // slots 0 and 12 hold the sun
    w.frm.render();
    w.showActive();
    w.frm.Command2(0)->setFocus();
    w.key(Qt::Key_Space);
    EXPECT_EQ(w.frm.announcer()->last(), "sol, boca arriba");
    w.frm.Command2(12)->setFocus();
    w.key(Qt::Key_Space);
    EXPECT_EQ(w.frm.announcer()->last(), "sol, emparejada");
    EXPECT_EQ(w.focusName(), "Command2(13)");
}

}  // namespace
}  // namespace window
