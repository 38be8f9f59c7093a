// SPDX-License-Identifier: GPL-3.0-or-later
// The network launcher's command line: each form a player may type, and the wrong ones refused
// with a reason rather than read as something else.
#include <gtest/gtest.h>

#include <ostream>

#include "network/options.h"

namespace network {
namespace {

// Checks the launcher's command line against two tables. Each row becomes a test of its own:
// GoodLine rows go through parse() and are compared with the options field by field, while BadLine
// rows must give no options and a reason containing a given piece. The help text is then compared
// whole. Rows fill their struct by position, so a field added in the middle shifts the values of
// every longer row.
struct LineCase {
    const char* name;
    std::vector<std::string> args;
    Mode mode;
    // From here on the defaults are expectations too: a row that stops at the mode still demands
    // the Duplinca variant, no host, the usual port, no address and no raw play.
    game::Variant variant = game::Variant::Duplinca;
    std::string host = {};
    std::uint16_t port = kDefaultPort;
    std::string address = {};
    bool raw = false;
};

// GoogleTest finds this through the argument's type, so it must stay in the same namespace as
// LineCase; otherwise a failure shows the struct as raw bytes.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class GoodLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(GoodLine, IsReadAsMeant) {
    const LineCase& c = GetParam();
    // The arguments come without the program's name: an empty list is the launcher started with
    // nothing after it.
    const Parsed p = parse(c.args);
    // An ASSERT, because the lines below read through p.options and must not run when it is empty.
    ASSERT_TRUE(p.options) << p.error;
    EXPECT_EQ(p.options->mode, c.mode);
    EXPECT_EQ(p.options->variant, c.variant);
    EXPECT_EQ(p.options->host, c.host);
    EXPECT_EQ(p.options->port, c.port);
    EXPECT_EQ(p.options->address, c.address);
    EXPECT_EQ(p.options->raw, c.raw);
}

using V = game::Variant;
// The last argument names each test after its row, as in Options/GoodLine.IsReadAsMeant/JoinAName,
// so names must be unique and hold only letters and digits. Brackets are expected to be gone from
// the result: [::1]:5603 gives host ::1 and port 5603, while a bare fd00::2 is all host, its last
// colon starting no port.
INSTANTIATE_TEST_SUITE_P(
    Options, GoodLine,
    ::testing::Values(
        LineCase{"NoneOpensTheDialog", {}, Mode::Dialog},
        LineCase{"CreateOnTheUsualPort", {"--create"}, Mode::Create},
        LineCase{"CreateElsewhereAsZelpo", {"--zelpo", "--create", "--port", "6001", "--address", "127.0.0.1"},
                 Mode::Create, V::Zelpo, "", 6001, "127.0.0.1"},
        LineCase{"ValuesAfterAnEqualsSign", {"--create", "--port=65535", "--address=[::1]"}, Mode::Create,
                 V::Duplinca, "", 65535, "::1"},
        LineCase{"CreateForARawClient", {"--create", "--raw"}, Mode::Create, V::Duplinca, "", kDefaultPort, "", true},
        LineCase{"JoinAName", {"--join", "mesa-2"}, Mode::Join, V::Duplinca, "mesa-2"},
        LineCase{"JoinANameAndPort", {"--join", "mesa-2.local:5601", "--zelpo"}, Mode::Join, V::Zelpo, "mesa-2.local", 5601},
        LineCase{"JoinIpv4AndPort", {"--join=127.0.0.1:5602"}, Mode::Join, V::Duplinca, "127.0.0.1", 5602},
        LineCase{"JoinIpv6InBracketsAndPort", {"--join", "[::1]:5603"}, Mode::Join, V::Duplinca, "::1", 5603},
        LineCase{"JoinIpv6InBrackets", {"--join", "[fd00::2]"}, Mode::Join, V::Duplinca, "fd00::2"},
        LineCase{"JoinIpv6Alone", {"--join", "fd00::2"}, Mode::Join, V::Duplinca, "fd00::2"}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadCase {
    const char* name;
    std::vector<std::string> args;
    // It must not be empty, since an empty piece is found in every text and the row would check
    // nothing.
    const char* says;  // a piece of the reason
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class BadLine : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadLine, IsRefusedWithItsReason) {
    const Parsed p = parse(GetParam().args);
    // An EXPECT is enough here: nothing reads the options afterwards, so the reason is still
    // compared when this fails.
    EXPECT_FALSE(p.options);
    EXPECT_NE(p.error.find(GetParam().says), std::string::npos) << p.error;
}

// Ports 0 and 65536 lie just outside the range whose upper end, 65535, GoodLine accepts; 65536
// would become 0 if cut to 16 bits. A sign is refused even where the number after it would fit.
INSTANTIATE_TEST_SUITE_P(
    Options, BadLine,
    ::testing::Values(
        BadCase{"UnknownOption", {"--create", "--listen"}, "--listen"},
        BadCase{"StrayArgument", {"--create", "5600"}, "5600"},
        BadCase{"CreateAndJoin", {"--create", "--join", "x"}, "juntas"},
        BadCase{"ZelpoAlone", {"--zelpo"}, "--create o --join"},
        BadCase{"PortWithoutValue", {"--create", "--port"}, "--port"},
        BadCase{"PortZero", {"--create", "--port", "0"}, "1 a 65535"},
        BadCase{"PortTooLarge", {"--create", "--port", "65536"}, "1 a 65535"},
        BadCase{"PortSigned", {"--create", "--port", "+80"}, "1 a 65535"},
        BadCase{"PortForJoin", {"--join", "x", "--port", "6000"}, "NOMBRE:PUERTO"},
        BadCase{"RawForJoin", {"--join", "x", "--raw"}, "--raw es de --create"},
        BadCase{"RawAlone", {"--raw"}, "--create o --join"},
        BadCase{"JoinEmptyPort", {"--join", "mesa:"}, "mesa:"},
        BadCase{"JoinBadPort", {"--join", "mesa:56x"}, "mesa:56x"},
        BadCase{"JoinUnclosedBracket", {"--join", "[::1:5600"}, "[::1:5600"},
        BadCase{"JoinNothingAfterBracket", {"--join", "[::1]5600"}, "[::1]5600"},
        BadCase{"JoinEmpty", {"--join", ""}, "ordenador"},
        BadCase{"FlagWithValue", {"--create=yes"}, "no lleva valor"},
        BadCase{"UnknownOptionWithValue", {"--create", "--listen=5600"}, "opción desconocida: --listen"},
        BadCase{"JoinWithoutValue", {"--zelpo", "--join"}, "falta el valor de --join"},
        BadCase{"AddressEmpty", {"--create", "--address="}, "falta el valor de --address"}),
    [](const auto& info) { return std::string(info.param.name); });

// The lines of --help come from the parser's table: the layout must not change what players
// and the manual page have seen (help from the seventeenth column, below a long name).
TEST(Help, ShowsTheOptionsAsTheyWereAlwaysShown) {
    // The comparison is exact, with order, spaces and line ends included. Six spaces, --create and
    // three more make 17 characters before the help; --port PUERTO already reaches 19, so its help
    // starts on the next line.
    EXPECT_EQ(optionsHelp(),
              "      --create   espera a otro jugador y juega con el primero que se una\n"
              "      --port PUERTO\n"
              "                 el puerto TCP en el que espera (5600 si no se dice otro)\n"
              "      --address DIRECCIÓN\n"
              "                 espera solo en esa dirección de este ordenador (si no, en todas)\n"
              "      --raw      juega con la primera conexión tal como llegue, sin saludo: para otro\n"
              "                 ordenador que se une con socat y no con duplinca-red\n"
              "      --join ORDENADOR[:PUERTO]\n"
              "                 se une a la partida que espera en ese ordenador (nombre o dirección;\n"
              "                 una dirección IPv6 con puerto va entre corchetes: [::1]:5600)\n"
              "      --zelpo    juega la versión Zelpo (si no, Duplinca)\n");
}

}  // namespace
}  // namespace network
