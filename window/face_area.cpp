// SPDX-License-Identifier: GPL-3.0-or-later
#include "face_area.h"

#include <QPainter>

#include "accessible.h"

namespace window {

FaceArea::FaceArea(QWidget* parent) : QFrame(parent) {
    // To a screen reader a face area is a card or a picture, not the frame Qt takes a QFrame for.
    installAccessibleInterfaces();
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(2);
    // Opaque in the toolkit's own colour, which shows below a picture shorter than the inside.
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
}

void FaceArea::setFace(const CardPicture* face) {
    if (face == m_face) return;
    m_face = face;
    update();
}

void FaceArea::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter painter(this);
    if (m_face) {
        // Unscaled from the inside's top-left corner; whatever reaches past the inside is cut off.
        // On a scaled screen the image of that scale fills the same logical place pixel for
        // pixel; between scales the painter reduces the next larger one, smoothly.
        const QRect inside = contentsRect();
        painter.setClipRect(inside);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(inside.topLeft(), m_face->forPixelRatio(devicePixelRatioF()));
        painter.setClipping(false);
    }
    if (hasFocus()) {
        // The frame shows where the keyboard focus is, as the back is often in front of the rest.
        QPen pen(palette().color(QPalette::Highlight), frameWidth());
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        const qreal half = frameWidth() / 2.0;
        painter.drawRect(QRectF(rect()).adjusted(half, half, -half, -half));
    }
}

}  // namespace window
