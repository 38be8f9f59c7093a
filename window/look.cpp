// SPDX-License-Identifier: GPL-3.0-or-later
#include "look.h"

#include <QApplication>
#include <QEvent>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

namespace window {
namespace {

// The classes a desktop's theme may give palettes of their own, apart from the application's.
constexpr const char* themedClasses[] = {
    "QToolButton", "QAbstractButton", "QCheckBox", "QRadioButton", "QHeaderView",
    "QAbstractItemView", "QMessageBoxLabel", "QTabBar", "QLabel", "QGroupBox",
    "QMenu", "QMenuBar", "QTextEdit", "QTextControl", "QLineEdit",
};

// Every role of every group set, so that no colour is filled in from the desktop's palette, not
// even when the desktop changes its theme.
QPalette inFull(const QPalette& light) {
    QPalette own;
    for (int group = 0; group < QPalette::NColorGroups; ++group) {
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const auto g = QPalette::ColorGroup(group);
            const auto r = QPalette::ColorRole(role);
            own.setBrush(g, r, light.brush(g, r));
        }
    }
    return own;
}

// Sets the light palette wherever the palette in use is another.
void keepLight() {
    static bool keeping = false;  // each palette set here brings its own change events
    if (keeping) return;
    keeping = true;
    const QPalette light = QApplication::style()->standardPalette();
    if (QApplication::palette() != light) QApplication::setPalette(inFull(light));  // drops the classes' too
    for (const char* name : themedClasses) {
        const QPalette own = QApplication::palette(name);  // the application's, where the class has none
        if (!own.isCopyOf(QApplication::palette()) && own != light) QApplication::setPalette(inFull(light), name);
    }
    keeping = false;
}

// While the desktop's palette is the light one, no palette is set: a palette set in full gives
// every widget a palette object of its own, and the style then caches each card back's drawing
// apart. Should the desktop's palette change while the game runs, the light one is set then,
// before any widget repaints.
class KeepLight final : public QObject {
public:
    explicit KeepLight(QObject* application) : QObject(application) {
        setObjectName(QStringLiteral("window::KeepLight"));
        application->installEventFilter(this);
    }

    // On the application, it sees every object's events: a theme's palette for one class of
    // controls reaches only those controls.
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::ApplicationPaletteChange) keepLight();
        return false;
    }
};

}  // namespace

void useOwnLook() {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));  // owned by the application
    if (!qApp->findChild<QObject*>(QStringLiteral("window::KeepLight"), Qt::FindDirectChildrenOnly))
        new KeepLight(qApp);  // owned by the application
    keepLight();
}

}  // namespace window
