// The game window: builds the controls, draws the board state, and routes events to the rules.
#pragma once

#include <QWidget>
#include <string>

#include "game/game.h"

namespace window {

class ImageList;

class FrmDuplinca : public QWidget {
    Q_OBJECT
public:
    FrmDuplinca(game::Game& game, const ImageList& images, QWidget* parent = nullptr);

    // Runs the rules' load and draws; called once the port is open, before show().
    void load();
    // Draws the whole board state onto the widgets.
    void render();

public slots:
    // One read of the line, routed to the receive handler.
    void onRead(const std::string& read);
};

// A modal box with the text under the title, one OK button and no icon; returns when closed.
void showEndBox(QWidget* parent, const QString& text, const QString& title);

}  // namespace window
