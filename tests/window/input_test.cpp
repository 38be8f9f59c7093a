// SPDX-License-Identifier: GPL-3.0-or-later
// What a player reaches with the keyboard and the mouse.
#include <QLabel>
#include <QSignalSpy>

#include "support.h"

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
