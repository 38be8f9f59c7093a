// SPDX-License-Identifier: GPL-3.0-or-later
#include "network/launcher/command_line/options.h"

#include <algorithm>
#include <charconv>

#include "network/ice/offer.h"
#include "network/ice/servers.h"
#include "network/peer/game_code.h"

namespace network::launcher {

std::optional<std::uint16_t> portNumber(std::string_view text) {
    if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    unsigned value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    if (value < 1 || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

std::string bracketed(std::string_view host) {
    return host.find(':') == std::string_view::npos ? std::string(host) : "[" + std::string(host) + "]";
}

std::string withPort(std::string_view host, std::uint16_t port) { return bracketed(host) + ":" + std::to_string(port); }

Target splitHostPort(std::string_view text, std::string& host, std::uint16_t& port) {
    std::string_view name = text, portText;
    bool named = false;  // the text names a port, if an empty one
    if (text.starts_with('[')) {
        const auto close = text.find(']');
        if (close == std::string_view::npos) return Target::NoComputer;
        name = text.substr(1, close - 1);
        const std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (!rest.starts_with(':')) return Target::NoComputer;
            portText = rest.substr(1);
            named = true;
        }
    } else if (const auto colon = text.find(':'); colon != std::string_view::npos && text.find(':', colon + 1) == std::string_view::npos) {
        // One colon parts a name from its port; more than one make an IPv6 address alone.
        name = text.substr(0, colon);
        portText = text.substr(colon + 1);
        named = true;
    }
    if (name.empty() || name.find_first_of("[] \t") != std::string_view::npos || printable(name) != name)
        return Target::NoComputer;
    std::uint16_t number = port;
    if (named) {
        const auto p = portNumber(portText);
        if (!p) return Target::BadPort;
        number = *p;
    }
    host = name;
    port = number;
    return Target::Read;
}

namespace {

// The length of the well-formed UTF-8 sequence that `text` starts with; 0 when it starts with none.
std::size_t sequenceLength(std::string_view text) {
    const auto byte = [text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range: no overlong forms, no surrogates
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : low;
        high = lead == 0xED ? 0x9F : high;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : low;
        high = lead == 0xF4 ? 0x8F : high;
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if ((byte(i) & 0xC0) != 0x80) return 0;
    return length;
}

std::string hex(const char* prefix, unsigned char value) {
    constexpr std::string_view kDigits = "0123456789ABCDEF";
    return std::string(prefix) + kDigits[value >> 4] + kDigits[value & 0xF];
}

}  // namespace

std::string printable(std::string_view text) {
    std::string shown;
    while (!text.empty()) {
        const auto lead = static_cast<unsigned char>(text.front());
        std::size_t length = sequenceLength(text);
        if (length == 0 || (length == 1 && (lead < 0x20 || lead == 0x7F))) {
            shown += hex("\\x", lead);
            length = 1;
        } else if (length == 2 && lead == 0xC2 && static_cast<unsigned char>(text[1]) < 0xA0) {
            shown += hex("U+00", static_cast<unsigned char>(text[1]));  // C1: the code point is the second byte
        } else {
            shown += text.substr(0, length);
        }
        text.remove_prefix(length);
    }
    return shown;
}

namespace {

// Where the names end and the help begins, as in the lines of --help and --version.
constexpr std::size_t kHelpColumn = 17;
constexpr std::string_view kIndent = "      ";

constexpr bool tableInOrder() {
    for (std::size_t i = 0; i < kOptions.size(); ++i)
        if (static_cast<std::size_t>(kOptions[i].option) != i) return false;
    return true;
}
static_assert(tableInOrder(), "kOptions is indexed by Option");

// What the line gave, option by option: the value, or an empty text for a flag.
class Given {
public:
    std::optional<std::string>& operator[](Option o) { return m_values[static_cast<std::size_t>(o)]; }
    const std::optional<std::string>& operator[](Option o) const { return m_values[static_cast<std::size_t>(o)]; }

    std::vector<std::string> stun;  // each --stun, in order: the one option given more than once

private:
    std::array<std::optional<std::string>, kOptions.size()> m_values;
};

const OptionEntry* entryNamed(std::string_view name) {
    const auto entry = std::find_if(kOptions.begin(), kOptions.end(), [name](const OptionEntry& e) { return e.name == name; });
    return entry == kOptions.end() ? nullptr : &*entry;
}

// Reads the arguments into `given`; why not, in Spanish, when the line is wrong.
std::optional<std::string> readArguments(const std::vector<std::string>& args, Given& given) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::optional<std::string> value;
        if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
        }
        const OptionEntry* entry = entryNamed(arg);
        if (!entry) return arg.starts_with("-") ? "opción desconocida: " + arg : "argumento de más: " + arg;
        // Which of two would be meant cannot be known.
        if (given[entry->option] && entry->option != Option::Stun) return "la opción " + arg + " va una sola vez";
        if (!entry->takesValue && value) return "la opción " + arg + " no lleva valor";
        if (entry->takesValue && !value) {
            if (i + 1 >= args.size()) return "falta el valor de " + arg;
            value = args[++i];
        }
        given[entry->option] = value.value_or(std::string());
        if (entry->option == Option::Stun) given.stun.push_back(*value);
    }
    return std::nullopt;
}

// The ICE servers, read well or why not; with --ice when joining, its word too.
std::optional<std::string> readIce(Options& o, const Given& given) {
    for (const std::string& server : given.stun) {
        if (!ice::readServer(server)) return "no es un servidor STUN (SERVIDOR o SERVIDOR:PUERTO): " + server;
        o.stun.push_back(server);
    }
    if (const auto& turn = given[Option::Turn]) {
        if (!ice::readRelay(*turn, "?")) return "no es un relé TURN (USUARIO@SERVIDOR o USUARIO@SERVIDOR:PUERTO): " + *turn;
        o.turn = *turn;
    }
    if (const auto& word = given[Option::Ice]) {
        const ice::ReadOffer read = ice::readOffer(*word, ice::Side::Waiting);
        if (!read.offer) return "--ice: " + ice::refusalText(read.refusal, ice::Side::Waiting);
        o.ice = *word;
    }
    return std::nullopt;
}

// Every reason may quote what the player typed.
Parsed wrong(const std::string& why) { return {std::nullopt, printable(why)}; }

// The code, when given, in its plain form; why not otherwise. A joiner may still give an older
// game's six digits; a waiting game asks only for a code no scanner guesses.
std::optional<std::string> readCode(Options& o, const Given& given) {
    const auto& typed = given[Option::Code];
    if (!typed) return std::nullopt;
    const auto code = peer::readGameCode(*typed);
    if (!code) return "el código de la partida son ocho letras y cifras, como K7QM-X4RP: " + *typed;
    if (o.mode == Mode::Create && !peer::isStrongCode(*code))
        return "seis cifras se adivinan pronto: --create pide un código de ocho letras y cifras, como K7QM-X4RP "
               "(o ninguno, y se sacará uno): " + *typed;
    o.code = *code;
    return std::nullopt;
}

Parsed joining(Options o, const Given& given) {
    if (given[Option::Port] || given[Option::Address])
        return wrong("--port y --address son de --create; con --join, el puerto va tras el nombre (NOMBRE:PUERTO)");
    o.mode = Mode::Join;
    o.raw = given[Option::Raw].has_value();
    if (o.raw && given[Option::Code]) return wrong("--code no va con --raw: sin saludo no se da ningún código");
    if (const auto why = readCode(o, given)) return wrong(*why);
    if ((given[Option::Stun] || given[Option::Turn]) && !given[Option::Ice])
        return wrong("--stun y --turn van con --ice: sin la palabra ICE de la invitación no se busca otro camino");
    if (const auto why = readIce(o, given)) return wrong(*why);
    const std::string& target = *given[Option::Join];
    switch (splitHostPort(target, o.host, o.port)) {
    case Target::Read:
        return {o, {}};
    case Target::BadPort:
        return wrong("el puerto de --join ha de ser un número de 1 a 65535: " + target);
    case Target::NoComputer:
        break;
    }
    return wrong("no es un ordenador ni un ordenador:puerto: " + target);
}

Parsed creating(Options o, const Given& given) {
    o.mode = Mode::Create;
    o.raw = given[Option::Raw].has_value();
    if (o.raw && given[Option::Code]) return wrong("--code no va con --raw: sin saludo no se da ningún código");
    if (const auto why = readCode(o, given)) return wrong(*why);
    if (given[Option::Ice]) return wrong("--ice es de --join: la partida que espera da su propia palabra");
    // Waiting on one address is for a player who knows it: no server outside is asked then.
    if ((given[Option::Stun] || given[Option::Turn]) && (given[Option::Address] || o.raw))
        return wrong("--stun y --turn no van con --address ni con --raw: así no se busca camino por ICE");
    if (const auto why = readIce(o, given)) return wrong(*why);
    if (const auto& port = given[Option::Port]) {
        const auto p = portNumber(*port);
        if (!p) return wrong("el puerto ha de ser un número de 1 a 65535: " + *port);
        o.port = *p;
    }
    if (const auto& address = given[Option::Address]) {
        if (address->empty()) return wrong("falta el valor de --address");
        if (printable(*address) != *address) return wrong("no es una dirección IPv4 ni IPv6: " + *address);
        o.address = *address;
        if (o.address.size() > 2 && o.address.front() == '[' && o.address.back() == ']')
            o.address = o.address.substr(1, o.address.size() - 2);
    }
    return {o, {}};
}

}  // namespace

namespace {

// "--port PUERTO", or the name alone.
std::string named(const OptionEntry& entry) {
    return entry.takesValue ? std::string(entry.name) + " " + std::string(entry.valueName) : std::string(entry.name);
}

const OptionEntry& entryOf(Option option) { return kOptions[static_cast<std::size_t>(option)]; }

// The options that go with `mode`, each in brackets after a space.
std::string goingWith(Scope mode) {
    std::string text;
    for (const OptionEntry& entry : kOptions)
        if (entry.scope == mode || entry.scope == Scope::Both) text += " [" + named(entry) + "]";
    return text;
}

}  // namespace

std::string optionsSynopsis() {
    std::string text = "[" + named(entryOf(Option::Create)) + goingWith(Scope::Create) + " | " +
                       named(entryOf(Option::Join)) + goingWith(Scope::Join) + "]";
    for (const OptionEntry& entry : kOptions)
        if (entry.scope == Scope::Any) text += " [" + named(entry) + "]";
    return text;
}

std::string optionsHelp() {
    std::string text;
    for (const OptionEntry& entry : kOptions) {
        std::string names = std::string(kIndent) + named(entry);
        // Two spaces at least between the names and their help.
        if (names.size() + 2 <= kHelpColumn)
            names.resize(kHelpColumn, ' ');
        else
            names += "\n" + std::string(kHelpColumn, ' ');
        text += names;
        for (std::size_t i = 0; i < entry.help.size(); ++i) {
            text += entry.help[i];
            // The lines after the first start at the help column too.
            if (entry.help[i] == '\n' && i + 1 < entry.help.size()) text.append(kHelpColumn, ' ');
        }
    }
    return text;
}

Parsed parse(const std::vector<std::string>& args) {
    Given given;
    if (const auto why = readArguments(args, given)) return wrong(*why);
    Options o;
    const bool create = given[Option::Create].has_value(), join = given[Option::Join].has_value();
    if (create && join) return wrong("--create y --join no van juntas");
    if (!create && !join) {
        // The dialog takes the servers for its way through the routers, and nothing else.
        if (given[Option::Zelpo] || given[Option::Port] || given[Option::Address] || given[Option::Raw] ||
            given[Option::Code] || given[Option::Ice])
            return wrong("falta --create o --join");
        if (const auto why = readIce(o, given)) return wrong(*why);
        return {o, {}};
    }
    o.variant = given[Option::Zelpo] ? game::Variant::Zelpo : game::Variant::Duplinca;
    return join ? joining(o, given) : creating(o, given);
}

}  // namespace network::launcher
