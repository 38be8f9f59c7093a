// SPDX-License-Identifier: GPL-3.0-or-later
// The way through routers that forward nothing, as the launcher sets it up and words it.
#include "network/launcher/ice_way/ice_way.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "network/ice/servers.h"

// Failures show texts as texts.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace network::launcher {
namespace {

// Which servers the way through routers asks: the player's, or the public ones; none at all on
// one address (where nobody outside is asked) or in a raw game; a relay only with its password.
TEST(IceServers, AreThePlayersOrThePublicOnesAndNoneOnOneAddress) {
    const auto parsed = [](std::vector<std::string> args) { return *parse(args).options; };
    EXPECT_EQ(iceServers(parsed({"--create"})).servers->stun, ice::defaultStunServers());
    const IceSetup given = iceServers(parsed({"--create", "--stun", "198.51.100.3", "--stun", "[2001:db8::3]:3479"}));
    EXPECT_EQ(given.servers->stun, (std::vector<ice::Server>{{"198.51.100.3", 3478}, {"2001:db8::3", 3479}}));
    EXPECT_FALSE(iceServers(parsed({"--create", "--address", "192.0.2.1"})).servers);
    EXPECT_FALSE(iceServers(parsed({"--create", "--raw"})).servers);
    EXPECT_FALSE(iceServers(parsed({"--join", "mesa"})).servers);  // no word: TCP only
    ::unsetenv("DUPLINCA_RED_TURN_PASSWORD");
    ::unsetenv("DUPLINCA_RED_TURN_PASSWORD_FILE");
    const IceSetup unlocked = iceServers(parsed({"--create", "--turn", "ana@198.51.100.3"}));
    EXPECT_FALSE(unlocked.servers);
    EXPECT_TRUE(unlocked.error.contains(QStringLiteral("DUPLINCA_RED_TURN_PASSWORD"))) << unlocked.error.toStdString();
    ::setenv("DUPLINCA_RED_TURN_PASSWORD", "s3creto", 1);
    const IceSetup relay = iceServers(parsed({"--create", "--turn", "ana@198.51.100.3:3479"}));
    ::unsetenv("DUPLINCA_RED_TURN_PASSWORD");
    ASSERT_TRUE(relay.servers && relay.servers->turn);
    EXPECT_EQ(relay.servers->turn->user, "ana");
    EXPECT_EQ(relay.servers->turn->password, "s3creto");
    EXPECT_EQ(relay.servers->turn->server, (ice::Server{"198.51.100.3", 3479}));
}

}  // namespace
}  // namespace network::launcher
