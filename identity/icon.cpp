// SPDX-License-Identifier: GPL-3.0-or-later
#include "identity/icon.h"

#include <QImage>
#include <QPixmap>

#include "identity/icon_pixels.h"

namespace identity {

QIcon programIcon() {
    // Pixels decoded at build time: the first image reader of a program loads every image
    // plugin (and the JPEG library), whatever format it is told. Kept in the format that X is
    // sent, so that neither the pixmaps nor the window's icon convert them.
    QIcon icon;
    for (const IconPixels& size : iconPixels())
        icon.addPixmap(QPixmap::fromImage(QImage(reinterpret_cast<const uchar*>(size.argb), size.width, size.height,
                                                 QImage::Format_ARGB32),
                                          Qt::NoFormatConversion));
    return icon;
}

}  // namespace identity
