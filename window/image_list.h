// SPDX-License-Identifier: GPL-3.0-or-later
// The twelve card pictures of the program's resources, each decoded on its first need.
#pragma once

#include <QString>
#include <array>

#include "card_picture.h"
#include "game/form.h"

namespace window {

class ImageList {
public:
    // Where picture n, 1 to 12, is stored at scale 1; its larger images lie beside it, named
    // as Qt names them (face01@2x.jpg).
    using PathOf = QString (*)(int n);

    // Needs a QGuiApplication. Decodes nothing: the window appears sooner without the pictures
    // and the image readers, which only the deal needs.
    explicit ImageList(PathOf pathOf = resourcePath);
    ImageList(const ImageList&) = delete;
    ImageList& operator=(const ImageList&) = delete;

    // Decodes every picture not yet decoded. Empty text when all twelve are there, otherwise a
    // Spanish message naming the first one that would not load, which stays empty.
    QString decodeAll() const;

    // The picture at position n, 1 to 12: the same object at every fetch, decoded at the first.
    const CardPicture& ListImages(int n) const;
    // The picture of a face, or nullptr for no face.
    const CardPicture* picture(game::Face face) const;

    // The resource path of picture n, for tools that read the stored file itself.
    static QString resourcePath(int n);
    // The path of a picture's image at scale 2 or 3, beside the one at scale 1.
    static QString atScale(const QString& path, int scale);

private:
    // One object per picture for the whole run, so that a face keeps its identity.
    struct Picture {
        CardPicture picture;
        bool tried = false;  // decoded, or failed to
    };
    const CardPicture& decoded(int n) const;

    PathOf m_pathOf;
    mutable std::array<Picture, game::kPictures> m_pictures{};
};

}  // namespace window
