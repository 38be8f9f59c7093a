// SPDX-License-Identifier: GPL-3.0-or-later
// What a screen reader finds through Qt's accessibility: names, states and announcements.
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include "support.h"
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
        for (QWidget* control : {static_cast<QWidget*>(w.frm.Picture1(c.slot)), static_cast<QWidget*>(w.frm.Command2(c.slot))}) {
            EXPECT_EQ(nameOf(control), QStringLiteral("Carta %1").arg(c.slot + 1));
            EXPECT_EQ(descriptionOf(control), QString::fromUtf8(c.said));
        }
    }
    EXPECT_EQ(accessible(w.frm.Picture1(4))->role(), QAccessible::Graphic);
    EXPECT_EQ(accessible(w.frm.Command2(6))->role(), QAccessible::Button);
    // Whether it can be turned now is the back's own state as well.
    EXPECT_FALSE(accessible(w.frm.Command2(6))->state().disabled);
    EXPECT_TRUE(accessible(w.frm.Command2(7))->state().disabled);
    EXPECT_TRUE(accessible(w.frm.Command2(4))->state().invisible);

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

    // Every control has a name of its own.
    for (QWidget* control : w.frm.findChildren<QWidget*>())
        EXPECT_FALSE(nameOf(control).trimmed().isEmpty()) << control->objectName().toStdString();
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
    if (QAccessibleInterface* iface = event->accessibleInterface())
        text = iface->text(event->type() == QAccessible::NameChanged ? QAccessible::Name : QAccessible::Description);
    g_heard->push_back({event->type(), event->object(), text});
}

// The announcements are the window's description as it changes. Where Qt's accessibility is on
// (the test run under an accessibility bus), the events that carry them are checked as well.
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
            if (h.object == &w.frm && h.type == QAccessible::DescriptionChanged) said << h.text;
            else if (h.object == w.frm.Label1() && h.type == QAccessible::NameChanged) said << "Label1: " + h.text;
        heard.clear();
        return said;
    };
    auto announced = [&] { return descriptionOf(&w.frm); };

    w.frm.Command1()->click();
    tick();  // between misses the count falls and nothing is announced
    EXPECT_EQ(announced(), "");
    w.frm.onRead("iniciado");
    EXPECT_EQ(announced(), "Es tu turno");
    news();

    w.frm.Command2(0)->click();
    w.frm.Command2(1)->click();  // the deal is random: pair or miss, turn until a miss
    for (int slot = 2; slot < game::kSlots && w.form().Cuenta != 3; ++slot)
        if (w.form().Command2[slot].Visible) w.frm.Command2(slot)->click();
    ASSERT_EQ(w.form().Cuenta, 3);
    EXPECT_EQ(announced(), QString::fromUtf8("Fallo. Cuenta atrás: 3"));
    const QStringList miss = news();
    tick();
    EXPECT_EQ(announced(), QString::fromUtf8("Cuenta atrás: 2"));
    tick();
    tick();
    EXPECT_EQ(announced(), "Cartas boca abajo. Turno del otro jugador");
    const QStringList countdown = news();
    tick();
    w.frm.onRead("Continua");
    EXPECT_EQ(announced(), "Es tu turno");
    const QStringList turn = news();

    if (!events) return;
    EXPECT_TRUE(miss.contains(QString::fromUtf8("Fallo. Cuenta atrás: 3"))) << miss.join(" | ").toStdString();
    EXPECT_EQ(countdown, (QStringList{QString::fromUtf8("Label1: Cuenta atrás: 2"), QString::fromUtf8("Cuenta atrás: 2"),
                                      QString::fromUtf8("Label1: Cuenta atrás: 1"), QString::fromUtf8("Cuenta atrás: 1"),
                                      QString::fromUtf8("Label1: Cuenta atrás: 0"),
                                      "Cartas boca abajo. Turno del otro jugador"}))
        << countdown.join(" | ").toStdString();
    EXPECT_EQ(turn, (QStringList{QString::fromUtf8("Label1: Cuenta atrás: -1"), "Es tu turno"})) << turn.join(" | ").toStdString();
}

}  // namespace
}  // namespace window
