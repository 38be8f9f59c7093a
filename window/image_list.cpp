// SPDX-License-Identifier: GPL-3.0-or-later
#include "image_list.h"

namespace window {

// The number is padded to two digits: 3 gives :/faces/face03.jpg, 12 gives :/faces/face12.gif.
QString ImageList::resourcePath(int n) {
    // Pictures 1 to 11 are JPEG, picture 12 a GIF.
    return QStringLiteral(":/faces/face%1.%2").arg(n, 2, 10, QLatin1Char('0')).arg(n == 12 ? "gif" : "jpg");
}

ImageList::ImageList(PathOf pathOf) : m_pathOf(pathOf) {}

QString ImageList::atScale(const QString& path, int scale) {
    if (scale == 1) return path;
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    return path.left(dot) + QStringLiteral("@%1x").arg(scale) + path.mid(dot);
}

const CardPicture& ImageList::decoded(int n) const {
    Picture& picture = m_pictures.at(n - 1);
    if (!picture.tried) {
        // Set before loading, so a picture that fails is not read again at each call.
        picture.tried = true;
        for (int scale = 1; scale <= CardPicture::kScales; ++scale) {
            QPixmap& image = picture.picture.m_images.at(scale - 1);
            // A failed load leaves the image null, which is how decodeAll() finds it.
            image.load(atScale(m_pathOf(n), scale));
            image.setDevicePixelRatio(scale);  // drawn at the logical size of scale 1
        }
    }
    return picture.picture;
}

QString ImageList::decodeAll() const {
    // The first decoded(n) loads all scales of picture n; a failure returns at once, leaving later
    // pictures undecoded.
    for (int n = 1; n <= game::kPictures; ++n)
        for (int scale = 1; scale <= CardPicture::kScales; ++scale)
            if (decoded(n).atScale(scale).isNull())
                return QStringLiteral("No se pudo cargar la imagen %1: el programa está incompleto o dañado.")
                    .arg(atScale(m_pathOf(n), scale));
    return {};
}

const CardPicture& ImageList::ListImages(int n) const {
    // Without assertions, a wrong n still throws, from at() in decoded().
    Q_ASSERT(n >= 1 && n <= game::kPictures);
    return decoded(n);
}

const CardPicture* ImageList::picture(game::Face face) const {
    if (face.number < 1 || face.number > game::kPictures) return nullptr;
    // Points into m_pictures, so it is valid only while this ImageList lives.
    return &decoded(face.number);
}

}  // namespace window
