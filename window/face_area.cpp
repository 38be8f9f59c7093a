#include "face_area.h"

#include <QPainter>

namespace window {

FaceArea::FaceArea(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(2);
    // Opaque in the toolkit's own colour, which shows below a picture shorter than the inside.
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
}

void FaceArea::setFace(const QPixmap* face) {
    if (face == m_face) return;
    m_face = face;
    update();
}

void FaceArea::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    if (!m_face) return;
    // Unscaled from the inside's top-left corner; whatever reaches past the inside is cut off.
    QPainter painter(this);
    const QRect inside = contentsRect();
    painter.setClipRect(inside);
    painter.drawPixmap(inside.topLeft(), *m_face);
}

}  // namespace window
