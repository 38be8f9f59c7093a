// SPDX-License-Identifier: GPL-3.0-or-later
#include "builds/display.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <unistd.h>

#include <algorithm>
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

// Qt's own words for a display that is set but does not answer, X11's and Wayland's. Any other
// reason (a platform plugin that is missing, or one that failed otherwise) is not the display's.
bool displayDidNotAnswer(const QString& reason) {
    return reason.startsWith(QLatin1String("could not connect to display")) ||
           reason.startsWith(QLatin1String("Failed to create wl_display"));
}

// What Qt said before it gave up, each in «»: its warnings (of its platform plugins), less those
// that only repeat that a plugin was found but did not start; else the fatal message's first
// line. Whether they all say that a display did not answer, in onlyTheDisplay.
QString qtReasons(const QString& fatal, bool& onlyTheDisplay) {
    QStringList reasons;
    for (const HeldMessage& message : *g_held) {
        if (message.type != QtDebugMsg && message.type != QtInfoMsg &&
            !message.text.contains(QLatin1String("even though it was found")))
            reasons << message.text.trimmed();
    }
    onlyTheDisplay = !reasons.isEmpty() && std::all_of(reasons.cbegin(), reasons.cend(), displayDidNotAnswer);
    if (reasons.isEmpty()) reasons << fatal.section(QLatin1Char('\n'), 0, 0).trimmed();
    return QStringLiteral("«") + reasons.join(QStringLiteral("»; «")) + QStringLiteral("»");
}

void tellFailure(const QString& fatal) {
    bool onlyTheDisplay = false;
    const QByteArray reasons = qtReasons(fatal, onlyTheDisplay).toLocal8Bit();
    if (onlyTheDisplay)
        std::fprintf(stderr, "%s: no se pudo abrir la pantalla (%s, %s). Qt dice: %s.\n", g_program,
                     shown("DISPLAY").c_str(), shown("WAYLAND_DISPLAY").c_str(), reasons.constData());
    else
        std::fprintf(stderr, "%s: no se pudo abrir la ventana (%s, %s, %s). Qt dice: %s.\n", g_program,
                     shown("QT_QPA_PLATFORM").c_str(), shown("DISPLAY").c_str(), shown("WAYLAND_DISPLAY").c_str(),
                     reasons.constData());
    std::fflush(stderr);
}

void holdMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        if (g_tellDisplayFailure) tellFailure(text);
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
