// SPDX-License-Identifier: GPL-3.0-or-later
#include "network/options.h"

#include <algorithm>
#include <charconv>

namespace network {

std::optional<std::uint16_t> portNumber(std::string_view text) {
    if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    unsigned value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    if (value < 1 || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

bool splitHostPort(std::string_view text, std::string& host, std::uint16_t& port) {
    std::string_view name = text, portText;
    if (text.starts_with('[')) {
        const auto close = text.find(']');
        if (close == std::string_view::npos) return false;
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
    host = name;
    port = number;
    return true;
}

namespace {

Parsed wrong(const std::string& why) { return {std::nullopt, why}; }

}  // namespace

Parsed parse(const std::vector<std::string>& args) {
    Options o;
    bool create = false, zelpo = false;
    std::optional<std::string> join, port, address;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i], value;
        bool hasValue = false;
        if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
            hasValue = true;
        }
        auto takeValue = [&](std::optional<std::string>& into) -> bool {
            if (!hasValue) {
                if (i + 1 >= args.size()) return false;
                value = args[++i];
            }
            into = value;
            return true;
        };
        if ((arg == "--create" || arg == "--zelpo") && hasValue) return wrong("la opción " + arg + " no lleva valor");
        if (arg == "--create") {
            create = true;
        } else if (arg == "--zelpo") {
            zelpo = true;
        } else if (arg == "--join" || arg == "--port" || arg == "--address") {
            auto& into = arg == "--join" ? join : arg == "--port" ? port : address;
            if (!takeValue(into)) return wrong("falta el valor de " + arg);
        } else if (arg.starts_with("-")) {
            return wrong("opción desconocida: " + arg);
        } else {
            return wrong("argumento de más: " + arg);
        }
    }
    if (create && join) return wrong("--create y --join no van juntas");
    if (!create && !join) {
        if (zelpo || port || address) return wrong("falta --create o --join");
        return {o, {}};
    }
    o.variant = zelpo ? game::Variant::Zelpo : game::Variant::Duplinca;
    if (join) {
        if (port || address) return wrong("--port y --address son de --create; con --join, el puerto va tras el nombre (NOMBRE:PUERTO)");
        o.mode = Mode::Join;
        if (!splitHostPort(*join, o.host, o.port)) return wrong("no es un ordenador ni un ordenador:puerto: " + *join);
        return {o, {}};
    }
    o.mode = Mode::Create;
    if (port) {
        const auto p = portNumber(*port);
        if (!p) return wrong("el puerto ha de ser un número de 1 a 65535: " + *port);
        o.port = *p;
    }
    if (address) {
        if (address->empty()) return wrong("falta el valor de --address");
        o.address = *address;
        if (o.address.size() > 2 && o.address.front() == '[' && o.address.back() == ']')
            o.address = o.address.substr(1, o.address.size() - 2);
    }
    return {o, {}};
}

}  // namespace network
