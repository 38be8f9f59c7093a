// SPDX-License-Identifier: GPL-3.0-or-later
#include "network/launcher/spoken/spoken.h"

#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QLabel>
#include <QLineEdit>
#include <cstdio>


namespace network::launcher {

namespace {

// A text field as Qt's own presents it, but for the runs of its text's attributes: Qt 6.4 calls
// each character a run that ends where it starts, and Orca, which reads a line run by run,
// leaves out the last character ("560" for 5600). Here the whole text is one run.
class FieldAccessible : public QAccessibleWidget,
                        public QAccessibleTextInterface,
                        public QAccessibleEditableTextInterface {
public:
    explicit FieldAccessible(QLineEdit* field) : QAccessibleWidget(field, QAccessible::EditableText) {}
    // A void pointer forgets its type, so each cast first moves `this` to the base that was asked
    // for; returning a bare `this` would hand the caller the wrong virtual table. Anything else is
    // left to QAccessibleWidget.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::EditableTextInterface) return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    // The value is the field's text itself. A field with no description of its own gives its
    // placeholder instead, so that the hint seen in an empty field is heard too.
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return field()->text();
        const QString own = QAccessibleWidget::text(t);
        return t == QAccessible::Description && own.isEmpty() ? field()->placeholderText() : own;
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.editable = !field()->isReadOnly();
        s.readOnly = field()->isReadOnly();
        s.selectableText = true;
        return s;
    }

    // Offsets run from the start up to, but not including, the end: in "5600", 1 to 3 becomes
    // mid(1, 2), "60".
    QString text(int startOffset, int endOffset) const override {
        return field()->text().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(field()->text().size()); }
    int cursorPosition() const override { return field()->cursorPosition(); }
    void setCursorPosition(int position) override { field()->setCursorPosition(position); }
    // A line edit has one selection at most, so any index but 0, or no selection, gives the empty
    // range 0 to 0.
    void selection(int index, int* startOffset, int* endOffset) const override {
        const bool any = index == 0 && field()->hasSelectedText();
        *startOffset = any ? field()->selectionStart() : 0;
        *endOffset = any ? field()->selectionEnd() : 0;
    }
    int selectionCount() const override { return field()->hasSelectedText() ? 1 : 0; }
    // Adding replaces what was selected, since the field cannot hold a second selection.
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int) override { field()->deselect(); }
    void setSelection(int, int startOffset, int endOffset) override {
        // QLineEdit takes a start and a length, not an end: 1 to 3 is passed as 1 and 2.
        field()->setSelection(startOffset, endOffset - startOffset);
    }
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override {
        return field()->cursorPositionAt(field()->mapFromGlobal(point));
    }
    // Scrolls by moving the cursor, which the field keeps in view; the cursor stays there
    // afterwards.
    void scrollToSubstring(int startIndex, int) override { field()->setCursorPosition(startIndex); }
    // Whatever the offset asked for, the run goes from 0 to the character count: 0 to 4 for
    // "5600", so its end lies past the last character.
    QString attributes(int, int* startOffset, int* endOffset) const override {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

    // Deleting is replacing a range with nothing, and inserting is replacing an empty range, so
    // every edit goes through replaceText.
    void deleteText(int startOffset, int endOffset) override { replaceText(startOffset, endOffset, {}); }
    void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
    void replaceText(int startOffset, int endOffset, const QString& text) override {
        // Edits a copy and sets it whole: "5600" with 1 to 3 replaced by "7" becomes "570".
        // setText leaves the cursor at the end and emits textChanged, not textEdited.
        field()->setText(field()->text().replace(startOffset, endOffset - startOffset, text));
    }

private:
    QLineEdit* field() const { return static_cast<QLineEdit*>(widget()); }
};

// Where the character is drawn, as near as the field's public face tells: its text from the
// left of its contents, unscrolled.
QRect FieldAccessible::characterRect(int offset) const {
    // The text as drawn, which differs from text() when the echo mode hides it; the widths must be
    // those of what is on the screen.
    const QString shown = field()->displayText();
    // The offset just past the last character, where a cursor may stand, has no character and so
    // an empty rectangle.
    if (offset < 0 || offset >= shown.size()) return {};
    const QFontMetrics metrics = field()->fontMetrics();
    const QRect contents = field()->contentsRect().marginsRemoved(field()->textMargins());
    const int x = contents.left() + metrics.horizontalAdvance(shown.left(offset));
    const QRect drawn(x, contents.top(), metrics.horizontalAdvance(shown.at(offset)), contents.height());
    // Up to here the rectangle is in the field's own coordinates; screen readers are given the
    // screen's.
    return drawn.translated(field()->mapToGlobal(QPoint(0, 0)));
}

// The news box: its children are the news, and nothing else.
class BoxAccessible : public QAccessibleWidget {
public:
    explicit BoxAccessible(NewsBox* box) : QAccessibleWidget(box, QAccessible::Window) {}
    // Every slot counts from the start, even those with no news yet: NewsAccessible marks them
    // invisible, so the tree keeps its shape as news comes.
    int childCount() const override { return NewsBox::kKept; }
    QAccessibleInterface* child(int index) const override {
        // Checked here because NewsBox::item throws on an index out of range.
        if (index < 0 || index >= NewsBox::kKept) return nullptr;
        return QAccessible::queryAccessibleInterface(box()->item(index));
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child ? box()->indexOf(child->object()) : -1;
    }
    // The box has no size, so no point of the screen falls on a piece of news.
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

private:
    NewsBox* box() const { return static_cast<NewsBox*>(widget()); }
};

// One piece of news: a notification, shown while it is the latest, never focusable.
class NewsAccessible : public QAccessibleObject {
public:
    explicit NewsAccessible(QObject* item) : QAccessibleObject(item) {}
    // The item is a plain QObject without a window, so it answers with the one its box is in.
    QWindow* window() const override { return parent()->window(); }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(box()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    // Looks the text up by the item's place each time, so a slot that announce() uses again takes
    // its new name without a new interface.
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name ? box()->textOf(box()->indexOf(object())) : QString();
    }
    QAccessible::Role role() const override { return QAccessible::Notification; }
    QAccessible::State state() const override {
        QAccessible::State s;
        // Before the first news the latest index is -1, so all the items are invisible.
        s.invisible = !box()->isLatest(box()->indexOf(object()));
        return s;
    }

private:
    // The cast holds because NewsBox makes its items as its own children, and dialogAccessible
    // checks the parent's type first.
    NewsBox* box() const { return static_cast<NewsBox*>(object()->parent()); }
};

// The factory Qt asks for an object's interface. Null means "not mine" and lets Qt go on to its
// other factories; an interface returned here is kept and deleted by Qt.
QAccessibleInterface* dialogAccessible(const QString& className, QObject* object) {
    if (!object->isWidgetType())
        return qobject_cast<NewsBox*>(object->parent()) ? new NewsAccessible(object) : nullptr;
    if (className == QLatin1String(NewsBox::staticMetaObject.className()))
        return new BoxAccessible(static_cast<NewsBox*>(object));
    // This program's only text fields are the dialog's.
    if (className == QLatin1String(QLineEdit::staticMetaObject.className()))
        return new FieldAccessible(static_cast<QLineEdit*>(object));
    return nullptr;
}

// Installs, once per program, the accessible interfaces of the dialog's news and fields.
void installDialogAccessibility() {
    // The comma runs the installation and gives the static its value, so only the first NewsBox
    // installs the factory.
    static const bool installed = (QAccessible::installFactory(dialogAccessible), true);
    Q_UNUSED(installed);
}

}  // namespace

NewsBox::NewsBox(QWidget* dialog) : QWidget(dialog) {
    installDialogAccessibility();
    setFixedSize(0, 0);
    // Children of the box, so they are destroyed with it and NewsAccessible can find the box as
    // their parent.
    for (QObject*& item : m_items) item = new QObject(this);
}

int NewsBox::indexOf(const QObject* item) const {
    for (int i = 0; i < kKept; ++i)
        if (m_items.at(static_cast<std::size_t>(i)) == item) return i;
    return -1;
}

// The slots are a ring: from -1 the first news goes to 0, the eighth to 7 and the ninth to 0
// again. Index and text are set before the events, because whoever receives them reads the name
// and the state back through this box.
void NewsBox::announce(const QString& news) {
    m_latest = (m_latest + 1) % kKept;
    m_texts.at(static_cast<std::size_t>(m_latest)) = QString(news).replace(u'\n', u' ');
    QObject* item = m_items.at(static_cast<std::size_t>(m_latest));
    // The name changed first, which makes the accessibility bridge forget the name it holds.
    QAccessibleEvent named(item, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&named);
    QAccessibleEvent shown(item, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}

}  // namespace network::launcher
