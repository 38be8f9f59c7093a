// SPDX-License-Identifier: GPL-3.0-or-later
// The waiting side's course through ICE as whatever shows it is told it: what answers given
// one after another come to while a search is on, and a gathering that cannot start. On the
// loopback, with no server at all; no search is let run to its end.
#include "network/launcher/ice_way/course.h"

#include <QStringList>

#include "loopback.h"
#include "network/launcher/texts/texts.h"

namespace network::launcher {
namespace {

// Each step the course shows, in its order.
struct Shown final : IceWaitView {
    QStringList steps;
    std::string word;
    std::string all() const { return steps.join(" | ").toStdString(); }

    void gathering() override { steps << "gathering"; }
    void problems(const QString& text) override { steps << "problems: " + text; }
    void offer(const std::string& offered) override {
        word = offered;
        steps << "offer";
    }
    void tell(const QString& text) override { steps << "tell: " + text; }
    void searching(const QString& text) override { steps << "searching: " + text; }
    void failed(const QString& text, bool again) override { steps << (again ? "again: " : "over: ") + text; }
};

QString refused(ice::Refusal why) {
    return "tell: " + QString::fromStdString(ice::refusalText(why, ice::Side::Joining));
}

// One search at a time: an answer while it is on is told that it is, and a paste that is no
// answer is told why first, whatever is going on.
TEST(IceWaitCourse, AnswersWhileTheSearchIsOnAreToldSoAndStartNoOther) {
    peer::Waiter waiter;
    Shown shown;
    int codesAsked = 0;
    IceWaitCourse course({{}, std::nullopt, "127.0.0.1"}, waiter, shown, [&] { ++codesAsked; });
    course.start();
    ASSERT_TRUE(eventually([&] { return !shown.word.empty(); })) << shown.all();
    EXPECT_EQ(shown.steps, (QStringList{"gathering", "problems: ", "offer"}));
    EXPECT_EQ(codesAsked, 0) << "a code, though no server outside answered";
    shown.steps.clear();

    const std::string answer = "ice1,j,Ab+/,abcdefghijklmnopqrstuv,h-1-1-127.0.0.1-9";
    for (const std::string& pasted : {std::string("hola"), shown.word, "Aquí la tienes: " + answer + ".", answer,
                                      std::string("hola")})
        course.answer(pasted);
    EXPECT_EQ(shown.steps, (QStringList{refused(ice::Refusal::Missing), refused(ice::Refusal::OtherSide),
                                        "searching: " + searchingPathText(), "tell: " + alreadySearchingText(),
                                        refused(ice::Refusal::Missing)}));
    EXPECT_FALSE(course.spent());
}

// Gathering that cannot start is told once, and the course is over: no word, no new gathering,
// and an answer given after it comes to nothing.
TEST(IceWaitCourse, AGatheringThatCannotStartIsToldOnceAndNotBegunAgain) {
    peer::Waiter waiter;
    Shown shown;
    IceWaitCourse course({{}, std::nullopt, "192.0.2.1"}, waiter, shown, [] {});  // not this machine's
    course.start();
    ASSERT_TRUE(eventually([&] { return shown.steps.size() > 1; })) << shown.all();
    QTest::qWait(100);  // anything more told
    ASSERT_EQ(shown.steps.size(), 2) << shown.all();
    EXPECT_EQ(shown.steps[0], "gathering");
    EXPECT_TRUE(shown.steps[1].startsWith("over: ")) << shown.all();
    course.answer("ice1,j,Ab+/,abcdefghijklmnopqrstuv,h-1-1-127.0.0.1-9");
    EXPECT_EQ(shown.steps.size(), 2) << "an answer taken with no word to answer";
}

}  // namespace
}  // namespace network::launcher
