// SPDX-License-Identifier: GPL-3.0-or-later
// The board state as the widgets show it, and a screenshot of a game in play.
#include <QDir>
#include <algorithm>
#include <QLabel>
#include <QLineEdit>
#include <random>

#include "game/random.h"
#include "support.h"

namespace window {
namespace {

TEST(Render, TheBoardStateShowsOnTheWidgets) {
    TestWindow w;
    w.harness.startMyTurn();  // slot i holds picture (i mod 12) + 1
    w.harness.game.clickCard(0);
    w.harness.game.clickCard(12);  // a pair: 10 points
    w.harness.game.clickCard(4);   // picture 5, the short one
    w.harness.game.clickCard(11);  // picture 12: a miss, the countdown shows 3
    // Bytes off the line that look like markup and are not UTF-8.
    w.form().Label3.Caption = "<b>Continua</b>\xe9\xff";
    w.frm.render();
    w.showActive();

    const game::Form& f = w.form();
    for (int i = 0; i < game::kSlots; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(w.frm.Picture1(i)->face(), &w.images.ListImages(f.Picture1[i].Picture.number));
        EXPECT_EQ(w.frm.Picture1(i)->isEnabled(), f.Picture1[i].Enabled);
        EXPECT_EQ(w.frm.Command2(i)->isHidden(), !f.Command2[i].Visible);
        EXPECT_EQ(w.frm.Command2(i)->isEnabledTo(w.frm.Picture1(i)), f.Command2[i].Enabled);
    }
    EXPECT_FALSE(w.frm.Picture1(0)->isEnabled());
    EXPECT_TRUE(w.frm.Command2(11)->isHidden());
    EXPECT_EQ(w.frm.Picture2()->face(), &w.images.ListImages(12));
    EXPECT_TRUE(w.frm.Picture2()->isHidden());
    EXPECT_FALSE(w.frm.Command1()->isEnabled());
    EXPECT_EQ(w.frm.Text1()->text(), "10");
    EXPECT_EQ(w.frm.Label1()->text(), "3");
    EXPECT_TRUE(w.frm.Label1()->isVisibleTo(&w.frm));
    EXPECT_EQ(w.frm.Label3()->text(), QString::fromUtf8("<b>Continua</b>\u00e9\u00ff"));

    // A back hides its face whole: two face-down slots with different faces look the same.
    EXPECT_TRUE(w.frm.Picture1(2)->grab().toImage() == w.frm.Picture1(3)->grab().toImage());

    // A face is drawn unscaled from the inside's top-left corner. Picture 5 is 49 high, so the
    // face area's own background shows in the 4 rows under it; picture 12 is cut at the inside.
    const QRect inside(2, 2, 53, 53);
    for (const auto& [slot, number] : {std::pair{4, 5}, std::pair{11, 12}}) {
        SCOPED_TRACE(slot);
        const QImage shown = w.frm.Picture1(slot)->grab().toImage();
        const QImage picture = w.images.ListImages(number).toImage();
        const QColor background = w.frm.Picture1(slot)->palette().color(w.frm.Picture1(slot)->backgroundRole());
        int wrong = 0;
        for (int y = 0; y < inside.height(); ++y)
            for (int x = 0; x < inside.width(); ++x) {
                const QColor want = y < picture.height() ? picture.pixelColor(x, y) : background;
                wrong += shown.pixelColor(inside.x() + x, inside.y() + y).rgb() != want.rgb();
            }
        EXPECT_EQ(wrong, 0);

        // The frame around the inside is drawn as on an empty face area.
        FaceArea empty;
        empty.resize(w.frm.Picture1(slot)->size());
        const QImage frame = empty.grab().toImage();
        for (const QPoint& p : {QPoint(55, 30), QPoint(30, 56), QPoint(56, 56)})
            EXPECT_EQ(shown.pixelColor(p), frame.pixelColor(p)) << p.x() << "," << p.y();
    }
}

void save(QWidget& widget, const QString& name) {
    const QString dir = QStringLiteral(DUPLINCA_ARTIFACTS_DIR);
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString path = dir + "/" + name;
    ASSERT_TRUE(widget.grab().save(path)) << path.toStdString();
    std::cout << "screenshot: " << path.toStdString() << '\n';
}

// What the window shows in a slot's place, cut from a picture of the whole window.
QImage slotIn(const QImage& shot, const TestWindow& w, int slot) { return shot.copy(w.frm.Picture1(slot)->geometry()); }

// A board dealt at random with two pairs found and a miss counting down, saved for a person to
// look at, and the same board with every face up, the twelve pictures side by side. What the
// pictures must show: a face in the place of each card turned up and a back everywhere else;
// the two cards of a pair alike, and the twelve pictures all different.
TEST(Screenshot, ADealtBoardWithAFewFacesUp) {
    TestWindow w;
    std::mt19937 engine(20240);
    for (int k = 0; k < 4000; ++k) w.harness.random.values.push_back(game::unitFloat(engine()));
    w.frm.load();
    w.harness.game.clickStart();
    w.form().Label3.Caption = "iniciado";
    for (auto& back : w.form().Command2) back.Enabled = true;

    auto slotsOf = [&](int number) {
        std::vector<int> found;
        for (int i = 0; i < game::kSlots; ++i)
            if (w.form().Picture1[i].Picture.number == number) found.push_back(i);
        return found;
    };
    for (int number : {3, 10}) {  // two pairs found
        const std::vector<int> pair = slotsOf(number);
        ASSERT_EQ(pair.size(), 2u);
        w.harness.game.clickCard(pair[0]);
        w.harness.game.clickCard(pair[1]);
    }
    const std::vector<int> miss = {slotsOf(1)[0], slotsOf(11)[0]};  // then a miss, counting down
    w.harness.game.clickCard(miss[0]);
    w.harness.game.clickCard(miss[1]);
    w.harness.game.tick();
    w.frm.render();
    w.showActive();
    // The keyboard focus would light one card: every card is to look as its state says.
    if (QWidget* focused = w.frm.focusWidget()) focused->clearFocus();
    save(w.frm, "board-in-play.png");

    std::vector<int> up = slotsOf(3);
    for (int slot : slotsOf(10)) up.push_back(slot);
    up.insert(up.end(), miss.begin(), miss.end());
    const QImage inPlay = w.frm.grab().toImage();
    const auto isUp = [&](int i) { return std::find(up.begin(), up.end(), i) != up.end(); };
    int aBack = 0;
    while (isUp(aBack)) ++aBack;
    for (int i = 0; i < game::kSlots; ++i)
        EXPECT_EQ(slotIn(inPlay, w, i) == slotIn(inPlay, w, aBack), !isUp(i)) << "slot " << i;
    for (int number : {3, 10})
        EXPECT_EQ(slotIn(inPlay, w, slotsOf(number)[0]), slotIn(inPlay, w, slotsOf(number)[1])) << number;
    EXPECT_NE(slotIn(inPlay, w, miss[0]), slotIn(inPlay, w, miss[1]));

    for (int i = 0; i < game::kSlots; ++i) w.form().Command2[i].Visible = false;
    w.frm.render();
    save(w.frm, "board-all-faces.png");
    const QImage allFaces = w.frm.grab().toImage();
    for (int a = 0; a < game::kSlots; ++a)
        for (int b = a + 1; b < game::kSlots; ++b) {
            const int numberA = w.form().Picture1[a].Picture.number, numberB = w.form().Picture1[b].Picture.number;
            EXPECT_EQ(slotIn(allFaces, w, a) == slotIn(allFaces, w, b), numberA == numberB) << a << " and " << b;
        }
}

}  // namespace
}  // namespace window
