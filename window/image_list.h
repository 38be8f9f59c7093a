// SPDX-License-Identifier: GPL-3.0-or-later
// The twelve card pictures, loaded once from the program's resources.
#pragma once

#include <QPixmap>
#include <array>

#include "game/form.h"

namespace window {

class ImageList {
public:
    // Needs a QGuiApplication. Loads every picture, so the list is whole before any window
    // that deals from it exists.
    ImageList();
    ImageList(const ImageList&) = delete;
    ImageList& operator=(const ImageList&) = delete;

    // The picture at position n, 1 to 12: the same object at every fetch.
    const QPixmap& ListImages(int n) const;
    // The picture of a face, or nullptr for no face.
    const QPixmap* picture(game::Face face) const;

    // The resource path of picture n, for tools that read the stored file itself.
    static QString resourcePath(int n);

private:
    std::array<QPixmap, game::kPictures> m_pictures;
};

}  // namespace window
