// SPDX-License-Identifier: GPL-3.0-or-later
// The floor the game's start-up is measured against: one plain Qt Widgets window of the game's
// size showing the game's texts, and nothing else.
#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

int main(int argc, char** argv) {
    int qtArgc = argc > 0 ? 1 : 0;
    QApplication application(qtArgc, argv);
    QWidget window;
    window.setWindowTitle(QString(39, QLatin1Char(' ')) + QStringLiteral("MINIMAL"));
    window.setFixedSize(439, 390);
    auto* start = new QPushButton(QStringLiteral("&Iniciar juego"), &window);
    start->setGeometry(8, 304, 153, 41);
    auto* countdown = new QLabel(QStringLiteral("0"), &window);
    QFont font;
    font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans")});
    font.setPointSizeF(14.25);
    font.setBold(true);
    countdown->setFont(font);
    countdown->setGeometry(200, 304, 49, 33);
    auto* points = new QLabel(QStringLiteral("Puntos:"), &window);
    points->setGeometry(272, 304, 36, 13);
    auto* score = new QLineEdit(QStringLiteral("00"), &window);
    score->setEnabled(false);
    score->setGeometry(336, 304, 65, 19);
    window.show();
    return QApplication::exec();
}
