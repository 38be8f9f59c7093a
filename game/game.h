// SPDX-License-Identifier: GPL-3.0-or-later
// The event handlers of one player's game, acting on its board state.
#pragma once

#include "form.h"
#include "ports.h"
#include "random.h"

namespace game {

class Game {
public:
    Game(Variant variant, Line& line, Ending& ending, Random& random);

    void load();              // the window's Load, after the port has been opened
    void clickStart();        // Command1_Click
    void clickCard(int index);  // Command2_Click; refused unless the back is reachable
    void tick();              // Timer1_Timer

    const Form& form() const { return m_form; }
    Variant variant() const { return m_variant; }
    bool ended() const { return m_ended; }

    // For the receive handler, which acts on the same board: write access to the
    // state, and the end of the game with its box.
    Form& form() { return m_form; }
    void end(const std::string& text, const std::string& title);

private:
    void Reiniciar();

    Variant m_variant;
    Line& m_line;
    Ending& m_ending;
    Random& m_random;
    Form m_form;
    bool m_ended = false;
};

}  // namespace game
