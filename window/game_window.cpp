// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/game_window.h"

#include "window/frm_duplinca.h"

namespace window {

// Forwards each call to the one FrmDuplinca it creates and owns, so callers need only the forward
// declaration.
GameWindow::GameWindow(game::Game& game, const ImageList& images)
    : m_frm(std::make_unique<FrmDuplinca>(game, images)) {}

GameWindow::~GameWindow() = default;

QWidget& GameWindow::widget() { return *m_frm; }

void GameWindow::nameNewsAfter(const QString& game) { m_frm->nameNewsAfter(game); }

void GameWindow::onPicturesFailed(std::function<void(const QString&)> failed) {
    // The form is also the receiver, so the connection ends with it; a second call adds another
    // handler.
    QObject::connect(m_frm.get(), &FrmDuplinca::picturesFailed, m_frm.get(), std::move(failed));
}

void GameWindow::load() { m_frm->load(); }

void GameWindow::read(const std::string& text) { m_frm->onRead(text); }

}  // namespace window
