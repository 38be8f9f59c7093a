// SPDX-License-Identifier: GPL-3.0-or-later
// The game window: builds the controls, draws the board state, and routes events to the rules.
#pragma once

#include <QIcon>
#include <QWidget>
#include <array>
#include <string>

#include "game/game.h"

class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QTimer;

namespace window {

class FaceArea;
class ImageList;

// The program's icon, 16, 32, 48, 128 and 256 pixels, the same for both builds.
QIcon programIcon();

// The window holds no rule: every event goes to the rules, then render() draws what they left.
//
// Closing the window ends the program at once: closeEvent stops Timer1 and emits closed(), and
// Qt's quitOnLastWindowClosed ends the event loop. The program must then end without a box and
// without writing any new word; the serial line still lets out, briefly, what the rules had
// already written.
class FrmDuplinca : public QWidget {
    Q_OBJECT
public:
    FrmDuplinca(game::Game& game, const ImageList& images, QWidget* parent = nullptr);

    // Runs the rules' load and draws; called once the port is open, before show().
    void load();
    // Draws the whole board state onto the widgets.
    void render();

    // The controls under their names, for the programs and the tests.
    FaceArea* Picture1(int slot) const { return m_Picture1.at(slot); }
    QPushButton* Command2(int slot) const { return m_Command2.at(slot); }
    QPushButton* Command1() const { return m_Command1; }
    QLabel* Label1() const { return m_Label1; }
    QLabel* Label2() const { return m_Label2; }
    QLineEdit* Text1() const { return m_Text1; }
    QLabel* Label3() const { return m_Label3; }
    FaceArea* Picture2() const { return m_Picture2; }
    QTimer* Timer1() const { return m_Timer1; }

public slots:
    // One read of the line, routed to the receive handler.
    void onRead(const std::string& read);

signals:
    void closed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void createControls();
    void setTabOrder();
    void connectEvents();
    // Runs one handler of the rules, then draws the board it leaves.
    template <typename Handler>
    void handle(Handler&& handler);

    game::Game& m_game;
    const ImageList& m_images;
    std::array<FaceArea*, game::kSlots> m_Picture1{};
    std::array<QPushButton*, game::kSlots> m_Command2{};
    QPushButton* m_Command1 = nullptr;
    QLabel* m_Label1 = nullptr;
    QLabel* m_Label2 = nullptr;
    QLineEdit* m_Text1 = nullptr;
    QLabel* m_Label3 = nullptr;
    FaceArea* m_Picture2 = nullptr;
    QTimer* m_Timer1 = nullptr;
    bool m_shownBefore = false;
};

// A modal box with the text under the title, one OK button and no icon; returns when closed,
// however it was closed.
void showEndBox(QWidget* parent, const QString& text, const QString& title);

// The OK button of a box of the game reads "Aceptar" whatever the machine's language: the
// programs carry no translations, so Qt's own word for it would stay English.
void sayAceptar(QMessageBox& box);

}  // namespace window
