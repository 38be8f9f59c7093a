// SPDX-License-Identifier: GPL-3.0-or-later
// The start every program shares: --help, --version, the display, the desktop entry.
#include "builds/command_line.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "builds/display.h"
#include "identity/application.h"
#include "identity/version.h"

namespace app {
namespace {

// Standard output may be closed or full: an answer that could not be written is a failure.
int finishOutput() { return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1; }

int help(const Program& program) {
    std::printf("Uso: %s %s\n\n%s\n", program.name, program.synopsis, program.about);
    if (!program.options) std::printf("No admite otras opciones: las demás que se le den no cuentan.\n");
    std::printf("\n%s"
                "  -h, --help     muestra esta ayuda y termina\n"
                "      --version  muestra el nombre y la versión del programa y termina\n"
                "\n"
                "Más información en la página de manual: man 6 %s\n",
                program.options ? program.options : "", program.name);
    return finishOutput();
}

int version(const Program& program) {
    std::printf("%s %s\n", program.name, identity::kApplicationVersion);
    return finishOutput();
}

// A game started by a launcher keeps the launcher's name; anything else names itself.
void nameWindows(const char* program) {
    const char* inheritedName = std::getenv("RESOURCE_NAME");
    const identity::ProgramEntry* own = identity::programEntry(program);
    const identity::ProgramEntry* inherited = identity::programEntry(inheritedName ? inheritedName : "");
    if (!(inherited && inherited->launcher && !(own && own->launcher))) ::setenv("RESOURCE_NAME", program, 1);
}

}  // namespace

std::optional<int> begin(int argc, char** argv, const Program& program) {
    std::signal(SIGPIPE, SIG_IGN);

    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help" || argument == "-h") return help(program);
        if (argument == "--version") return version(program);
    }
    if (!displayIsSet()) {
        std::fprintf(stderr, "%s: no hay pantalla en la que abrir la ventana: ni DISPLAY ni WAYLAND_DISPLAY "
                             "están definidas.\n", program.name);
        return 1;
    }
    nameWindows(program.name);
    holdQtMessagesUntilTheDisplayOpens(program.name);
    return std::nullopt;
}

}  // namespace app
