// SPDX-License-Identifier: GPL-3.0-or-later
// The two ways the rules reach the outside: the line to the other machine, and the end of the game.
#pragma once

#include <string>

namespace game {

// The four words the machines speak; their bytes on the line are the link's business.
enum class Word { Empezado, iniciado, Continua, Perdiste };

class Line {
public:
    virtual ~Line() = default;
    virtual void send(Word word) = 0;
};

class Ending {
public:
    virtual ~Ending() = default;
    // Shows a modal box with one OK button and no icon, then ends the program.
    // The rules ignore every event after this call, should it return.
    virtual void endWithBox(const std::string& text, const std::string& title) = 0;
};

}  // namespace game
