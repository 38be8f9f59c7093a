// SPDX-License-Identifier: GPL-3.0-or-later
#include "end_box.h"

#include <QMessageBox>
#include <QPushButton>

#include "box_ending.h"
#include "frm_duplinca.h"

namespace window {

void sayAceptar(QMessageBox& box) {
    if (QAbstractButton* ok = box.button(QMessageBox::Ok)) ok->setText(QStringLiteral("Aceptar"));
}

void showEndBox(QWidget* parent, const QString& text, const QString& title) {
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    // With a single button, Escape and the title bar's close both answer OK.
    box.setEscapeButton(QMessageBox::Ok);
    sayAceptar(box);
    box.exec();
}

void BoxEnding::endWithBox(const std::string& text, const std::string& title) {
    // The box opens in the middle of a handler: let the window show what the handler has done
    // so far (above all "Perdiste" in Label3), not what the event before it left.
    if (auto* frm = qobject_cast<FrmDuplinca*>(m_window.data())) frm->render();
    showEndBox(m_window, QString::fromStdString(text), QString::fromStdString(title));
    if (m_thenEnd) m_thenEnd();
}

}  // namespace window
