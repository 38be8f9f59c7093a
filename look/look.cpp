// SPDX-License-Identifier: GPL-3.0-or-later
#include "look/look.h"

#include <QApplication>
#include <QEvent>
#include <QPalette>
#include <QRgba64>
#include <QStyleFactory>

namespace look {
namespace {

// The classes a desktop's theme may give palettes of their own, apart from the application's.
constexpr const char* themedClasses[] = {
    "QToolButton", "QAbstractButton", "QCheckBox", "QRadioButton", "QHeaderView",
    "QAbstractItemView", "QMessageBoxLabel", "QTabBar", "QLabel", "QGroupBox",
    "QMenu", "QMenuBar", "QTextEdit", "QTextControl", "QLineEdit",
};

// The game's light colours, those of Qt's Fusion style on a desktop without a theme, to the
// 16 bits of each component that Qt keeps: active and inactive alike, then disabled. Fixed here,
// for the style's own palette follows the desktop (under a dark GTK theme it is the dark one).
struct RoleColours {
    QPalette::ColorRole role;
    QRgba64 normal, disabled;
};
constexpr QRgba64 rgb(quint16 red, quint16 green, quint16 blue, quint16 alpha = 0xFFFF) {
    return QRgba64::fromRgba64(red, green, blue, alpha);
}
constexpr QRgba64 grey(quint16 level) { return rgb(level, level, level); }
constexpr RoleColours kLightColours[] = {
    {QPalette::WindowText, grey(0x0000), grey(0xBEBE)},
    {QPalette::Button, grey(0xEFEF), grey(0xEFEF)},
    {QPalette::Light, grey(0xFFFF), grey(0xFFFF)},
    {QPalette::Midlight, grey(0xCB04), grey(0xCB04)},
    {QPalette::Dark, grey(0x9FF4), grey(0xBEBE)},
    {QPalette::Mid, grey(0xB890), grey(0xB890)},
    {QPalette::Text, grey(0x0000), grey(0xBEBE)},
    {QPalette::BrightText, grey(0xFFFF), grey(0xFFFF)},
    {QPalette::ButtonText, grey(0x0000), grey(0xBEBE)},
    {QPalette::Base, grey(0xFFFF), grey(0xEFEF)},
    {QPalette::Window, grey(0xEFEF), grey(0xEFEF)},
    {QPalette::Shadow, grey(0x767B), grey(0xB1B8)},
    {QPalette::Highlight, rgb(0x3030, 0x8C8C, 0xC6C6), grey(0x9191)},
    {QPalette::HighlightedText, grey(0xFFFF), grey(0xFFFF)},
    {QPalette::Link, rgb(0x0000, 0x0000, 0xFFFF), rgb(0x0000, 0x0000, 0xFFFF)},
    {QPalette::LinkVisited, rgb(0xFFFF, 0x0000, 0xFFFF), rgb(0xFFFF, 0x0000, 0xFFFF)},
    {QPalette::AlternateBase, grey(0xF7F7), grey(0xF7F7)},
    {QPalette::ToolTipBase, rgb(0xFFFF, 0xFFFF, 0xDCDC), rgb(0xFFFF, 0xFFFF, 0xDCDC)},
    {QPalette::ToolTipText, grey(0x0000), grey(0x0000)},
    {QPalette::PlaceholderText, rgb(0, 0, 0, 0x8080), rgb(0, 0, 0, 0x8080)},
};

// Sets the light palette wherever the palette in use is another.
void keepLight() {
    static bool keeping = false;  // each palette set here brings its own change events
    if (keeping) return;
    keeping = true;
    const QPalette light = lightPalette();
    if (QApplication::palette() != light) QApplication::setPalette(light);  // drops the classes' too
    for (const char* name : themedClasses) {
        const QPalette own = QApplication::palette(name);  // the application's, where the class has none
        if (!own.isCopyOf(QApplication::palette()) && own != light) QApplication::setPalette(light, name);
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

QPalette lightPalette() {
    // Every role of every group set, so that no colour is filled in from the desktop's palette,
    // not even when the desktop changes its theme.
    QPalette light;
    for (const RoleColours& c : kLightColours) {
        for (const auto group : {QPalette::Active, QPalette::Inactive})
            light.setColor(group, c.role, QColor::fromRgba64(c.normal));
        light.setColor(QPalette::Disabled, c.role, QColor::fromRgba64(c.disabled));
    }
    light.setBrush(QPalette::All, QPalette::NoRole, QBrush());
    return light;
}

void useOwnLook() {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));  // owned by the application
    if (!qApp->findChild<QObject*>(QStringLiteral("window::KeepLight"), Qt::FindDirectChildrenOnly))
        new KeepLight(qApp);  // owned by the application
    keepLight();
}

}  // namespace look
