// SPDX-License-Identifier: GPL-3.0-or-later
#include "game.h"

#include <limits>

namespace game {

namespace {
constexpr std::int16_t kPairPoints = 10;
constexpr std::int16_t kWinningScore = 120;
constexpr std::int16_t kMissCount = 3;

std::int16_t plus(std::int16_t a, std::int16_t b) { return static_cast<std::int16_t>(a + b); }
}  // namespace

Game::Game(Variant variant, Line& line, Ending& ending, Random& random)
    : m_variant(variant), m_line(line), m_ending(ending), m_random(random), m_form(createdForm(variant)) {}

void Game::end(const std::string& text, const std::string& title) {
    // Set first: ticks and reads that arrive while the box is open must change nothing.
    m_ended = true;
    m_ending.endWithBox(text, title);
}

void Game::load() {
    if (m_ended) return;
    m_form.Cuenta = 0;
    m_form.Label1.Caption = decimal(m_form.Cuenta);
    if (m_variant == Variant::Zelpo)
        for (int i = 0; i < kSlots; ++i) m_form.Command2[i].Enabled = false;
}

void Game::clickStart() {
    if (m_ended || !m_form.Command1.Enabled) return;
    m_form.Command1.Enabled = false;
    m_form.Marcador = 0;
    m_line.send(Word::Empezado);
    // Anything at all left by the last read means the other machine has started first.
    if (!m_form.Label3.Caption.empty()) m_line.send(Word::iniciado);
    m_random.reseedFromClock();
    for (int i = 0; i < kSlots; ++i) {
        m_form.Command2[i].Visible = true;
        m_form.Command2[i].Enabled = false;
    }
    for (int pass = 1; pass <= 2; ++pass) {
        for (int f = 0; f < kPictures; ++f) {
            int s = 0;
            // The last face is empty at the deal, so this accepts exactly the faceless slots.
            do {
                s = drawSlot(m_random.next());
            } while (m_form.Picture1[s].Picture != m_form.Picture2.Picture);
            m_form.Picture1[s].Picture = Face{f + 1};
        }
    }
}

void Game::clickCard(int index) {
    if (m_ended || !reachable(m_form, index)) return;
    m_form.Command2[index].Enabled = false;
    for (int j = 0; j < kSlots; ++j) {
        if (faceDown(m_form, j)) continue;
        if (!inPlay(m_form, j)) continue;
        // Only the clicked face and the last face are compared; slot j's own face takes no part.
        if (m_form.Picture1[index].Picture == m_form.Picture2.Picture) {
            m_form.Command2[index].Enabled = false;
            m_form.Command2[j].Enabled = false;
            m_form.Picture1[index].Enabled = false;
            m_form.Picture1[j].Enabled = false;
            for (int i = 0; i < kSlots; ++i) m_form.Command2[i].Enabled = true;
            m_form.Marcador = plus(m_form.Marcador, kPairPoints);
            if (m_form.Marcador == kWinningScore) {
                Reiniciar();
                return;  // the program ends: nothing more of this click runs
            }
            m_form.Text1.Text = decimal(m_form.Marcador);
        } else {
            m_form.Cuenta = kMissCount;
            m_form.Label1.Caption = decimal(kMissCount);
            m_form.Label1.Visible = true;
            for (int i = 0; i < kSlots; ++i) m_form.Command2[i].Enabled = false;
        }
    }
    m_form.Picture2.Picture = m_form.Picture1[index].Picture;
    m_form.Command2[index].Visible = false;
}

void Game::Reiniciar() {
    m_line.send(Word::Perdiste);
    end("Ganaste la partida: Tu marcador es 120", "Fin del juego");
}

void Game::tick() {
    if (m_ended) return;
    // Held at the floor after nine hours without a miss, instead of overflowing.
    if (m_form.Cuenta > std::numeric_limits<std::int16_t>::min()) m_form.Cuenta = plus(m_form.Cuenta, -1);
    m_form.Label1.Caption = decimal(m_form.Cuenta);
    if (m_form.Cuenta != 0) return;

    m_form.Label1.Visible = false;
    for (int i = 0; i < kSlots; ++i) {
        if (inPlay(m_form, i)) {
            m_form.Command2[i].Visible = true;
            m_form.Command2[i].Enabled = false;
        }
        m_line.send(Word::Continua);  // once per slot walked: the peer acts on any one of them
    }
}

}  // namespace game
