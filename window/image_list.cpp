// SPDX-License-Identifier: GPL-3.0-or-later
#include "image_list.h"

#include <QFile>

namespace window {

QString ImageList::resourcePath(int n) {
    // Pictures 1 to 11 are JPEG, picture 12 a GIF.
    return QStringLiteral(":/faces/face%1.%2").arg(n, 2, 10, QLatin1Char('0')).arg(n == 12 ? "gif" : "jpg");
}

ImageList::ImageList() {
    for (int n = 1; n <= game::kPictures; ++n) {
        QPixmap& picture = m_pictures[n - 1];
        // A picture that does not load is a broken build, not something a player can mend.
        if (!picture.load(resourcePath(n)))
            qFatal("Duplinca: no se pudo cargar la imagen %s", qPrintable(resourcePath(n)));
    }
}

const QPixmap& ImageList::ListImages(int n) const {
    Q_ASSERT(n >= 1 && n <= game::kPictures);
    return m_pictures.at(n - 1);
}

const QPixmap* ImageList::picture(game::Face face) const {
    if (face.number < 1 || face.number > game::kPictures) return nullptr;
    return &m_pictures[face.number - 1];
}

}  // namespace window
