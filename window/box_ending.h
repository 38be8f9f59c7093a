// SPDX-License-Identifier: GPL-3.0-or-later
// The end of a game in the window: the end box, then whatever ends the program.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

#include "game/ports.h"

namespace window {

class BoxEnding final : public game::Ending {
public:
    // thenEnd runs once the box is closed; the program decides there how it ends (for
    // example: let the line drain, then quit).
    explicit BoxEnding(std::function<void()> thenEnd) : m_thenEnd(std::move(thenEnd)) {}

    // The window the box is modal over; may be set after construction, since the window is
    // built on the rules, which are built on this ending.
    void setWindow(QWidget* window) { m_window = window; }

    void endWithBox(const std::string& text, const std::string& title) override;

private:
    std::function<void()> m_thenEnd;
    QPointer<QWidget> m_window;
};

}  // namespace window
