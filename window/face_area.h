// SPDX-License-Identifier: GPL-3.0-or-later
// A picture box: a sunken frame around an inside that shows a picture unscaled, at its logical
// size, from the image that suits the screen's scale.
#pragma once

#include <QFrame>

#include "card_picture.h"

namespace window {

class FaceArea : public QFrame {
    Q_OBJECT
public:
    explicit FaceArea(QWidget* parent = nullptr);

    // Holds a reference to a picture of the image list, never a copy; nullptr for none.
    void setFace(const CardPicture* face);
    const CardPicture* face() const { return m_face; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const CardPicture* m_face = nullptr;
};

}  // namespace window
