// SPDX-License-Identifier: GPL-3.0-or-later
// Where the window and its controls stand, and what they show when the window is created.
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSignalSpy>
#include <QTimer>
#include <functional>

#include "support.h"
#include "window/twips.h"

namespace window {
namespace {

struct Placed {
    const char* name;
    QRect pixels;  // in the window's client area; a back's in its face area
};

TEST(Layout, EveryControlStandsWhereItsTwipsPutIt) {
    EXPECT_EQ(pixels(15), 1);
    EXPECT_EQ(pixels(855), 57);
    EXPECT_EQ(pixels(1080), 72);

    TestWindow w;
    w.showActive();
    // Each control's place and size in twips, divided by 15.
    const Placed table[] = {
        {"Picture1(0)", {8, 8, 57, 57}},       // (120, 120) 855 x 855
        {"Picture1(5)", {368, 8, 57, 57}},     // (5520, 120)
        {"Picture1(18)", {8, 224, 57, 57}},    // (120, 3360)
        {"Picture1(23)", {368, 224, 57, 57}},  // (5520, 3360)
        {"Command2(0)", {2, 2, 57, 57}},       // (0, 0) of the inside, 855 x 855
        {"Command2(5)", {2, 2, 57, 57}},
        {"Command2(18)", {2, 2, 57, 57}},
        {"Command2(23)", {2, 2, 57, 57}},
        {"Command1", {8, 304, 153, 41}},       // (120, 4560) 2295 x 615
        {"Label1", {200, 304, 49, 33}},        // (3000, 4560) 735 x 495
        {"Label2", {272, 304, 36, 13}},        // (4080, 4560) 540 x 195
        {"Text1", {336, 304, 65, 19}},         // (5040, 4560) 975 x 285
        {"Label3", {296, 344, 113, 33}},       // (4440, 5160) 1695 x 495
        {"Picture2", {96, 352, 65, 33}},       // (1440, 5280) 975 x 495
    };
    for (const Placed& p : table) {
        SCOPED_TRACE(p.name);
        const auto* control = w.frm.findChild<QWidget*>(QString::fromLatin1(p.name));
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->geometry(), p.pixels);
    }

    // The face area's inside is 53 x 53 behind a 2-pixel frame, and a back shows only there.
    for (int slot : {0, 5, 18, 23}) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(w.frm.Picture1(slot)->contentsRect(), QRect(2, 2, 53, 53));
        EXPECT_EQ(w.frm.Command2(slot)->parentWidget(), w.frm.Picture1(slot));
        EXPECT_EQ(w.frm.Command2(slot)->mask(), QRegion(0, 0, 53, 53));
    }

    // 6585 x 5850 twips at first and at least, centred on the screen when first shown.
    EXPECT_EQ(w.frm.size(), QSize(439, 390));
    EXPECT_EQ(w.frm.minimumSize(), QSize(439, 390));
    EXPECT_EQ(w.frm.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    const QRect screen = w.frm.screen()->availableGeometry();
    EXPECT_LE((w.frm.geometry().center() - screen.center()).manhattanLength(), 1);
}

// Grown, maximised or asked to shrink, the window keeps every control where it was, draws the
// same, and fills the rest with its background; it never becomes smaller than its first size.
TEST(Layout, NothingMovesWhenTheWindowGrowsOrIsMaximisedAndTheBackgroundFillsTheRest) {
    TestWindow w;
    w.frm.Timer1()->stop();  // the countdown stays as drawn
    w.frm.load();
    w.showActive();
    std::vector<std::pair<QWidget*, QRect>> before;
    for (QWidget* control : w.frm.findChildren<QWidget*>()) before.emplace_back(control, control->geometry());
    const QImage first = w.frm.grab().toImage();
    const QColor grey(0xC8, 0xC8, 0xC8);

    const struct {
        const char* name;
        std::function<void()> change;
        QSize size;
    } changes[] = {
        {"grown", [&] { w.frm.resize(800, 600); }, {800, 600}},
        // The screen less the frame that the platform reckons around the window.
        {"maximised", [&] { w.frm.showMaximized(); },
         w.frm.screen()->availableGeometry().size() - (w.frm.frameGeometry().size() - w.frm.size())},
        {"asked to shrink", [&] { w.frm.showNormal(), w.frm.resize(200, 100); }, {439, 390}},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        c.change();
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.frm.size() == c.size; }, 5000)) << w.frm.width() << "x" << w.frm.height();
        for (const auto& [control, place] : before) EXPECT_EQ(control->geometry(), place) << control->objectName().toStdString();
        const QImage now = w.frm.grab().toImage();
        EXPECT_EQ(now.copy(0, 0, 439, 390), first);
        for (const QPoint corner : {QPoint(c.size.width() - 1, c.size.height() - 1), QPoint(c.size.width() - 1, 0),
                                    QPoint(0, c.size.height() - 1)})
            EXPECT_EQ(now.pixelColor(corner), grey) << corner.x() << "," << corner.y();
    }
}

TEST(Layout, AWindowPlacedBeforeItsFirstShowStaysThere) {
    TestWindow w;
    w.frm.move(12, 34);
    w.showActive();
    EXPECT_EQ(w.frm.pos(), QPoint(12, 34));
}

class Creation : public ::testing::TestWithParam<game::Variant> {};

TEST_P(Creation, ControlsStartWithTheirTextsFontsAndStates) {
    TestWindow w(GetParam());
    const QString title = w.frm.windowTitle();
    EXPECT_EQ(title, QString(39, QLatin1Char(' ')) + "DUPLINCA");
    EXPECT_EQ(title.size(), 47);

    EXPECT_EQ(w.frm.Command1()->text(), "&Iniciar juego");
    EXPECT_TRUE(w.frm.Command1()->isEnabled());
    EXPECT_EQ(w.frm.Label2()->text(), "Puntos:");
    EXPECT_EQ(w.frm.Text1()->text(), "00");
    EXPECT_FALSE(w.frm.Text1()->isEnabled());  // so neither focus nor typing reaches it
    EXPECT_TRUE(w.frm.Text1()->isReadOnly());
    EXPECT_EQ(w.frm.Label3()->text(), "");
    EXPECT_EQ(w.frm.Label3()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(w.frm.Picture2()->isHidden());
    EXPECT_EQ(w.frm.Label1()->isHidden(), GetParam() == game::Variant::Zelpo);
    for (int i = 0; i < game::kSlots; ++i) EXPECT_EQ(w.frm.Command2(i)->text(), "") << i;

    const QFontInfo countdown(w.frm.Label1()->font());
    EXPECT_TRUE(countdown.family() == "Arial" || countdown.family() == "Liberation Sans") << countdown.family().toStdString();
    EXPECT_TRUE(countdown.bold());
    EXPECT_DOUBLE_EQ(w.frm.Label1()->font().pointSizeF(), 14.25);

    EXPECT_TRUE(w.frm.Timer1()->isActive());
    EXPECT_EQ(w.frm.Timer1()->interval(), 1000);
    EXPECT_EQ(w.frm.Timer1()->timerType(), Qt::PreciseTimer);


    // The background between the controls is the window's own grey.
    EXPECT_EQ(w.frm.grab().toImage().pixelColor(3, 3), QColor(0xC8, 0xC8, 0xC8));

    w.frm.load();
    EXPECT_EQ(w.frm.Label1()->text(), "0");
}

INSTANTIATE_TEST_SUITE_P(Window, Creation, ::testing::Values(game::Variant::Duplinca, game::Variant::Zelpo),
                         [](const auto& info) { return info.param == game::Variant::Duplinca ? "Duplinca" : "Zelpo"; });

struct CloseWay {
    const char* name;
    std::function<void(TestWindow&)> close;
};
// Listed by its name, not its bytes.
void PrintTo(const CloseWay& way, std::ostream* out) { *out << way.name; }

class Closing : public ::testing::TestWithParam<CloseWay> {};

// The keys close the window exactly as the title bar's close does.
TEST_P(Closing, EndsWithNoBoxAndNothingSent) {
    TestWindow w;
    w.frm.load();
    w.showActive();
    QSignalSpy closed(&w.frm, &FrmDuplinca::closed);
    GetParam().close(w);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(w.frm.isVisible());
    EXPECT_FALSE(w.frm.Timer1()->isActive());  // no tick runs the rules after the close
    EXPECT_TRUE(w.harness.ending.boxes.empty());
    EXPECT_TRUE(w.harness.line.sent.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Window, Closing,
    ::testing::Values(CloseWay{"TitleBarClose", [](TestWindow& w) { EXPECT_TRUE(w.frm.close()); }},
                      CloseWay{"CtrlQ", [](TestWindow& w) { w.key(Qt::Key_Q, Qt::ControlModifier); }},
                      CloseWay{"CtrlW", [](TestWindow& w) { w.key(Qt::Key_W, Qt::ControlModifier); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace window
