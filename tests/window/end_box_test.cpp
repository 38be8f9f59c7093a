// SPDX-License-Identifier: GPL-3.0-or-later
// The end-of-game box: modal, one OK, no icon; closed in any way, the game then ends.
#include <QMessageBox>
#include <QTimer>
#include <functional>

#include "support.h"
#include "window/box_ending.h"

namespace window {
namespace {

// Runs endWithBox once for each way of closing the box. That call is expected to return only after
// the box has closed, so the checks are queued beforehand and run from the box's own event loop.
// They and the end callback append to one list, whose order decides the result.
struct CloseWay {
    const char* name;
    std::function<void(QMessageBox*)> close;
    // GoogleTest finds this by argument-dependent lookup and prints the name instead of the
    // struct's raw bytes.
    friend void PrintTo(const CloseWay& way, std::ostream* os) { *os << way.name; }
};

class EndBox : public ::testing::TestWithParam<CloseWay> {};

TEST_P(EndBox, ShowsTheTextUnderTheTitleThenEndsHoweverItIsClosed) {
    QWidget owner;
    owner.show();
    std::vector<std::string> steps;
    BoxEnding ending([&] { steps.push_back("end"); });
    ending.setWindow(&owner);

    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            ADD_FAILURE() << "no modal box";
            return;
        }
        EXPECT_EQ(box->text(), "Perdiste Losser");
        EXPECT_EQ(box->windowTitle(), "Fin de juego");
        EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
        EXPECT_EQ(box->buttons().size(), 1);
        EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
        EXPECT_EQ(box->button(QMessageBox::Ok)->text(), "Aceptar");
        EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
        EXPECT_EQ(box->parentWidget(), &owner);
        // Recorded before closing, so the order holds even if the callback runs during the close.
        steps.push_back("box");
        GetParam().close(box);
    });
    // Should the box not close, this does it rather than hang the test.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            ADD_FAILURE() << "the box stayed open";
            modal->hide();
        }
    });
    guard.start(10000);

    ending.endWithBox("Perdiste Losser", "Fin de juego");
    // Exact match: a missing box, an early end or a second end each gives a different list.
    EXPECT_EQ(steps, (std::vector<std::string>{"box", "end"}));
}

// Escape works because QMessageBox takes a lone button as its escape button. The names become test
// name suffixes, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Window, EndBox,
    ::testing::Values(CloseWay{"OkButton", [](QMessageBox* box) { box->button(QMessageBox::Ok)->click(); }},
                      CloseWay{"Escape", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }},
                      CloseWay{"TitleBarClose", [](QMessageBox* box) { box->close(); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace window
