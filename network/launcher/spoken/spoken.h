// SPDX-License-Identifier: GPL-3.0-or-later
// What a screen reader finds in the launcher's dialog: its news, which Orca speaks wherever the
// focus is, and its text fields read whole.
#pragma once

#include <QString>
#include <QWidget>
#include <array>

namespace network::launcher {

// The dialog's news for a screen reader: notifications, each named after a piece of news, the
// latest shown. Orca 43 speaks a notification as it is shown; inside a dialog it speaks the
// dialog's name and every label the dialog shows before it, so the news lives in an object of
// its own, of no size and a window's role, where Orca speaks it alone. Orca reads the name when
// it comes to the event, which may be after the next news: each piece keeps an object of its
// own until kKept more have come (the waiting page says up to six within a second as it opens:
// its title, how to join, the waiting, the code, the way in, the way through ICE).
class NewsBox : public QWidget {
    Q_OBJECT
public:
    static constexpr int kKept = 8;

    explicit NewsBox(QWidget* dialog);
    // Spoken once, its lines as one; the same news again is spoken again.
    void announce(const QString& news);

    // The objects that carry the news, for the box's accessible children.
    QObject* item(int index) const { return m_items.at(static_cast<std::size_t>(index)); }
    int indexOf(const QObject* item) const;
    QString textOf(int index) const { return m_texts.at(static_cast<std::size_t>(index)); }
    bool isLatest(int index) const { return index == m_latest; }

private:
    std::array<QObject*, kKept> m_items{};
    std::array<QString, kKept> m_texts;
    int m_latest = -1;
};

}  // namespace network::launcher
