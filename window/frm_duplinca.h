// SPDX-License-Identifier: GPL-3.0-or-later
// The game window: builds the controls, draws the board state, and routes events to the rules.
#pragma once

#include <QWidget>
#include <array>
#include <string>

#include "game/game.h"
#include "grid.h"
#include "news.h"

class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace window {

class Announcer;
class FaceArea;
class ImageList;

// The window holds no rule: every event goes to the rules, then render() draws what they left.
//
// Closing the window (its close button, Ctrl+Q or Ctrl+W) ends the program at once: closeEvent
// stops Timer1 and emits closed(), and Qt's quitOnLastWindowClosed ends the event loop. The
// program must then end without a box and without writing any new word; the serial line still
// lets out, briefly, what the rules had already written.
class FrmDuplinca : public QWidget {
    Q_OBJECT
public:
    FrmDuplinca(game::Game& game, const ImageList& images, QWidget* parent = nullptr);
    ~FrmDuplinca() override;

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
    // The news for a screen reader.
    const Announcer* announcer() const { return m_announcer; }
    // For two games on one screen: each piece of news names its game (its build's name).
    void nameNewsAfter(const QString& game);
    QTimer* Timer1() const { return m_Timer1; }

public slots:
    // One read of the line, routed to the receive handler.
    void onRead(const std::string& read);

signals:
    void closed();
    // The start found a card picture that would not load (a broken installation); the game
    // has not started. A Spanish message naming the picture.
    void picturesFailed(const QString& message);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // The grid's own keys on the face areas and backs: arrows, Home, End, Space and Enter.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createControls();
    void setTabOrder();
    void connectEvents();
    // The slot whose face area or back is the widget, or -1.
    int slotOf(const QObject* widget) const;
    // Where the keyboard lands on a slot: its back while it can be clicked, else its face area
    // while it is in play; nullptr for a matched slot.
    QWidget* focusTarget(int slot) const;
    // Moves the focus from a slot as the key says (see gridTarget); where it cannot move, the
    // focus stays and a screen reader is told why, once for a key held down.
    void moveFocus(int slot, GridKey key, bool repeated);
    // A key on a slot's face area or back (the receiver): true when the grid took it.
    bool gridKey(int slot, const QObject* receiver, const QKeyEvent& key);
    // Tells a screen reader what matters in the board just drawn: what the card it heard as
    // focused (heardSlot, -1 for none) says now where that changed, the turn come, a miss, the count.
    void announceChanges(const game::Form& f, int heardSlot, const QString& heardState);
    // Keeps a screen reader's focus on the card, and notes what it heard of the card.
    void focusChanged(QWidget* now);
    // After drawing: keeps the focus that was on a slot on the board, on that slot where it can,
    // and on its back once the back can be clicked again.
    void keepFocusOnBoard(int slot, bool backCouldBeClicked);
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
    Announcer* m_announcer = nullptr;
    QMetaObject::Connection m_focusWatch;
    bool m_shownBefore = false;
    // The game's news for the screen reader, read off the board as drawn before and now.
    BoardNews m_news;
    // The card a screen reader last spoke of as focused (-1 for none), and the state it heard.
    int m_heardSlot = -1;
    QString m_heardState;
};

}  // namespace window
