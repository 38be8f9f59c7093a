// SPDX-License-Identifier: GPL-3.0-or-later
// What a player reaches with the keyboard and the mouse.
#include <QLabel>
#include <QSignalSpy>
#include <QTimer>

#include "support.h"
#include "window/accessible.h"

namespace window {
namespace {

QStringList named(const char* name, std::initializer_list<int> skipped = {}) {
    QStringList names;
    for (int i = 0; i < game::kSlots; ++i)
        if (std::find(skipped.begin(), skipped.end(), i) == skipped.end())
            names << QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(i);
    return names;
}

// Tab from the focused control until the focus comes back to it.
QStringList tabWalk(TestWindow& w) {
    const QString start = w.focusName();
    QStringList seen{start};
    for (int step = 0; step < 80; ++step) {
        w.key(Qt::Key_Tab);
        if (w.focusName() == start) return seen;
        seen << w.focusName();
    }
    ADD_FAILURE() << "Tab never came back to " << start.toStdString();
    return seen;
}

TEST(Keyboard, TabGoesFaceAreasStartButtonBacksAndPassesOverWhatCannotTakeTheFocus) {
    TestWindow w;
    w.frm.load();
    w.showActive();
    ASSERT_EQ(w.focusName(), "Picture1(0)");
    EXPECT_EQ(tabWalk(w), named("Picture1") + QStringList{"Command1"} + named("Command2"));

    // A board in play: slots 2 and 14 matched, slot 5 face up, and the back of slot 7 locked.
    w.harness.startMyTurn();
    w.harness.game.clickCard(2);
    w.harness.game.clickCard(14);
    w.harness.game.clickCard(5);
    w.form().Command2[7].Enabled = false;
    // A back shown inside a matched slot: only its disabled face area keeps the focus off it.
    w.form().Command2[14] = {.Visible = true, .Enabled = true};
    w.frm.render();
    EXPECT_EQ(tabWalk(w), named("Picture1", {2, 14}) + named("Command2", {2, 5, 7, 14}));

    w.key(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(w.focusName(), "Command2(23)");
}

int focusedSlot(TestWindow& w) {
    const QString name = w.focusName();
    for (int i = 0; i < game::kSlots; ++i)
        if (name == QStringLiteral("Picture1(%1)").arg(i) || name == QStringLiteral("Command2(%1)").arg(i)) return i;
    return -1;
}

// Arrow keys toward a slot's back, as a player would press them watching where the focus goes:
// along the column to the slot's row, then along the row.
void arrowTo(TestWindow& w, int slot) {
    const QString back = QStringLiteral("Command2(%1)").arg(slot);
    for (int step = 0; step < 12 && w.focusName() != back; ++step) {
        const int at = focusedSlot(w);
        ASSERT_GE(at, 0) << "the focus left the board: " << w.focusName().toStdString();
        if (at / 6 != slot / 6)
            w.key(at / 6 < slot / 6 ? Qt::Key_Down : Qt::Key_Up);
        else
            w.key(at % 6 < slot % 6 ? Qt::Key_Right : Qt::Key_Left);
    }
    ASSERT_EQ(w.focusName(), back) << "arrows never reached it";
}

TEST(Keyboard, APlayerReachesAndTurnsEveryCardWithArrowsAndSpaceAlone) {
    TestWindow w(game::Variant::Zelpo);  // its backs are locked until the turn comes
    w.frm.load();
    w.showActive();
    ASSERT_EQ(w.focusName(), "Picture1(0)");
    w.harness.startMyTurn();
    w.frm.render();
    EXPECT_EQ(w.focusName(), "Command2(0)");  // the turn has come to the card the focus is on
    // Pairs in slot order: each pair lies two rows apart, so the arrows pass over matched slots.
    for (int slot = 0; slot < 12; ++slot) {
        SCOPED_TRACE(slot);
        for (int card : {slot, game::partner(slot)}) {
            arrowTo(w, card);
            w.key(Qt::Key_Space);
            // The winning click ends the game before it turns its card.
            if (w.harness.ending.boxes.empty()) {
                ASSERT_FALSE(w.form().Command2[card].Visible);
            }
        }
        EXPECT_FALSE(w.form().Picture1[slot].Enabled);
        EXPECT_EQ(w.form().Marcador, 10 * (slot + 1));
        if (slot < 11) {
            EXPECT_GE(focusedSlot(w), 0) << "a matched card lost the focus off the board";
        }
    }
    EXPECT_EQ(w.harness.ending.boxes.size(), 1u);  // the twelfth pair won
}

TEST(Keyboard, ArrowsHomeAndEndWalkTheGridByRowAndColumn) {
    TestWindow w;
    w.harness.startMyTurn();
    w.harness.game.clickCard(4);
    w.harness.game.clickCard(16);  // slots 4 and 16 matched
    w.harness.game.clickCard(9);   // slot 9 face up
    w.form().Command2[11].Enabled = false;
    w.frm.render();
    w.frm.Timer1()->stop();  // no countdown while the keys are judged
    w.showActive();
    const game::Form before = w.form();

    struct Press {
        Qt::Key key;
        const char* lands;
        const char* said = nullptr;  // where the key cannot move
    };
    // From Picture1(0), where the window starts.
    const Press walk[] = {
        {Qt::Key_Up, "Picture1(0)", "No hay más cartas arriba"},
        {Qt::Key_Left, "Picture1(0)", "Es la primera carta en juego"},
        {Qt::Key_Right, "Command2(1)"}, {Qt::Key_Down, "Command2(7)"},   {Qt::Key_Right, "Command2(8)"},
        {Qt::Key_Right, "Picture1(9)"},  // face up: its face area
        {Qt::Key_Up, "Command2(3)"},     {Qt::Key_Right, "Command2(5)"},  // past the matched slot 4
        {Qt::Key_Right, "Command2(6)"},  // past the row's end, on to the next row
        {Qt::Key_Left, "Command2(5)"},
        {Qt::Key_Down, "Picture1(11)"},   // locked back: its face area
        {Qt::Key_Down, "Command2(17)"},  {Qt::Key_Left, "Command2(15)"},  // past slot 16
        {Qt::Key_Home, "Command2(12)"},  {Qt::Key_Home, "Command2(12)", "Es la primera carta de la fila"},
        {Qt::Key_End, "Command2(17)"},   {Qt::Key_Down, "Command2(23)"},
        {Qt::Key_Right, "Command2(23)", "Es la última carta en juego"},
        {Qt::Key_Down, "Command2(23)", "No hay más cartas abajo"},
        {Qt::Key_End, "Command2(23)", "Es la última carta de la fila"},
        {Qt::Key_Up, "Command2(17)"},     {Qt::Key_Up, "Picture1(11)"},    {Qt::Key_Up, "Command2(5)"},
        {Qt::Key_Left, "Command2(3)"},
    };
    for (const Press& press : walk) {
        const QString before = w.frm.announcer()->last();
        w.key(press.key);
        const std::string key = QKeySequence(press.key).toString().toStdString();
        ASSERT_EQ(w.focusName(), press.lands) << "after " << key;
        // A key that moves is heard through the focus; one that cannot says why.
        EXPECT_EQ(w.frm.announcer()->last(), press.said ? QString::fromUtf8(press.said) : before) << "after " << key;
    }
    EXPECT_EQ(w.form(), before);  // moving the focus is no move of the game

    // Enter turns the focused card too; Space or Enter on a face area with no back to click turns
    // nothing, and the keyboard stays on the turned card.
    w.key(Qt::Key_Return);
    EXPECT_FALSE(w.form().Command2[3].Visible);  // a miss beside slot 9: the board locks
    EXPECT_EQ(w.focusName(), "Picture1(3)");
    const game::Form locked = w.form();
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Enter, Qt::Key_Right}) w.key(key);
    EXPECT_EQ(w.focusName(), "Picture1(5)");  // slot 4 is matched
    EXPECT_EQ(w.form(), locked);

    // When the turn comes back, the back under the focus takes it; Tab walks its own order on.
    for (int tick = 0; tick < 3; ++tick) w.harness.game.tick();
    w.frm.render();
    EXPECT_EQ(w.focusName(), "Picture1(5)");
    w.frm.onRead("Continua");
    EXPECT_EQ(w.focusName(), "Command2(5)");
    w.key(Qt::Key_Tab);
    EXPECT_EQ(w.focusName(), "Command2(6)");
}

// A card whose row and column hold only matched cards: every arrow still leaves it for a card
// in play, with the keys a player has, and Home and End, with nowhere to go in the row, say so.
TEST(Keyboard, ArrowsLeaveACardWhoseRowAndColumnHoldOnlyMatchedCards) {
    TestWindow w;
    w.harness.startMyTurn();
    for (int slot = 0; slot < game::kSlots; ++slot) {
        if (slot != 8 && (slot / 6 == 1 || slot % 6 == 2)) w.form().Picture1[slot].Enabled = false;  // matched
        if (!w.form().Picture1[slot].Enabled) w.form().Command2[slot] = {.Visible = false, .Enabled = false};
    }
    w.frm.render();
    w.frm.Timer1()->stop();
    w.showActive();
    const struct {
        Qt::Key key;
        const char* lands;
        const char* said;
    } presses[] = {
        {Qt::Key_Left, "Command2(5)", nullptr},   // the card before it in reading order
        {Qt::Key_Right, "Command2(12)", nullptr},  // the card after it
        {Qt::Key_Up, "Command2(1)", nullptr},     // the nearest row above, the card nearest its column
        {Qt::Key_Down, "Command2(13)", nullptr},  // below, as near to the left as to the right: the left
        {Qt::Key_Home, "Command2(8)", "Es la primera carta de la fila"},
        {Qt::Key_End, "Command2(8)", "Es la última carta de la fila"},
    };
    for (const auto& press : presses) {
        w.frm.Command2(8)->setFocus();
        w.key(press.key);
        EXPECT_EQ(w.focusName(), press.lands) << QKeySequence(press.key).toString().toStdString();
        if (press.said) {
            EXPECT_EQ(w.frm.announcer()->last(), QString::fromUtf8(press.said));
        }
    }
}

TEST(Keyboard, AltIPressesTheStartButtonOnlyWhileItIsEnabled) {
    TestWindow w;
    w.frm.load();
    w.showActive();
    QSignalSpy pressed(w.frm.Command1(), &QPushButton::clicked);

    // The button animates the press and clicks about 100 ms after the key.
    w.key(Qt::Key_I, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return pressed.count() == 1; }, 5000));
    EXPECT_FALSE(w.form().Command1.Enabled);
    EXPECT_EQ(w.harness.line.sent, std::vector{game::Word::Empezado});

    w.key(Qt::Key_I, Qt::AltModifier);
    QTest::qWait(500);
    EXPECT_EQ(pressed.count(), 1);
}

TEST(Mouse, AClickReachesTheRulesOnlyThroughAnEnabledFaceAreaAndShownBack) {
    TestWindow w;
    w.harness.startMyTurn();
    w.harness.game.clickCard(2);
    w.harness.game.clickCard(14);  // a pair: both face areas are no longer enabled
    w.form().Command2[14] = {.Visible = true, .Enabled = true};
    w.frm.render();
    w.showActive();
    QSignalSpy back14(w.frm.Command2(14), &QPushButton::clicked);
    QSignalSpy back4(w.frm.Command2(4), &QPushButton::clicked);

    const game::Form before = w.form();
    w.clickAt(w.frm.Command2(14));
    EXPECT_EQ(back14.count(), 0);
    EXPECT_EQ(w.form(), before);

    w.clickAt(w.frm.Command2(4));
    EXPECT_EQ(back4.count(), 1);
    EXPECT_FALSE(w.form().Command2[4].Visible);
    EXPECT_EQ(w.form().Picture2.Picture, w.form().Picture1[4].Picture);  // the rules saw slot 4
    EXPECT_TRUE(w.frm.Command2(4)->isHidden());

    // Where the back was, the face area now takes the click, and it means nothing.
    w.clickAt(w.frm.Picture1(4));
    EXPECT_EQ(back4.count(), 1);

    // Space presses a focused back, as the mouse does: slot 6 is turned, a miss beside slot 4.
    w.frm.Command2(6)->setFocus();
    w.key(Qt::Key_Space);
    EXPECT_FALSE(w.form().Command2[6].Visible);
    EXPECT_EQ(w.form().Cuenta, 3);
    EXPECT_TRUE(game::locked(w.form()));
}

TEST(Events, TheStartTicksAndReadsReachTheRulesAndAreDrawn) {
    TestWindow w;
    w.frm.load();
    EXPECT_EQ(w.frm.Label1()->text(), "0");

    w.frm.Command1()->click();
    EXPECT_EQ(w.harness.line.sent, std::vector{game::Word::Empezado});
    EXPECT_FALSE(w.frm.Command2(0)->isEnabledTo(w.frm.Picture1(0)));  // dealt and locked

    w.frm.onRead("iniciado");
    EXPECT_EQ(w.frm.Label3()->text(), "iniciado");
    EXPECT_TRUE(w.frm.Command2(0)->isEnabledTo(w.frm.Picture1(0)));  // this machine plays first

    // Timer1 ticks once a second from creation; between misses the countdown keeps falling.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.frm.Label1()->text() == "-1"; }, 5000));
}

}  // namespace
}  // namespace window
