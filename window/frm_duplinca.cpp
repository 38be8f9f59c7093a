// SPDX-License-Identifier: GPL-3.0-or-later
#include "frm_duplinca.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QTimer>

#include "accessible.h"
#include "face_area.h"
#include "grid.h"
#include "image_list.h"
#include "link/receive.h"
#include "news.h"
#include "twips.h"

namespace window {

namespace {

// System colour 0, the colour of scroll bars. Linux has no such system colour, so the window
// keeps the light grey of a classic scroll bar, the same on every desktop.
constexpr QRgb kScrollBarGrey = qRgb(0xC8, 0xC8, 0xC8);

// 39 spaces push the name towards the middle of the title bar.
const QString kTitle = QString(39, QLatin1Char(' ')) + QStringLiteral("DUPLINCA");

constexpr int kClientWidth = 6585;
constexpr int kClientHeight = 5850;
constexpr int kFaceSize = 855;      // the face area, outside, and its back
constexpr int kBoardOrigin = 120;
constexpr int kFacePitch = 1080;    // 855 and a gap of 225
constexpr int kMillisecondsPerTick = 1000;

struct Place {
    int left, top, width, height;
};
constexpr Place kCommand1{120, 4560, 2295, 615};
constexpr Place kLabel1{3000, 4560, 735, 495};
constexpr Place kLabel2{4080, 4560, 540, 195};
constexpr Place kText1{5040, 4560, 975, 285};
constexpr Place kLabel3{4440, 5160, 1695, 495};
constexpr Place kPicture2{1440, 5280, 975, 495};

Place faceAreaPlace(int slot) {
    return {kBoardOrigin + kFacePitch * (slot % kColumns), kBoardOrigin + kFacePitch * (slot / kColumns),
            kFaceSize, kFaceSize};
}

QRect inPixels(const Place& p) { return {pixels(p.left), pixels(p.top), pixels(p.width), pixels(p.height)}; }

template <typename Widget>
Widget* placed(Widget* widget, const QString& name, const Place& place) {
    widget->setObjectName(name);
    widget->setGeometry(inPixels(place));
    return widget;
}

QString indexed(const char* name, int index) {
    return QLatin1String(name) + u'(' + QString::number(index) + u')';
}

// Arial where it is installed, else Liberation Sans, which has the same metrics (and which is
// what fontconfig puts in Arial's place). Chosen once from the installed families: a family
// that is not installed makes fontconfig rank every installed font for a substitute.
QStringList arialFamilies() {
    const QStringList installed = QFontDatabase::families();
    for (const QString& family : {QStringLiteral("Arial"), QStringLiteral("Liberation Sans")})
        if (installed.contains(family, Qt::CaseInsensitive)) return {family};
    return {QStringLiteral("Arial"), QStringLiteral("Liberation Sans")};
}

QFont arial(qreal points, bool bold) {
    static const QStringList families = arialFamilies();
    QFont font;
    font.setFamilies(families);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

// Accessible texts are set only when they change: each change is an event for a screen reader.
void setAccessibleNameOf(QWidget* widget, const QString& name) {
    if (widget->accessibleName() != name) widget->setAccessibleName(name);
}
void setAccessibleDescriptionOf(QWidget* widget, const QString& description) {
    if (widget->accessibleDescription() != description) widget->setAccessibleDescription(description);
}

// The application's font while it lives, then the one before. QGuiApplication's, which leaves
// the desktop's fonts for classes of controls in place, where QApplication's would drop them.
class ApplicationFont {
public:
    explicit ApplicationFont(const QFont& font) : m_before(QGuiApplication::font()) { QGuiApplication::setFont(font); }
    ~ApplicationFont() { QGuiApplication::setFont(m_before); }
    ApplicationFont(const ApplicationFont&) = delete;
    ApplicationFont& operator=(const ApplicationFont&) = delete;

private:
    QFont m_before;
};

QLabel* opaqueLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setAutoFillBackground(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

}  // namespace

FrmDuplinca::FrmDuplinca(game::Game& game, const ImageList& images, QWidget* parent)
    : QWidget(parent), m_game(game), m_images(images) {
    setObjectName(QStringLiteral("FrmDuplinca"));
    setWindowTitle(kTitle);
    // The window may grow, and be maximised, but never shrink below its first size, which shows
    // every control whole; nothing follows a change of its size, the background fills the rest.
    setMinimumSize(pixels(kClientWidth), pixels(kClientHeight));
    resize(minimumSize());
    // A small sans-serif font, so that the texts fit the controls' fixed boxes.
    setFont(arial(8, false));

    {
        // Made with the window's font as the application's: a line edit lays out its text as it
        // is made, in the application's font, before it takes the window's, and a font engine
        // loaded for that alone would cost more than the rest of the window's texts.
        const ApplicationFont windowFont(font());
        createControls();
    }
    setTabOrder();
    connectEvents();
    render();
    m_Timer1->start();
}

FrmDuplinca::~FrmDuplinca() {
    // The controls, deleted after this, hand the focus on as they go.
    disconnect(m_focusWatch);
}

void FrmDuplinca::createControls() {
    for (int i = 0; i < game::kSlots; ++i) {
        FaceArea* face = placed(new FaceArea(this), indexed("Picture1", i), faceAreaPlace(i));
        const QRect inside = face->contentsRect();
        auto* back = placed(new QPushButton(face), indexed("Command2", i),
                            {0, 0, kFaceSize, kFaceSize});
        // The back lies at the inside's top-left corner and the face area cuts off what reaches
        // beyond the inside: the mask clips both its drawing and its clicks.
        back->move(inside.topLeft());
        back->setMask(QRegion(inside.translated(-inside.topLeft())));
        // Opaque, or the face would show through the style's rounded corners.
        back->setAutoFillBackground(true);
        m_Picture1[i] = face;
        m_Command2[i] = back;
        face->installEventFilter(this);
        back->installEventFilter(this);
        // Counted from 1, as a player counts the cards; the face area and its back are one card,
        // which the face area's accessible object stands for.
        face->setAccessibleName(QStringLiteral("Carta %1").arg(i + 1));
    }

    m_Command1 = placed(new QPushButton(QStringLiteral("&Iniciar juego"), this), "Command1", kCommand1);

    m_Label1 = placed(opaqueLabel(this), "Label1", kLabel1);
    m_Label1->setFont(arial(14.25, true));

    m_Label2 = placed(opaqueLabel(this), "Label2", kLabel2);
    m_Label2->setText(QStringLiteral("Puntos:"));

    m_Text1 = placed(new QLineEdit(this), "Text1", kText1);
    m_Text1->setReadOnly(true);
    m_Text1->setEnabled(false);  // shows the score; neither focused nor edited

    // Text from the other machine is shown, never interpreted.
    m_Label3 = placed(opaqueLabel(this), "Label3", kLabel3);
    m_Label3->setTextFormat(Qt::PlainText);

    m_Picture2 = placed(new FaceArea(this), "Picture2", kPicture2);
    m_Picture2->setAccessibleName(QStringLiteral("Última carta girada"));
    m_Picture2->hide();
    m_Picture2->setFocusPolicy(Qt::NoFocus);  // hidden for good: nothing to offer the keyboard

    m_announcer = new Announcer(this);

    m_Timer1 = new QTimer(this);
    m_Timer1->setObjectName(QStringLiteral("Timer1"));
    m_Timer1->setTimerType(Qt::PreciseTimer);
    m_Timer1->setInterval(kMillisecondsPerTick);
}

void FrmDuplinca::setTabOrder() {
    // One order across the window and the face areas alike: the face areas, the start button,
    // the backs, then the controls that never take the focus.
    QList<QWidget*> order(m_Picture1.begin(), m_Picture1.end());
    order << m_Command1;
    order.append(QList<QWidget*>(m_Command2.begin(), m_Command2.end()));
    order << m_Picture2 << m_Text1 << m_Label1 << m_Label2 << m_Label3;
    for (qsizetype k = 1; k < order.size(); ++k) QWidget::setTabOrder(order[k - 1], order[k]);
}

template <typename Handler>
void FrmDuplinca::handle(Handler&& handler) {
    handler();
    render();
}

void FrmDuplinca::connectEvents() {
    connect(m_Command1, &QPushButton::clicked, this, [this] {
        // The deal's pictures, decoded now that they are first needed; without them no game
        // starts, and nothing is written.
        if (const QString failure = m_images.decodeAll(); !failure.isEmpty()) {
            emit picturesFailed(failure);
            return;
        }
        handle([this] { m_game.clickStart(); });
    });
    for (int i = 0; i < game::kSlots; ++i)
        connect(m_Command2[i], &QPushButton::clicked, this, [this, i] { handle([this, i] { m_game.clickCard(i); }); });
    connect(m_Timer1, &QTimer::timeout, this, [this] { handle([this] { m_game.tick(); }); });
    // Closing from the keyboard is the title bar's close: no box, nothing sent.
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_Q), QKeySequence(Qt::CTRL | Qt::Key_W)})
        connect(new QShortcut(keys, this), &QShortcut::activated, this, &QWidget::close);
    m_focusWatch = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { focusChanged(now); });
}

int FrmDuplinca::slotOf(const QObject* widget) const {
    for (int i = 0; i < game::kSlots; ++i)
        if (widget && (widget == m_Picture1[i] || widget == m_Command2[i])) return i;
    return -1;
}

QWidget* FrmDuplinca::focusTarget(int slot) const {
    // isEnabled() is false too for a back inside a face area that is not enabled.
    if (m_Command2[slot]->isVisibleTo(m_Picture1[slot]) && m_Command2[slot]->isEnabled()) return m_Command2[slot];
    if (m_Picture1[slot]->isEnabled()) return m_Picture1[slot];
    return nullptr;
}

void FrmDuplinca::moveFocus(int slot, GridKey key, bool repeated) {
    Holders holders{};
    for (int i = 0; i < game::kSlots; ++i) holders[i] = focusTarget(i) != nullptr;
    if (const int target = gridTarget(holders, slot, key); target >= 0)
        focusTarget(target)->setFocus(Qt::TabFocusReason);  // a keyboard move: the style shows the focus
    else if (!repeated)
        m_announcer->announce(cannotMove(key));  // a key held down says it once
}

bool FrmDuplinca::gridKey(int slot, const QObject* receiver, const QKeyEvent& key) {
    if ((key.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    const auto move = [&](GridKey gridKey) {
        moveFocus(slot, gridKey, key.isAutoRepeat());
        return true;
    };
    switch (key.key()) {
    case Qt::Key_Left: return move(GridKey::Left);
    case Qt::Key_Right: return move(GridKey::Right);
    case Qt::Key_Up: return move(GridKey::Up);
    case Qt::Key_Down: return move(GridKey::Down);
    case Qt::Key_Home: return move(GridKey::Home);
    case Qt::Key_End: return move(GridKey::End);
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Space presses a focused back as it presses any button; Enter does the same here. On a
        // face area neither does anything.
        if (receiver == m_Command2[slot] && !key.isAutoRepeat()) m_Command2[slot]->click();
        return receiver == m_Command2[slot];
    default: return false;
    }
}

bool FrmDuplinca::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        if (const int slot = slotOf(watched); slot >= 0) return gridKey(slot, watched, *static_cast<QKeyEvent*>(event));
    }
    return QWidget::eventFilter(watched, event);
}

void FrmDuplinca::nameNewsAfter(const QString& game) { m_announcer->nameNewsAfter(game); }

void FrmDuplinca::load() {
    handle([this] { m_game.load(); });
}

void FrmDuplinca::onRead(const std::string& read) {
    handle([this, &read] { playerlink::Comm1_OnComm(m_game, read); });
}

void FrmDuplinca::render() {
    const game::Form& f = m_game.form();
    // The card heard last, taken before Qt passes on the focus of a back hidden by a match: that
    // card's new state is the news.
    const int heardSlot = m_heardSlot;
    const QString heardState = m_heardState;
    // The keyboard stays on its card: a focused back that the board is about to hide or lock hands
    // the focus to its own face area before Qt would pass it on along the tab order.
    QWidget* const focused = focusWidget();
    const int focusedSlot = slotOf(focused);
    const bool backCouldBeClicked = focusedSlot >= 0 && focusTarget(focusedSlot) == m_Command2[focusedSlot];
    if (focusedSlot >= 0 && focused == m_Command2[focusedSlot] && !game::reachable(f, focusedSlot) &&
        game::inPlay(f, focusedSlot) && m_Picture1[focusedSlot]->isEnabled())
        m_Picture1[focusedSlot]->setFocus(Qt::OtherFocusReason);

    for (int i = 0; i < game::kSlots; ++i) {
        m_Picture1[i]->setFace(m_images.picture(f.Picture1[i].Picture));
        m_Picture1[i]->setEnabled(f.Picture1[i].Enabled);
        m_Command2[i]->setVisible(f.Command2[i].Visible);
        m_Command2[i]->setEnabled(f.Command2[i].Enabled);
    }
    m_Picture2->setFace(m_images.picture(f.Picture2.Picture));
    m_Command1->setEnabled(f.Command1.Enabled);

    const QString score = QString::fromStdString(f.Text1.Text);
    if (m_Text1->text() != score) m_Text1->setText(score);
    const QString countdown = QString::fromStdString(f.Label1.Caption);
    m_Label1->setText(countdown);
    m_Label1->setVisible(f.Label1.Visible);
    // One character per byte: the line carries bytes, not UTF-8.
    const QString received = QString::fromLatin1(f.Label3.Caption.data(), qsizetype(f.Label3.Caption.size()));
    m_Label3->setText(received);

    // The same state for a screen reader, on each card's one accessible object.
    for (int i = 0; i < game::kSlots; ++i) setAccessibleDescriptionOf(m_Picture1[i], cardState(f, i));
    setAccessibleNameOf(m_Text1, QStringLiteral("Puntos: ") + score);
    setAccessibleNameOf(m_Label1, QStringLiteral("Cuenta atrás: ") + countdown);
    setAccessibleNameOf(m_Label3, received.isEmpty() ? QStringLiteral("Nada recibido") : QStringLiteral("Recibido: ") + received);
    if (focusedSlot >= 0) keepFocusOnBoard(focusedSlot, backCouldBeClicked);
    // After any move of the focus: Orca, finding its queue long when a focus event comes, drops
    // the news queued before it.
    announceChanges(f, heardSlot, heardState);
}

void FrmDuplinca::focusChanged(QWidget* now) {
    const int slot = slotOf(now);
    if (slot >= 0 && now == m_Command2[slot]) reportFocusOnCard(m_Picture1[slot]);
    // A screen reader speaks a card, with its state, when the focus comes to it; a move between
    // the card's face area and its back is none.
    if (slot != m_heardSlot) {
        m_heardSlot = slot;
        m_heardState = slot >= 0 ? m_Picture1[slot]->accessibleDescription() : QString();
    }
}

void FrmDuplinca::announceChanges(const game::Form& f, int heardSlot, const QString& heardState) {
    QStringList said;
    // The card the focus was on first, where what it says has changed since it was heard.
    if (heardSlot >= 0) {
        const QString state = m_Picture1[heardSlot]->accessibleDescription();
        if (state != heardState) said << state;
        if (heardSlot == m_heardSlot) m_heardState = state;
    }
    // Then the game's news.
    if (const QString news = m_news.next(f, m_announcer->sinceLast()); !news.isEmpty()) said << news;
    if (!said.isEmpty()) m_announcer->announce(said.join(QStringLiteral(". ")));
}

void FrmDuplinca::keepFocusOnBoard(int slot, bool backCouldBeClicked) {
    const QWidget* now = focusWidget();
    if (slotOf(now) == slot && now->isEnabled() && now->isVisibleTo(this)) {
        // The turn has come to a card the keyboard waits on: its back takes the focus, so that
        // Space turns it.
        if (now == m_Picture1[slot] && !backCouldBeClicked && focusTarget(slot) == m_Command2[slot])
            m_Command2[slot]->setFocus(Qt::OtherFocusReason);
        return;
    }
    // The card was matched: the focus goes on to the next card that can hold it.
    for (int k = 0; k < game::kSlots; ++k) {
        if (QWidget* target = focusTarget((slot + k) % game::kSlots)) {
            target->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

void FrmDuplinca::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_shownBefore || event->spontaneous()) return;
    m_shownBefore = true;
    // Centred, unless the program has placed the window itself.
    if (QScreen* s = screen(); s && !testAttribute(Qt::WA_Moved))
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), s->availableGeometry()));
    m_Picture1[0]->setFocus(Qt::OtherFocusReason);
}

void FrmDuplinca::closeEvent(QCloseEvent* event) {
    m_Timer1->stop();
    event->accept();
    emit closed();
}

void FrmDuplinca::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), QColor(kScrollBarGrey));
}

}  // namespace window
