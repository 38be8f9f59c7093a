// SPDX-License-Identifier: GPL-3.0-or-later
// What a screen reader finds in the game window: the window a frame, each card one object, the
// score a read-only text, and the news of the game spoken as notifications.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <array>
#include <cstdint>

class QWidget;

namespace window {

// Installs, once per program, the accessible interfaces of the game window's controls.
void installAccessibleInterfaces();

// Tells a screen reader that the keyboard is on a card when it is on the card's back: the back
// has no accessible object of its own, its card speaks for it.
void reportFocusOnCard(QWidget* faceArea);

// The window's news for a screen reader: objects of the window with the notification role,
// each named after a piece of news, the latest shown. Orca 43 speaks a notification when it is
// shown, wherever the focus is, and keeps it in its list of notifications; it drops the name
// and description changes that Qt 6.4 sends, which carry no text. Orca reads the name when it
// comes to the event, which may be after the next news: each piece keeps an object of its own
// until kKept more have come.
class Announcer : public QObject {
    Q_OBJECT
public:
    static constexpr int kKept = 4;

    explicit Announcer(QWidget* window);

    // Speaks the news once; the same news again is spoken again.
    void announce(const QString& news);
    QString last() const { return m_latest < 0 ? QString() : m_texts[m_latest]; }
    // Milliseconds since the last news was spoken; a very large number before the first.
    std::int64_t sinceLast() const;
    // Each piece of news told with this name before it ("Zelpo: Es tu turno"), for two games on
    // one screen: both windows carry one title, and a screen reader speaks a notification
    // wherever the focus is.
    void nameNewsAfter(const QString& game) { m_game = game; }
    QWidget* window() const;

    // The objects that carry the news, for the window's accessible children.
    QObject* item(int index) const { return m_items[index]; }
    int indexOf(const QObject* item) const;
    QString textOf(int index) const { return m_texts[index]; }
    bool isLatest(int index) const { return index == m_latest; }

private:
    std::array<QObject*, kKept> m_items{};
    std::array<QString, kKept> m_texts;
    int m_latest = -1;
    QElapsedTimer m_spoken;
    QString m_game;
};

}  // namespace window
