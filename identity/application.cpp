// SPDX-License-Identifier: GPL-3.0-or-later
#include "identity/application.h"

#include <QGuiApplication>
#include <cstdlib>

#include "identity/version.h"

namespace identity {
namespace {

// Finds the desktop entry of a program in one constant table and hands it to Qt with the name and
// version. nameApplication goes through desktopFileName, which looks up the environment's name
// before the program's own. Pointers from programEntry stay valid throughout, as the table is
// static.
constexpr ProgramEntry kEntries[] = {
    {"duplinca", "org.duplinca.Duplinca", false},
    {"zelpo", "org.duplinca.Zelpo", false},
    {"duplinca-duo", "org.duplinca.DuplincaDuo", true},
    {"duplinca-red", "org.duplinca.DuplincaRed", true},
};

}  // namespace

QString buildName(game::Variant variant) {
    return variant == game::Variant::Duplinca ? QStringLiteral("Duplinca") : QStringLiteral("Zelpo");
}

const ProgramEntry* programEntry(std::string_view program) {
    for (const ProgramEntry& entry : kEntries)
        if (entry.program == program) return &entry;
    return nullptr;
}

std::string desktopFileName(const char* program) {
    const char* resourceName = std::getenv("RESOURCE_NAME");
    // getenv gives null for an unset variable, and a string_view must not be built from null.
    if (const ProgramEntry* entry = programEntry(resourceName ? resourceName : "")) return entry->desktopId;
    if (const ProgramEntry* entry = programEntry(program)) return entry->desktopId;
    // A name outside the table serves as its own id.
    return program;
}

void nameApplication(const char* program) {
    QGuiApplication::setApplicationName(QString::fromLatin1(program));
    QGuiApplication::setApplicationVersion(QString::fromLatin1(kApplicationVersion));
    QGuiApplication::setDesktopFileName(QString::fromStdString(desktopFileName(program)));
}

void printLine(std::FILE* to, const QString& text) {
    std::fprintf(to, "%s\n", text.toLocal8Bit().constData());
    std::fflush(to);
}

}  // namespace identity
