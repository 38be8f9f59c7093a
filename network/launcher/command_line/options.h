// SPDX-License-Identifier: GPL-3.0-or-later
// The command line of the network launcher beyond --help and --version: what to play, and whether to wait for a peer or
// join one. Standard C++ only, so that its tests need no Qt.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/form.h"

namespace network::launcher {

inline constexpr std::uint16_t kDefaultPort = 5600;

enum class Mode { Dialog, Create, Join };

struct Options {
    Mode mode = Mode::Dialog;
    game::Variant variant = game::Variant::Duplinca;
    std::string address;  // Create: listen on this address only; empty: on every address
    std::string host;     // Join: a name or an address, without brackets
    std::uint16_t port = kDefaultPort;
    bool raw = false;     // the connection plays as it comes, with no greeting (socat, ser2net)
    std::string code;     // Join: the game's code to give; Create: the one to ask for (plain form). Empty: none
    // The way through routers that forward nothing (ICE), each as typed and read well:
    std::vector<std::string> stun;  // STUN servers, HOST[:PORT]; none: the public ones
    std::string turn;               // a TURN relay, USER@HOST[:PORT]; empty: none
    std::string ice;                // Join: the waiting game's ICE word; empty: TCP only
};

// The launcher's own options, in the order --help lists them.
enum class Option { Create, Port, Address, Raw, Join, Code, Ice, Stun, Turn, Zelpo };

// Where an option goes on the line: it names the mode, goes with one mode or with both, or
// with either mode or none.
enum class Scope { Mode, Create, Join, Both, Any };

struct OptionEntry {
    Option option;
    Scope scope;                 // where --help's synopsis shows it
    std::string_view name;       // as typed: "--port"
    bool takesValue;             // after an equals sign or as the next argument
    std::string_view valueName;  // how --help names the value: "PUERTO"
    std::string_view help;       // its lines in --help, each ending in a newline
};

// One table for the parser and for --help.
inline constexpr std::array<OptionEntry, 10> kOptions{{
    {Option::Create, Scope::Mode, "--create", false, "", "espera a otro jugador y juega con el primero que se una\n"},
    {Option::Port, Scope::Create, "--port", true, "PUERTO", "el puerto TCP en el que espera (5600 si no se dice otro)\n"},
    {Option::Address, Scope::Create, "--address", true, "DIRECCIÓN",
     "espera solo en esa dirección de este ordenador (si no, en todas, y pide al\n"
     "router de casa, por UPnP y NAT-PMP, que reenvíe el puerto desde internet)\n"},
    {Option::Raw, Scope::Both, "--raw", false, "", "juega sin saludo, con otro ordenador que no es un duplinca-red:\n"
                                                   "con --create, la primera conexión tal como llegue (socat);\n"
                                                   "con --join, un puente a un puerto serie (ser2net, socat)\n"},
    {Option::Join, Scope::Mode, "--join", true, "ORDENADOR[:PUERTO]",
     "se une a la partida que espera en ese ordenador (nombre o dirección;\n"
     "una dirección IPv6 con puerto va entre corchetes: [::1]:5600)\n"},
    {Option::Code, Scope::Both, "--code", true, "CÓDIGO",
     "con --join, el código de la partida que da el otro jugador (como\n"
     "K7QM-X4RP, o las seis cifras de una versión anterior); con --create, el\n"
     "que ha de dar quien se una, de ocho letras y cifras (sin él, se saca uno\n"
     "si desde internet se puede llegar a la partida)\n"},
    {Option::Ice, Scope::Join, "--ice", true, "PALABRA",
     "con --join, la palabra ICE de la invitación (empieza por «ice1,»): si por\n"
     "TCP no se llega, se busca camino a través de los routers y se escribe\n"
     "una respuesta para el otro jugador\n"},
    {Option::Stun, Scope::Any, "--stun", true, "SERVIDOR[:PUERTO]",
     "un servidor STUN para ese camino, también el del diálogo (sin --create ni\n"
     "--join, como --turn); puede darse varias veces; si no,\n"
     "stun.cloudflare.com:3478 y stun.l.google.com:19302; nunca con --address\n"},
    {Option::Turn, Scope::Any, "--turn", true, "USUARIO@SERVIDOR[:PUERTO]",
     "un relé TURN, para cuando los routers no dejan otro camino; la contraseña,\n"
     "en DUPLINCA_RED_TURN_PASSWORD o en el archivo que nombre\n"
     "DUPLINCA_RED_TURN_PASSWORD_FILE, nunca en la línea de órdenes\n"},
    {Option::Zelpo, Scope::Any, "--zelpo", false, "", "juega la versión Zelpo (si no, Duplinca)\n"},
}};

// --help's synopsis, from the table: "[--create [--port PUERTO] ... | --join ORDENADOR[:PUERTO]
// [--code CÓDIGO]] [--zelpo]", every option in it.
std::string optionsSynopsis();

// The options' lines in --help, as the lines of --help and --version that every program shows:
// the name and its value, the help from the seventeenth column, on the next line when the
// name leaves no room.
std::string optionsHelp();

struct Parsed {
    std::optional<Options> options;  // empty when the line is wrong
    std::string error;               // then why, in Spanish
};

// The arguments after the program's name (--help and --version are answered before).
Parsed parse(const std::vector<std::string>& args);

enum class Target { Read, NoComputer, BadPort };

// HOST, HOST:PORT, an IPv6 address alone, or [IPV6]:PORT. The port keeps its value when the
// text names none. NoComputer when the text is no such thing (a name with a control character
// is none), BadPort when its port is not one.
Target splitHostPort(std::string_view text, std::string& host, std::uint16_t& port);

// A host as it is written before ":PORT": an IPv6 address in brackets, anything else as it is.
std::string bracketed(std::string_view host);
// HOST:PORT as it is written: "203.0.113.7:5600", "[2001:db8::7]:5600".
std::string withPort(std::string_view host, std::uint16_t port);

// A port number from 1 to 65535, in decimal digits only.
std::optional<std::uint16_t> portNumber(std::string_view text);

// A text the player gave, as it may be shown back to him on a terminal or in a window: control
// characters as \xNN (U+0080 to U+009F as U+NNNN), and bytes that are not UTF-8 as \xNN, so
// that nothing he typed moves a terminal's cursor or changes its colours.
std::string printable(std::string_view text);

}  // namespace network::launcher
