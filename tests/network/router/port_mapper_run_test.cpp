// SPDX-License-Identifier: GPL-3.0-or-later
// The port mapper's runs, in the tests' own network, which has no gateway: each start asks again
// and hears at once that there is no router to ask; a run released before its answer says nothing.
#include <QCoreApplication>
#include <QStringList>
#include <chrono>
#include <thread>

#include "loopback.h"
#include "network/router/port_mapper.h"

namespace network::router {
namespace {

TEST(PortMapperRuns, EachStartAsksAgainAndAReleasedRunSaysNothing) {
    if (!inPrivateNetwork()) GTEST_SKIP() << "asks this network's router: only in a network of the test's own";
    PortMapper mapper;
    QStringList said;
    QObject::connect(&mapper, &PortMapper::mapped, [&](const MappedPort&) { said << QStringLiteral("mapped"); });
    QObject::connect(&mapper, &PortMapper::unavailable, [&](const Unmapped& why) {
        said << (why.troubles == std::vector<Trouble>{{Trouble::Why::NoGateway}} ? QStringLiteral("no gateway")
                                                                                  : QStringLiteral("another reason"));
    });
    mapper.start(5600);
    ASSERT_TRUE(eventually([&] { return said.size() == 1; }));
    EXPECT_EQ(said[0], QStringLiteral("no gateway")) << said[0].toStdString();

    // Stopped, then asked again, as the dialog does for each wait: a stopped mapper once never asked.
    mapper.stop();
    mapper.start(5601);
    ASSERT_TRUE(eventually([&] { return said.size() == 2; })) << "a start after a stop did not ask";

    // Released before its answer is delivered, answered or not yet asked: the page waits
    // elsewhere and never hears it.
    for (const auto answering : {std::chrono::milliseconds(0), std::chrono::milliseconds(300)}) {
        mapper.start(5602);
        std::this_thread::sleep_for(answering);  // no events handled: an answer stays queued
        mapper.release();
        mapper.stop();
        QCoreApplication::processEvents();
        EXPECT_EQ(said.size(), 2) << answering.count() << " ms: " << said.join(u'|').toStdString();
    }
}

}  // namespace
}  // namespace network::router
