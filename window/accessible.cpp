// SPDX-License-Identifier: GPL-3.0-or-later
#include "accessible.h"

#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <limits>

#include "face_area.h"
#include "frm_duplinca.h"

namespace window {

namespace {

bool is(const QString& className, const QMetaObject& meta) { return className == QLatin1String(meta.className()); }

// Qt calls a widget focusable for its focus policy alone, also while it is disabled and can
// take no focus.
class Control : public QAccessibleWidget {
public:
    using QAccessibleWidget::QAccessibleWidget;
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.focusable = widget()->isEnabled() && widget()->focusPolicy() != Qt::NoFocus;
        return s;
    }
};

// The window a frame, as a screen reader expects of a top-level window (Qt makes a plain widget
// a filler); its news objects follow its controls.
class WindowAccessible : public QAccessibleWidget {
public:
    explicit WindowAccessible(QWidget* window) : QAccessibleWidget(window, QAccessible::Window) {}
    int childCount() const override { return QAccessibleWidget::childCount() + news(); }
    QAccessibleInterface* child(int index) const override {
        const int controls = QAccessibleWidget::childCount();
        if (index >= controls && index < controls + news())
            return QAccessible::queryAccessibleInterface(announcer()->item(index - controls));
        return QAccessibleWidget::child(index);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (const int item = child && announcer() ? announcer()->indexOf(child->object()) : -1; item >= 0)
            return QAccessibleWidget::childCount() + item;
        return QAccessibleWidget::indexOfChild(child);
    }

private:
    Announcer* announcer() const { return widget()->findChild<Announcer*>(QString(), Qt::FindDirectChildrenOnly); }
    int news() const { return announcer() ? Announcer::kKept : 0; }
};

// A card of the board: its face area and the back in front of it as one push button, which
// can be pressed while the card can be turned. Its name is the card's, its description its
// state and, face up, its picture.
class CardAccessible : public Control {
public:
    CardAccessible(QWidget* faceArea, QPushButton* back) : Control(faceArea, QAccessible::Button), m_back(back) {}
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::State state() const override {
        QAccessible::State s = Control::state();
        s.focused = widget()->hasFocus() || (m_back && m_back->hasFocus());
        s.disabled = !turnable();
        return s;
    }
    QStringList actionNames() const override {
        QStringList names = Control::actionNames();
        if (turnable()) names.prepend(pressAction());
        return names;
    }
    void doAction(const QString& action) override {
        if (action == pressAction() && turnable())
            m_back->click();
        else
            Control::doAction(action);
    }

private:
    // isEnabled() is false too for a back inside a face area that is not enabled.
    bool turnable() const { return m_back && m_back->isVisibleTo(widget()) && m_back->isEnabled(); }
    QPointer<QPushButton> m_back;
};

// A card's back has no object of its own for a screen reader: an interface that is not valid
// keeps it out of the tree, and its card reports the focus it takes.
class BackAccessible : public QAccessibleInterface {
public:
    explicit BackAccessible(QObject* back) : m_back(back) {}
    bool isValid() const override { return false; }
    QObject* object() const override { return m_back; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return nullptr; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text) const override { return {}; }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return {}; }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.invisible = true;
        return s;
    }

private:
    QPointer<QObject> m_back;
};

// The score: a text to read, never to edit. Qt's line edit calls itself editable whatever its
// state.
class ScoreAccessible : public Control, public QAccessibleTextInterface {
public:
    explicit ScoreAccessible(QLineEdit* score) : Control(score, QAccessible::EditableText) {}
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return Control::interface_cast(type);
    }
    QAccessible::State state() const override {
        QAccessible::State s = Control::state();
        s.editable = false;
        s.readOnly = true;
        return s;
    }

    QString text(int startOffset, int endOffset) const override {
        return shown().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(shown().size()); }
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* startOffset, int* endOffset) const override {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

private:
    using Control::text;
    QString shown() const { return static_cast<QLineEdit*>(widget())->text(); }
};

// One piece of news.
class NewsAccessible : public QAccessibleObject {
public:
    explicit NewsAccessible(QObject* item) : QAccessibleObject(item) {}
    QWindow* window() const override {
        QAccessibleInterface* p = parent();
        return p ? p->window() : nullptr;
    }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(announcer()->window()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name ? announcer()->textOf(index()) : QString();
    }
    QAccessible::Role role() const override { return QAccessible::Notification; }
    // The latest news shown, the rest hidden; never focusable.
    QAccessible::State state() const override {
        QAccessible::State s;
        s.invisible = !announcer()->isLatest(index());
        return s;
    }

private:
    Announcer* announcer() const { return static_cast<Announcer*>(object()->parent()); }
    int index() const { return announcer()->indexOf(object()); }
};

QAccessibleInterface* accessibleControl(const QString& className, QObject* object) {
    if (!object->isWidgetType())
        return qobject_cast<Announcer*>(object->parent()) ? new NewsAccessible(object) : nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (is(className, FrmDuplinca::staticMetaObject)) return new WindowAccessible(widget);
    if (is(className, FaceArea::staticMetaObject)) {
        // A face area with a back is a card of the board; without one, the last card turned.
        if (auto* back = widget->findChild<QPushButton*>(QString(), Qt::FindDirectChildrenOnly))
            return new CardAccessible(widget, back);
        return new Control(widget, QAccessible::Graphic);
    }
    if (is(className, QPushButton::staticMetaObject) && qobject_cast<FaceArea*>(widget->parentWidget()))
        return new BackAccessible(widget);
    if (is(className, QLineEdit::staticMetaObject) && qobject_cast<FrmDuplinca*>(widget->parentWidget()))
        return new ScoreAccessible(static_cast<QLineEdit*>(widget));
    return nullptr;
}

}  // namespace

void installAccessibleInterfaces() {
    static const bool installed = (QAccessible::installFactory(accessibleControl), true);
    Q_UNUSED(installed);
}

void reportFocusOnCard(QWidget* faceArea) {
    QAccessibleEvent focus(faceArea, QAccessible::Focus);
    QAccessible::updateAccessibility(&focus);
}

Announcer::Announcer(QWidget* window) : QObject(window) {
    setObjectName(QStringLiteral("Anuncios"));
    for (QObject*& item : m_items) item = new QObject(this);
}

QWidget* Announcer::window() const { return static_cast<QWidget*>(parent()); }

int Announcer::indexOf(const QObject* item) const {
    for (int i = 0; i < kKept; ++i)
        if (m_items[i] == item) return i;
    return -1;
}

std::int64_t Announcer::sinceLast() const {
    return m_spoken.isValid() ? m_spoken.elapsed() : std::numeric_limits<std::int64_t>::max();
}

void Announcer::announce(const QString& news) {
    m_latest = (m_latest + 1) % kKept;
    m_texts[m_latest] = m_game.isEmpty() ? news : m_game + QStringLiteral(": ") + news;
    m_spoken.start();
    QObject* item = m_items[m_latest];
    // The name changed first, which makes the accessibility library forget the name it holds.
    QAccessibleEvent named(item, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&named);
    QAccessibleEvent shown(item, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}

}  // namespace window
