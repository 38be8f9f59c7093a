// SPDX-License-Identifier: GPL-3.0-or-later
// The game window as a program opens it: the window to place and show, the line's reads in,
// a broken installation out. Its controls stay inside the window (and its tests).
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "game/game.h"

class QWidget;

namespace window {

class FrmDuplinca;
class ImageList;

class GameWindow {
public:
    GameWindow(game::Game& game, const ImageList& images);
    ~GameWindow();
    GameWindow(const GameWindow&) = delete;
    GameWindow& operator=(const GameWindow&) = delete;

    // The top-level window, for its icon, its place on the screen and the boxes over it.
    QWidget& widget();
    // Each piece of news for a screen reader starts with this game's name.
    void nameNewsAfter(const QString& game);
    // Called with a Spanish message naming the picture when the start finds one that would not
    // load; the game has not started then.
    void onPicturesFailed(std::function<void(const QString&)> failed);
    // Runs the rules' load and draws; called once the port is open, before the window is shown.
    void load();
    // One read of the line, routed to the receive handler.
    void read(const std::string& text);

private:
    std::unique_ptr<FrmDuplinca> m_frm;
};

}  // namespace window
