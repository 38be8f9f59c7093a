// SPDX-License-Identifier: GPL-3.0-or-later
#include "network/options.h"

#include <algorithm>
#include <charconv>

namespace network {

// Turns the launcher's arguments into a mode with its settings, or into a Spanish reason why the
// line is wrong. Arguments are first gathered option by option against the kOptions table; only
// then are combinations judged and the chosen mode's values converted, so an unknown option is
// reported before a clash between known ones. The same table feeds the help text. Port and host
// parsing stand apart and report failure by their return value alone.
std::optional<std::uint16_t> portNumber(std::string_view text) {
    if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    unsigned value = 0;
    // Five digits make 99999 at most, which fits in `value`, so the conversion's result needs no
    // check. Leading zeros pass: 00080 is 80.
    std::from_chars(text.data(), text.data() + text.size(), value);
    if (value < 1 || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

bool splitHostPort(std::string_view text, std::string& host, std::uint16_t& port) {
    std::string_view name = text, portText;
    if (text.starts_with('[')) {
        const auto close = text.find(']');
        if (close == std::string_view::npos) return false;
        // For [::1]:5600 the bracket closes at index 4, so the name is ::1 and the rest :5600.
        name = text.substr(1, close - 1);
        const std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (!rest.starts_with(':')) return false;
            portText = rest.substr(1);
            if (portText.empty()) return false;
        }
    } else if (const auto colon = text.find(':'); colon != std::string_view::npos && text.find(':', colon + 1) == std::string_view::npos) {
        // One colon parts a name from its port; more than one make an IPv6 address alone.
        name = text.substr(0, colon);
        portText = text.substr(colon + 1);
        if (portText.empty()) return false;
    }
    if (name.empty() || name.find_first_of("[] \t") != std::string_view::npos) return false;
    std::uint16_t number = port;
    if (!portText.empty()) {
        const auto p = portNumber(portText);
        if (!p) return false;
        number = *p;
    }
    // Both outputs are written only once everything has passed, so a false leaves the caller's
    // host and port as they were.
    host = name;
    port = number;
    return true;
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

private:
    // Sized by the table and indexed by the option's number. An unset element means not given and
    // an empty text means given without content, so presence is tested on the optional, not on the
    // text.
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
        // --port=5600 becomes --port and 5600. Only the first = splits, so a value may hold
        // others.
        if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
        }
        const OptionEntry* entry = entryNamed(arg);
        if (!entry) return arg.starts_with("-") ? "opción desconocida: " + arg : "argumento de más: " + arg;
        if (!entry->takesValue && value) return "la opción " + arg + " no lleva valor";
        if (entry->takesValue && !value) {
            if (i + 1 >= args.size()) return "falta el valor de " + arg;
            // The next argument is taken as the value even if it starts with dashes, and the loop
            // then skips it.
            value = args[++i];
        }
        // A repeated option overwrites the earlier value: the last one counts.
        given[entry->option] = value.value_or(std::string());
    }
    return std::nullopt;
}

Parsed wrong(const std::string& why) { return {std::nullopt, why}; }

Parsed joining(Options o, const Given& given) {
    if (given[Option::Port] || given[Option::Address])
        return wrong("--port y --address son de --create; con --join, el puerto va tras el nombre (NOMBRE:PUERTO)");
    if (given[Option::Raw]) return wrong("--raw es de --create: al unirse, un puente sin saludo se nota solo");
    o.mode = Mode::Join;
    // Dereferenced without a test, as parse comes here only when --join was given.
    const std::string& target = *given[Option::Join];
    // o.port still holds the default 5600, which stays when the target names no port.
    if (!splitHostPort(target, o.host, o.port)) return wrong("no es un ordenador ni un ordenador:puerto: " + target);
    return {o, {}};
}

Parsed creating(Options o, const Given& given) {
    o.mode = Mode::Create;
    o.raw = given[Option::Raw].has_value();
    if (const auto& port = given[Option::Port]) {
        const auto p = portNumber(*port);
        if (!p) return wrong("el puerto ha de ser un número de 1 a 65535: " + *port);
        o.port = *p;
    }
    if (const auto& address = given[Option::Address]) {
        if (address->empty()) return wrong("falta el valor de --address");
        o.address = *address;
        // [::1] becomes ::1, while a bare [] stays as typed: stripped, it would be empty, which
        // means every address.
        if (o.address.size() > 2 && o.address.front() == '[' && o.address.back() == ']')
            o.address = o.address.substr(1, o.address.size() - 2);
    }
    return {o, {}};
}

}  // namespace

std::string optionsHelp() {
    std::string text;
    for (const OptionEntry& entry : kOptions) {
        // Six spaces of indent and the eight characters of --create make 14; with two more that is
        // within 17, so its help can start on the same line. Longer names push the help to the
        // next.
        std::string names = std::string(kIndent) + std::string(entry.name);
        if (entry.takesValue) names += " " + std::string(entry.valueName);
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
        // With neither mode the default, Dialog, stands, but only if none of these four was given.
        if (given[Option::Zelpo] || given[Option::Port] || given[Option::Address] || given[Option::Raw])
            return wrong("falta --create o --join");
        return {o, {}};
    }
    o.variant = given[Option::Zelpo] ? game::Variant::Zelpo : game::Variant::Duplinca;
    return join ? joining(o, given) : creating(o, given);
}

}  // namespace network
