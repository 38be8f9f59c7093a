// SPDX-License-Identifier: GPL-3.0-or-later
// The network launcher's command line: each form a player may type, and the wrong ones refused
// with a reason rather than read as something else.
#include <gtest/gtest.h>

#include <ostream>

#include "network/launcher/command_line/options.h"

namespace network::launcher {
namespace {

// Rows fill these fields by position, and the defaults are what parse must give when an option is
// absent. A row can therefore stop at its last unusual value, and a new field belongs at the end,
// or the values in existing rows would shift.
struct LineCase {
    const char* name;
    std::vector<std::string> args;
    Mode mode;
    game::Variant variant = game::Variant::Duplinca;
    std::string host = {};
    // For --create this comes from --port, for --join from what follows the host; both land in the
    // same option.
    std::uint16_t port = kDefaultPort;
    // Kept without the brackets it may be typed in: [::1] is expected as ::1.
    std::string address = {};
    bool raw = false;
    // Expected in capitals and with no separator: k7qm-x4rp and K7QM X4RP both become K7QMX4RP.
    std::string code = {};
};

// Shows a failing row by its name; GoogleTest looks this overload up in the namespace of the type.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class GoodLine : public ::testing::TestWithParam<LineCase> {};

// All the fields are compared in each row, so an option that disturbs another one shows up too.
TEST_P(GoodLine, IsReadAsMeant) {
    const LineCase& c = GetParam();
    const Parsed p = parse(c.args);
    // This has to stop the test, since the lines below dereference the options; the parser's own
    // reason is shown instead.
    ASSERT_TRUE(p.options) << p.error;
    EXPECT_EQ(p.options->mode, c.mode);
    EXPECT_EQ(p.options->variant, c.variant);
    EXPECT_EQ(p.options->host, c.host);
    EXPECT_EQ(p.options->port, c.port);
    EXPECT_EQ(p.options->address, c.address);
    EXPECT_EQ(p.options->raw, c.raw);
    EXPECT_EQ(p.options->code, c.code);
}

using V = game::Variant;
// Options come in different orders, as with --zelpo or --code before the mode. The port is tried
// at both ends of its range, 1 and 65535. fd00::2 without brackets is all host and takes the
// default port, so a port after an IPv6 address needs them: [::1]:5603 gives ::1 and 5603. The six
// digits 012345 are good for --join, while --create refuses six digits in the table further down.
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
        LineCase{"JoinABridgeRaw", {"--join", "puente:2001", "--raw"}, Mode::Join, V::Duplinca, "puente", 2001, "", true},
        LineCase{"JoinANameAndPort", {"--join", "mesa-2.local:5601", "--zelpo"}, Mode::Join, V::Zelpo, "mesa-2.local", 5601},
        LineCase{"JoinIpv4AndPort", {"--join=127.0.0.1:5602"}, Mode::Join, V::Duplinca, "127.0.0.1", 5602},
        LineCase{"JoinIpv6InBracketsAndPort", {"--join", "[::1]:5603"}, Mode::Join, V::Duplinca, "::1", 5603},
        LineCase{"JoinIpv6InBrackets", {"--join", "[fd00::2]"}, Mode::Join, V::Duplinca, "fd00::2"},
        LineCase{"JoinIpv6Alone", {"--join", "fd00::2"}, Mode::Join, V::Duplinca, "fd00::2"},
        LineCase{"JoinTheLowestPort", {"--join", "mesa:1"}, Mode::Join, V::Duplinca, "mesa", 1},
        LineCase{"JoinWithACode", {"--join", "mesa:5601", "--code", "012345"}, Mode::Join, V::Duplinca, "mesa", 5601,
                 "", false, "012345"},
        LineCase{"JoinWithANewCodeAsTyped", {"--join", "mesa", "--code", "k7qm-x4rp"}, Mode::Join, V::Duplinca, "mesa",
                 kDefaultPort, "", false, "K7QMX4RP"},
        LineCase{"CreateAskingForACode", {"--code=K7QM X4RP", "--create"}, Mode::Create, V::Duplinca, "", kDefaultPort,
                 "", false, "K7QMX4RP"},
        LineCase{"JoinANameBeyondAscii", {"--join", "cocina-ñandú:65535"}, Mode::Join, V::Duplinca, "cocina-ñandú", 65535}),
    [](const auto& info) { return std::string(info.param.name); });

// A waiting side's word, marked by the w in its second field. It is good with --join, and the
// refused lines below use the same word with --create and with no mode, so there the fault lies in
// the combination and not in the word.
constexpr const char* kWord = "ice1,w,Ab+/,abcdefghijklmnopqrstuv,s-2-1694498815-198.51.100.1-40000";

// The way through routers that forward nothing: STUN servers as often as given, in order, a
// relay, and the waiting side's word, each kept as typed once read well.
TEST(IceOptions, AreReadAsTyped) {
    // Both spellings of an option, with a space and with an equals sign, add to one list.
    const Parsed waiting = parse({"--create", "--stun", "192.0.2.9", "--stun=[2001:db8::9]:3479", "--turn", "u@stun.example"});
    ASSERT_TRUE(waiting.options) << waiting.error;
    EXPECT_EQ(waiting.options->stun, (std::vector<std::string>{"192.0.2.9", "[2001:db8::9]:3479"}));
    EXPECT_EQ(waiting.options->turn, "u@stun.example");
    // A joiner may name a STUN server here because --ice is given as well; without it the line is
    // refused, as StunJoiningWithoutIce shows.
    const Parsed joining = parse({"--join", "mesa", "--ice", kWord, "--stun", "192.0.2.9"});
    ASSERT_TRUE(joining.options) << joining.error;
    EXPECT_EQ(joining.options->ice, kWord);
    EXPECT_EQ(joining.options->stun, std::vector<std::string>{"192.0.2.9"});
    // With no mode, the servers go to the dialog.
    const Parsed dialog = parse({"--stun=192.0.2.9", "--turn", "u@stun.example:3479", "--stun", "[2001:db8::9]"});
    ASSERT_TRUE(dialog.options) << dialog.error;
    // Servers alone choose no mode and are no error, whereas --zelpo, --raw, --code or --ice alone
    // are refused.
    EXPECT_EQ(dialog.options->mode, Mode::Dialog);
    EXPECT_EQ(dialog.options->stun, (std::vector<std::string>{"192.0.2.9", "[2001:db8::9]"}));
    EXPECT_EQ(dialog.options->turn, "u@stun.example:3479");
}

// Holds a line to refuse and a piece of the Spanish reason. Matching a piece leaves the rest of
// the sentence free to change, but the piece has to be particular enough to tell this refusal from
// the others.
struct BadCase {
    const char* name;
    std::vector<std::string> args;
    const char* says;  // a piece of the reason
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class BadLine : public ::testing::TestWithParam<BadCase> {};

// A refusal is the absence of options together with a reason in error, so both are looked at.
TEST_P(BadLine, IsRefusedWithItsReason) {
    const Parsed p = parse(GetParam().args);
    // Nothing below reads the options, so the test can go on and show the reason as well.
    EXPECT_FALSE(p.options);
    EXPECT_NE(p.error.find(GetParam().says), std::string::npos) << p.error;
    // Escaping a second time must change nothing. Had an ESC typed by the player been copied raw
    // into the reason, printable would turn it into \x1B here and the two texts would differ.
    EXPECT_EQ(printable(p.error), p.error) << "the reason goes to a terminal as it is";
}

// Some literals are split, as in "\x9b" "31m", because a hexadecimal escape takes in all the hex
// digits after it and would swallow the 31. The byte 9B alone is no UTF-8 and is shown as \x9B; C2
// 9B is a well-formed character and is shown as U+009B. CodeWithRaw breaks two rules, six digits
// with --create and a code with --raw, and expects the second as its reason, so the order of the
// parser's checks matters. PortSigned keeps out a number reader that would take +80 as 80.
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
        BadCase{"JoinEmptyPort", {"--join", "mesa:"}, "1 a 65535: mesa:"},
        BadCase{"JoinBadPort", {"--join", "mesa:56x"}, "1 a 65535: mesa:56x"},
        BadCase{"JoinPortZero", {"--join", "mesa:0"}, "1 a 65535: mesa:0"},
        BadCase{"JoinPortTooLarge", {"--join", "[::1]:65536"}, "1 a 65535: [::1]:65536"},
        BadCase{"JoinControlCharacters", {"--join", "mesa\x1b]0;x\x07"}, "ordenador:puerto: mesa\\x1B]0;x\\x07"},
        BadCase{"AddressControlCharacters", {"--create", "--address", "::1\r"}, "IPv6: ::1\\x0D"},
        BadCase{"UnknownOptionControlCharacters", {"--create", "--\x9b" "31m"}, "desconocida: --\\x9B31m"},
        BadCase{"StrayArgumentC1Control", {"--create", "\xc2\x9b" "31m"}, "de más: U+009B31m"},
        BadCase{"JoinTwice", {"--join", "mesa-1", "--join", "mesa-2"}, "--join va una sola vez"},
        BadCase{"PortTwiceInTwoForms", {"--create", "--port=5601", "--port", "5601"}, "--port va una sola vez"},
        BadCase{"FlagTwice", {"--zelpo", "--create", "--zelpo"}, "--zelpo va una sola vez"},
        BadCase{"CodeWithRawJoin", {"--join", "x", "--raw", "--code", "123456"}, "--code no va con --raw"},
        BadCase{"RawAlone", {"--raw"}, "--create o --join"},
        BadCase{"JoinUnclosedBracket", {"--join", "[::1:5600"}, "[::1:5600"},
        BadCase{"JoinNothingAfterBracket", {"--join", "[::1]5600"}, "[::1]5600"},
        BadCase{"JoinEmpty", {"--join", ""}, "ordenador"},
        BadCase{"FlagWithValue", {"--create=yes"}, "no lleva valor"},
        BadCase{"UnknownOptionWithValue", {"--create", "--listen=5600"}, "opción desconocida: --listen"},
        BadCase{"JoinWithoutValue", {"--zelpo", "--join"}, "falta el valor de --join"},
        BadCase{"AddressEmpty", {"--create", "--address="}, "falta el valor de --address"},
        BadCase{"CodeTooShort", {"--join", "mesa", "--code", "12345"}, "como K7QM-X4RP: 12345"},
        BadCase{"CodeWithALookAlike", {"--create", "--code", "K7QM-X4R0"}, "como K7QM-X4RP: K7QM-X4R0"},
        BadCase{"CodeTooLong", {"--join", "mesa", "--code", "K7QM-X4RP-A"}, "como K7QM-X4RP: K7QM-X4RP-A"},
        BadCase{"CodeEmpty", {"--create", "--code="}, "ocho letras y cifras"},
        BadCase{"CodeControlCharacters", {"--join", "mesa", "--code", "1234\x1b" "6"}, "K7QM-X4RP: 1234\\x1B6"},
        BadCase{"CreateWithSixDigits", {"--create", "--code", "999999"}, "seis cifras se adivinan pronto"},
        BadCase{"CodeWithRaw", {"--create", "--raw", "--code", "123456"}, "--code no va con --raw"},
        BadCase{"CodeAlone", {"--code", "123456"}, "--create o --join"},
        BadCase{"StunWithOneAddress", {"--create", "--address", "192.0.2.1", "--stun", "192.0.2.9"}, "--address"},
        BadCase{"TurnWithRaw", {"--create", "--raw", "--turn", "u@192.0.2.9"}, "--raw"},
        BadCase{"IceForCreate", {"--create", "--ice", kWord}, "--ice es de --join"},
        BadCase{"StunJoiningWithoutIce", {"--join", "mesa", "--stun", "192.0.2.9"}, "van con --ice"},
        BadCase{"StunNotAServer", {"--create", "--stun", "a b"}, "servidor STUN"},
        BadCase{"StunBadPort", {"--create", "--stun", "stun.example:0"}, "servidor STUN"},
        BadCase{"TurnWithoutUser", {"--create", "--turn", "192.0.2.9:3478"}, "relé TURN"},
        BadCase{"IceWordDamaged", {"--join", "mesa", "--ice", "ice1,w,Ab+/,abcdefghijklmnopqrstuv,h-1-1-x-1"}, "dañada"},
        BadCase{"IceAnswerForAnInvitation", {"--join", "mesa", "--ice", "ice1,j,Ab+/,abcdefghijklmnopqrstuv,h-1-1-192.0.2.1-1"},
                "respuesta"},
        BadCase{"TurnTwice", {"--create", "--turn", "u@a", "--turn", "u@b"}, "--turn va una sola vez"},
        BadCase{"IceAlone", {"--ice", kWord}, "--create o --join"},
        BadCase{"ZelpoWithTheDialogsServers", {"--stun", "192.0.2.9", "--zelpo"}, "--create o --join"},
        BadCase{"DialogStunNotAServer", {"--stun", "a b"}, "servidor STUN"},
        BadCase{"DialogTurnWithoutUser", {"--turn", "192.0.2.9"}, "relé TURN"}),
    [](const auto& info) { return std::string(info.param.name); });

// The bytes as typed, and the text that may go to a terminal in their place.
struct ShownCase {
    const char* name;
    // These are std::string and not C strings because one case ends in a zero byte, at which a C
    // string would stop.
    std::string typed, shown;
};

void PrintTo(const ShownCase& c, std::ostream* os) { *os << c.name; }

class Printable : public ::testing::TestWithParam<ShownCase> {};

// Plain text, line breaks included, is compared exactly, so a character escaped without need fails
// as surely as one let through.
TEST_P(Printable, WritesOutWhatAnotherProgramWouldObey) { EXPECT_EQ(printable(GetParam().typed), GetParam().shown); }

using namespace std::string_literals;
// Control characters in one byte become \xNN, those well formed in two bytes become U+NNNN, and
// bytes that are not valid UTF-8 are written out one by one. C0 9B shows why overlong forms count
// as invalid: a lax decoder would make it 1B, which is ESC. ED A0 80 would be the surrogate D800,
// and F4 90 80 80 would be 110000, one past the last code point. The s suffix makes a std::string,
// so adding '\0' appends a byte instead of moving a pointer.
INSTANTIATE_TEST_SUITE_P(
    Options, Printable,
    ::testing::Values(
        ShownCase{"PlainText", "mesa-2.local:5600 [::1]", "mesa-2.local:5600 [::1]"},
        ShownCase{"Utf8", "cocina ñandú € 🂡", "cocina ñandú € 🂡"},
        ShownCase{"C0AndDelete", "a\x1b[2Jb\tc\n\x7f"s + '\0', "a\\x1B[2Jb\\x09c\\x0A\\x7F\\x00"},
        ShownCase{"C1", "\xc2\x80\xc2\x9f\xc2\xa0", "U+0080U+009F\xc2\xa0"},  // U+00A0 is no control
        ShownCase{"LoneC1Byte", "\x9b" "2J", "\\x9B2J"},
        ShownCase{"CutSequence", "\xe2\x82", "\\xE2\\x82"},
        ShownCase{"Overlong", "\xc0\x9b", "\\xC0\\x9B"},
        ShownCase{"Surrogate", "\xed\xa0\x80", "\\xED\\xA0\\x80"},
        ShownCase{"BeyondUnicode", "\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"}),
    [](const auto& info) { return std::string(info.param.name); });

// The lines of --help come from the parser's table: the layout must not change what players
// and the manual page have seen (help from the seventeenth column, below a long name).
TEST(Help, ShowsTheOptionsAsTheyWereAlwaysShown) {
    // Six spaces and the eight characters of --create make 14, so three more reach the 17 at which
    // the help starts. --port PUERTO already ends at 19, so its help goes on the next line behind
    // 17 spaces. The whole text is compared, so rewording an entry of the table means changing it
    // here too.
    EXPECT_EQ(optionsHelp(),
              "      --create   espera a otro jugador y juega con el primero que se una\n"
              "      --port PUERTO\n"
              "                 el puerto TCP en el que espera (5600 si no se dice otro)\n"
              "      --address DIRECCIÓN\n"
              "                 espera solo en esa dirección de este ordenador (si no, en todas, y pide al\n"
              "                 router de casa, por UPnP y NAT-PMP, que reenvíe el puerto desde internet)\n"
              "      --raw      juega sin saludo, con otro ordenador que no es un duplinca-red:\n"
              "                 con --create, la primera conexión tal como llegue (socat);\n"
              "                 con --join, un puente a un puerto serie (ser2net, socat)\n"
              "      --join ORDENADOR[:PUERTO]\n"
              "                 se une a la partida que espera en ese ordenador (nombre o dirección;\n"
              "                 una dirección IPv6 con puerto va entre corchetes: [::1]:5600)\n"
              "      --code CÓDIGO\n"
              "                 con --join, el código de la partida que da el otro jugador (como\n"
              "                 K7QM-X4RP, o las seis cifras de una versión anterior); con --create, el\n"
              "                 que ha de dar quien se una, de ocho letras y cifras (sin él, se saca uno\n"
              "                 si desde internet se puede llegar a la partida)\n"
              "      --ice PALABRA\n"
              "                 con --join, la palabra ICE de la invitación (empieza por «ice1,»): si por\n"
              "                 TCP no se llega, se busca camino a través de los routers y se escribe\n"
              "                 una respuesta para el otro jugador\n"
              "      --stun SERVIDOR[:PUERTO]\n"
              "                 un servidor STUN para ese camino, también el del diálogo (sin --create ni\n"
              "                 --join, como --turn); puede darse varias veces; si no,\n"
              "                 stun.cloudflare.com:3478 y stun.l.google.com:19302; nunca con --address\n"
              "      --turn USUARIO@SERVIDOR[:PUERTO]\n"
              "                 un relé TURN, para cuando los routers no dejan otro camino; la contraseña,\n"
              "                 en DUPLINCA_RED_TURN_PASSWORD o en el archivo que nombre\n"
              "                 DUPLINCA_RED_TURN_PASSWORD_FILE, nunca en la línea de órdenes\n"
              "      --zelpo    juega la versión Zelpo (si no, Duplinca)\n");
}

// The synopsis comes from the same table: every option in it, with its value, in the mode it goes with.
TEST(Help, SynopsisNamesEveryOptionOfTheTable) {
    const std::string synopsis = optionsSynopsis();
    // Options that both modes take, --raw and --code, are written in each branch. --stun, --turn
    // and --zelpo follow the closing bracket, outside the choice of mode.
    EXPECT_EQ(synopsis, "[--create [--port PUERTO] [--address DIRECCIÓN] [--raw] [--code CÓDIGO] | "
                        "--join ORDENADOR[:PUERTO] [--raw] [--code CÓDIGO] [--ice PALABRA]] "
                        "[--stun SERVIDOR[:PUERTO]] [--turn USUARIO@SERVIDOR[:PUERTO]] [--zelpo]");
    // Walking the table itself catches an entry added later that the synopsis leaves out, even if
    // the literal above was updated without noticing.
    for (const OptionEntry& entry : kOptions) {
        std::string named(entry.name);
        if (entry.takesValue) named += " " + std::string(entry.valueName);
        // Found anywhere is enough here; the place of each option, and the mode it belongs to, is
        // held by the exact text above.
        EXPECT_NE(synopsis.find(named), std::string::npos) << named;
    }
}

// A host written before ":PORT" reads back as the same host and port.
TEST(HostAndPort, BracketsAnIpv6AddressSoThatItReadsBack) {
    // Two hosts with colons and two without, since a colon in the host is what calls for brackets.
    for (const std::string host : {"::1", "2001:db8::7", "203.0.113.7", "ordenador"}) {
        const std::string written = bracketed(host);
        EXPECT_EQ(written.starts_with('['), host.find(':') != std::string::npos) << written;
        std::string read;
        // Starts at 0, which is no valid port, so a reader that left it untouched could not pass.
        std::uint16_t port = 0;
        // For ::1 the text read is [::1]:5601. Without the brackets it would be ::1:5601, where
        // the port could pass for one more group of the address.
        EXPECT_EQ(splitHostPort(written + ":5601", read, port), Target::Read) << written;
        EXPECT_EQ(read, host);
        EXPECT_EQ(port, 5601);
    }
}

}  // namespace
}  // namespace network::launcher
