// SPDX-License-Identifier: GPL-3.0-or-later
#include "news.h"

#include <QStringList>

#include "picture_names.h"

namespace window {

// Turns the form into Spanish text for a screen reader: cardState describes one slot from the form
// alone, while BoardNews::next compares the form with what it kept at the previous call. It
// therefore has to see the drawings in order.
QString cardState(const game::Form& f, int slot) {
    QStringList parts;
    if (game::faceDown(f, slot)) {
        parts << QStringLiteral("boca abajo");
    } else {
        const QString picture = pictureName(f.Picture1[slot].Picture);
        parts << (picture.isEmpty() ? QStringLiteral("sin dibujo") : picture);
    }
    if (!game::inPlay(f, slot))
        parts << QStringLiteral("emparejada");
    else if (!game::faceDown(f, slot))
        parts << QStringLiteral("boca arriba");
    else
        parts << (game::reachable(f, slot) ? QStringLiteral("se puede girar") : QStringLiteral("no se puede girar ahora"));
    return parts.join(QStringLiteral(", "));
}

QString BoardNews::next(const game::Form& f, std::int64_t sinceLast) {
    QString news;
    // Tested first, so an unlock hides any count change in the same drawing.
    if (m_drawnLocked && !game::locked(f)) {
        news = QStringLiteral("Es tu turno");
    } else if (f.Cuenta > m_drawnCuenta && f.Cuenta > 0) {
        news = QStringLiteral("Fallo. Cuenta atrás: %1").arg(f.Cuenta);
        m_countTold = false;
    } else if (f.Cuenta < m_drawnCuenta && m_drawnCuenta > 0) {
        if (f.Cuenta <= 0) {
            news = QStringLiteral("Cartas boca abajo. Turno del otro jugador");
        } else if (!m_countTold && sinceLast >= kQuietMilliseconds) {
            // With a drawn count of 3, now 2, and 600 ms gone, this tells 2; the step to 1 is then
            // silent.
            news = QStringLiteral("Cuenta atrás: %1").arg(f.Cuenta);
            m_countTold = true;
        }
    }
    // Kept even when nothing is told, so a silent step is not reported later.
    m_drawnLocked = game::locked(f);
    m_drawnCuenta = f.Cuenta;
    return news;
}

}  // namespace window
