// SPDX-License-Identifier: GPL-3.0-or-later
// The command line and the start every program shares: --help, --version, the display, the
// desktop entry its windows belong to.
#include "command_line.h"

#include <QCoreApplication>
#include <QString>
#include <QtGlobal>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "window/version.h"

namespace commandline {
namespace {

struct Entry {
    std::string_view program;
    const char* desktopId;
    bool launcher;  // starts the games as its own children, whose windows then belong to it
};
constexpr Entry kEntries[] = {
    {"duplinca", "org.duplinca.Duplinca", false},
    {"zelpo", "org.duplinca.Zelpo", false},
    {"duplinca-duo", "org.duplinca.DuplincaDuo", true},
    {"duplinca-red", "org.duplinca.DuplincaRed", true},
};

const Entry* entryOf(std::string_view program) {
    for (const Entry& entry : kEntries)
        if (entry.program == program) return &entry;
    return nullptr;
}

std::string_view environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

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
    std::printf("%s %s\n", program.name, window::kApplicationVersion);
    return finishOutput();
}

// Whether Qt will look for a display server: unless told to use another platform plugin
// (offscreen, as in the tests, or vnc), it takes X11 or Wayland.
bool needsDisplay() {
    const std::string_view platform = environment("QT_QPA_PLATFORM");
    return platform.empty() || platform.find("xcb") != platform.npos || platform.find("wayland") != platform.npos;
}

std::string shown(const char* name) {
    const std::string_view value = environment(name);
    return std::string(name) + (value.empty() ? " sin definir" : "=" + std::string(value));
}

// A display that is set but does not answer is found by Qt only while it makes the application
// object, where it ends the process with a fatal message and an abort. Until that object is
// made, Qt's messages are held here: a fatal one becomes the program's own message and exit
// status 1; otherwise they are passed on as soon as the object is made.
const Program* g_program = nullptr;
bool g_tellDisplayFailure = true;
QtMessageHandler g_previous = nullptr;
struct HeldMessage {
    QtMsgType type;
    std::string category;
    QString text;
};
std::vector<HeldMessage>* g_held = nullptr;

void holdMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        if (g_tellDisplayFailure) {
            std::fprintf(stderr, "%s: no se pudo abrir la pantalla (%s, %s).\n", g_program->name,
                         shown("DISPLAY").c_str(), shown("WAYLAND_DISPLAY").c_str());
            std::fflush(stderr);
        }
        ::_exit(1);
    }
    g_held->push_back({type, context.category ? context.category : "", text});
}

// Qt runs this once the application object has its platform plugin, its display open.
void passMessagesOn() {
    qInstallMessageHandler(g_previous);
    for (const HeldMessage& message : *g_held) {
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.c_str());
        qt_message_output(message.type, context, message.text);
    }
    delete g_held;
    g_held = nullptr;
}

}  // namespace

std::optional<int> begin(int argc, char** argv, const Program& program) {
    std::signal(SIGPIPE, SIG_IGN);

    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help" || argument == "-h") return help(program);
        if (argument == "--version") return version(program);
    }

    if (needsDisplay() && environment("DISPLAY").empty() && environment("WAYLAND_DISPLAY").empty()) {
        std::fprintf(stderr, "%s: no hay pantalla en la que abrir la ventana: ni DISPLAY ni WAYLAND_DISPLAY "
                             "están definidas.\n", program.name);
        return 1;
    }

    // A game started by a launcher keeps the launcher's name; anything else names itself.
    const Entry* own = entryOf(program.name);
    const Entry* inherited = entryOf(environment("RESOURCE_NAME"));
    if (!(inherited && inherited->launcher && !(own && own->launcher))) ::setenv("RESOURCE_NAME", program.name, 1);

    g_program = &program;
    g_held = new std::vector<HeldMessage>;
    g_previous = qInstallMessageHandler(holdMessage);
    qAddPreRoutine(passMessagesOn);
    return std::nullopt;
}

void leaveDisplayFailureToTheOther() { g_tellDisplayFailure = false; }

std::string desktopFileName(const char* program) {
    if (const Entry* entry = entryOf(environment("RESOURCE_NAME"))) return entry->desktopId;
    if (const Entry* entry = entryOf(program)) return entry->desktopId;
    return program;
}

}  // namespace commandline
