// SPDX-License-Identifier: GPL-3.0-or-later
// The end-of-game box, and the Spanish word on the one button of every box of the game.
#pragma once

#include <QString>

class QMessageBox;
class QWidget;

namespace window {

// A modal box with the text under the title, one OK button and no icon; returns when closed,
// however it was closed.
void showEndBox(QWidget* parent, const QString& text, const QString& title);

// The OK button of a box of the game reads "Aceptar" whatever the machine's language: the
// programs carry no translations, so Qt's own word for it would stay English.
void sayAceptar(QMessageBox& box);

}  // namespace window
