// SPDX-License-Identifier: GPL-3.0-or-later
// One card picture: the one object that is its identity, with its image for every screen scale.
#pragma once

#include <QPixmap>
#include <QSize>
#include <array>

namespace window {

class ImageList;

// The image is held at 1, 2 and 3 times the pixels, each with that device pixel ratio, so all
// three have the same logical size and a screen scaled by 2 or 3 draws the picture sharp.
class CardPicture {
public:
    static constexpr int kScales = 3;

    // The image at scale 1, 2 or 3.
    const QPixmap& atScale(int scale) const { return m_images.at(scale - 1); }
    // The image to draw on a device of this pixel ratio: the first scale that reaches it, else
    // the largest, which the painter reduces.
    const QPixmap& forPixelRatio(qreal ratio) const {
        for (const QPixmap& image : m_images)
            if (image.devicePixelRatio() >= ratio - 0.01) return image;
        return m_images.back();
    }
    // In logical pixels: the size in pixels of the image at scale 1.
    QSize size() const { return m_images[0].size(); }
    // True while any of its images is missing: not decoded yet, or failed to load.
    bool isNull() const {
        for (const QPixmap& image : m_images)
            if (image.isNull()) return true;
        return false;
    }

private:
    friend class ImageList;  // which decodes the images
    std::array<QPixmap, kScales> m_images{};
};

}  // namespace window
