// SPDX-License-Identifier: GPL-3.0-or-later
#include "receive.h"

#include "words.h"

namespace playerlink {

void Comm1_OnComm(game::Game& game, std::string_view read) {
    if (game.ended()) return;  // a read that comes while an end-of-game box is open changes nothing
    game::Form& f = game.form();
    f.Label3.Caption = std::string(read);

    // Three separate tests on the whole text, each reading the label anew; at most one matches.
    if (wordOf(f.Label3.Caption) == game::Word::Continua) {
        for (int i = 0; i < game::kSlots; ++i) {
            if (game::inPlay(f, i)) {
                f.Command2[i].Visible = true;
                f.Command2[i].Enabled = true;
            }
        }
    }
    if (wordOf(f.Label3.Caption) == game::Word::iniciado) {
        for (int i = 0; i < game::kSlots; ++i) f.Command2[i].Enabled = true;
    }
    if (wordOf(f.Label3.Caption) == game::Word::Perdiste) {
        game.end("Perdiste Losser", "Fin de juego");
    }
}

}  // namespace playerlink
