// SPDX-License-Identifier: GPL-3.0-or-later
#include "builds/display.h"

#include <QCoreApplication>
#include <QString>
#include <QtGlobal>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace app {
namespace {

std::string_view environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string shown(const char* name) {
    const std::string_view value = environment(name);
    return std::string(name) + (value.empty() ? " sin definir" : "=" + std::string(value));
}

const char* g_program = nullptr;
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
            std::fprintf(stderr, "%s: no se pudo abrir la pantalla (%s, %s).\n", g_program,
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

bool displayIsSet() {
    // Unless told to use another platform plugin (offscreen, as in the tests, or vnc), Qt
    // takes X11 or Wayland.
    const std::string_view platform = environment("QT_QPA_PLATFORM");
    const bool needsDisplay =
        platform.empty() || platform.find("xcb") != platform.npos || platform.find("wayland") != platform.npos;
    return !needsDisplay || !environment("DISPLAY").empty() || !environment("WAYLAND_DISPLAY").empty();
}

void preferX11WherePlacing() {
    if (environment("QT_QPA_PLATFORM").empty() && !environment("DISPLAY").empty() &&
        !environment("WAYLAND_DISPLAY").empty())
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
}

void holdQtMessagesUntilTheDisplayOpens(const char* program) {
    g_program = program;
    g_held = new std::vector<HeldMessage>;
    g_previous = qInstallMessageHandler(holdMessage);
    qAddPreRoutine(passMessagesOn);
}

void leaveDisplayFailureToTheOther() { g_tellDisplayFailure = false; }

}  // namespace app
