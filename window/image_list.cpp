// SPDX-License-Identifier: GPL-3.0-or-later
#include "image_list.h"

namespace window {

QString ImageList::resourcePath(int n) {
    // Pictures 1 to 11 are JPEG, picture 12 a GIF.
    return QStringLiteral(":/faces/face%1.%2").arg(n, 2, 10, QLatin1Char('0')).arg(n == 12 ? "gif" : "jpg");
}

ImageList::ImageList(PathOf pathOf) : m_pathOf(pathOf) {}

const QPixmap& ImageList::decoded(int n) const {
    Picture& picture = m_pictures.at(n - 1);
    if (!picture.tried) {
        picture.tried = true;
        picture.pixmap.load(m_pathOf(n));
    }
    return picture.pixmap;
}

QString ImageList::decodeAll() const {
    for (int n = 1; n <= game::kPictures; ++n)
        if (decoded(n).isNull())
            return QStringLiteral("No se pudo cargar la imagen %1: el programa está incompleto o dañado.")
                .arg(m_pathOf(n));
    return {};
}

const QPixmap& ImageList::ListImages(int n) const {
    Q_ASSERT(n >= 1 && n <= game::kPictures);
    return decoded(n);
}

const QPixmap* ImageList::picture(game::Face face) const {
    if (face.number < 1 || face.number > game::kPictures) return nullptr;
    return &decoded(face.number);
}

}  // namespace window
