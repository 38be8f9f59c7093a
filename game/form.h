// SPDX-License-Identifier: GPL-3.0-or-later
// Everything one player's game knows, held as the window's controls hold it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace game {

inline constexpr int kSlots = 24;
inline constexpr int kPictures = 12;

enum class Variant { Duplinca, Zelpo };

// A face is the identity of one picture of the image list: its position 1 to 12,
// or 0 for no face. Faces compare by identity, so two empty faces are equal.
struct Face {
    int number = 0;
    friend bool operator==(Face, Face) = default;
};

struct PictureBox {
    Face Picture{};
    friend bool operator==(const PictureBox&, const PictureBox&) = default;
};
struct FaceArea {
    Face Picture{};
    bool Enabled = true;  // in play while enabled
    friend bool operator==(const FaceArea&, const FaceArea&) = default;
};
struct CardBack {
    bool Visible = true;  // face down while visible
    bool Enabled = true;
    friend bool operator==(const CardBack&, const CardBack&) = default;
};
struct StartButton {
    bool Enabled = true;  // the start is still to come
    friend bool operator==(const StartButton&, const StartButton&) = default;
};
struct TextBox {
    std::string Text;
    friend bool operator==(const TextBox&, const TextBox&) = default;
};
struct Label {
    std::string Caption;
    bool Visible = true;
    friend bool operator==(const Label&, const Label&) = default;
};

struct Form {
    std::array<FaceArea, kSlots> Picture1{};
    std::array<CardBack, kSlots> Command2{};
    PictureBox Picture2{};  // the face turned most recently; never shown
    StartButton Command1{};
    TextBox Text1{"00"};
    Label Label1{};         // the miss countdown
    Label Label3{};         // the text last read from the line
    std::int16_t Marcador = 0;
    std::int16_t Cuenta = 0;
    friend bool operator==(const Form&, const Form&) = default;
};

// The controls as the window creates them, before the load event runs.
inline Form createdForm(Variant variant) {
    Form f;
    f.Label1.Visible = variant == Variant::Duplinca;
    return f;
}

inline bool inPlay(const Form& f, int i) { return f.Picture1[i].Enabled; }
inline bool faceDown(const Form& f, int i) { return f.Command2[i].Visible; }

// A click reaches a back only while the back is shown and enabled and its face
// area is enabled: a disabled face area passes no click to what it contains.
inline bool reachable(const Form& f, int i) {
    return i >= 0 && i < kSlots && f.Command2[i].Visible && f.Command2[i].Enabled && inPlay(f, i);
}

inline bool locked(const Form& f) {
    for (const CardBack& back : f.Command2)
        if (back.Enabled) return false;
    return true;
}

// Plain base 10, a minus sign for negative values, no padding.
inline std::string decimal(int value) { return std::to_string(value); }

}  // namespace game
