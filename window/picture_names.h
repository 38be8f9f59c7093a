// SPDX-License-Identifier: GPL-3.0-or-later
// The Spanish names of the twelve card pictures, as a screen reader says them.
#pragma once

#include <QString>

#include "game/form.h"

namespace window {

// What a face shows, in the order of the image list; empty for no face.
inline QString pictureName(game::Face face) {
    static const char* const names[game::kPictures] = {
        "sol",  "pez",  "gato", "manzana", "seta", "cohete",
        "árbol", "casa", "flor", "rana",    "muñeco de nieve", "estrella",
    };
    if (face.number < 1 || face.number > game::kPictures) return {};
    return QString::fromUtf8(names[face.number - 1]);
}

}  // namespace window
