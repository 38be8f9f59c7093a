// SPDX-License-Identifier: GPL-3.0-or-later
#include "network/launcher/ice_way/pages.h"

#include <QClipboard>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "network/launcher/ice_way/course.h"
#include "network/launcher/texts/texts.h"

namespace network::launcher {
namespace {

QLabel* stateLabel() {
    // The engine's words and a pasted text's reasons: shown as they are, never as markup.
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QPushButton* button(const QString& text) {
    auto* b = new QPushButton(text);
    b->setAutoDefault(false);  // Return stays the page's main action
    return b;
}

// A row of `field` under `label` (its buddy, which gives it its accessible name), and `action`.
void addFieldRow(QVBoxLayout* layout, const QString& label, QLineEdit* field, QPushButton* action) {
    auto* form = new QFormLayout;
    form->setContentsMargins(0, 0, 0, 0);
    form->addRow(label, field);
    layout->addLayout(form);
    auto* row = new QHBoxLayout;
    row->addWidget(action);
    row->addStretch();
    layout->addLayout(row);
}

}  // namespace

PageIceWait::PageIceWait(ice::Servers servers, peer::Waiter& waiter, Say say, std::function<void()> askForCode,
                         std::function<void(const std::string&)> offered, QWidget* parent)
    : QWidget(parent), m_say(std::move(say)), m_offered(std::move(offered)),
      m_course(std::move(servers), waiter, *this, std::move(askForCode)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_note = stateLabel();
    layout->addWidget(m_note);
    m_answer = new QLineEdit;
    m_answer->setPlaceholderText(QStringLiteral("una línea que empieza por «ice1,»"));
    m_use = button(QStringLiteral("&Usar respuesta"));
    addFieldRow(layout, QStringLiteral("R&espuesta del otro jugador:"), m_answer, m_use);
    m_state = stateLabel();
    layout->addWidget(m_state);
    connect(m_use, &QPushButton::clicked, this, &PageIceWait::useAnswer);
    stop();  // shown with its page, usable once there is a word to answer
}

PageIceWait::~PageIceWait() = default;

void PageIceWait::stop() {
    m_course.stop();
    gathering();
    m_state->clear();
}

// No word to answer. The state stays: why the last search found nothing, while a new word comes.
void PageIceWait::gathering() {
    m_note->clear();
    m_answer->clear();
    m_answer->setReadOnly(false);
    m_answer->setEnabled(false);
    m_use->setEnabled(false);
}

void PageIceWait::offer(const std::string& word) {
    m_offered(word);
    QStringList lines{iceInvitationText() + QLatin1Char(' ') + pasteAnswerText(Place::Dialog)};
    if (!m_problems.isEmpty()) lines.prepend(m_problems);
    m_note->setText(lines.join(QLatin1Char('\n')));
    m_answer->setEnabled(true);
    m_use->setEnabled(true);
    m_say(m_note->text());
}

void PageIceWait::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && m_answer->hasFocus()) return useAnswer();  // taken: not the page's main action
    QWidget::keyPressEvent(event);
}

void PageIceWait::useAnswer() {
    if (!m_course.spent()) m_course.answer(m_answer->text().toStdString());
}

// The answer stays as it was used while its search is on.
void PageIceWait::searching(const QString& text) {
    m_answer->setReadOnly(true);
    m_use->setEnabled(false);
    tell(text);
}

// The word is no longer good, whether a new one follows or none.
void PageIceWait::failed(const QString& text, bool /*again*/) {
    m_offered({});
    gathering();
    tell(text);
}

void PageIceWait::tell(const QString& state) {
    m_state->setText(state);
    m_say(state);
}

PageIceJoin::PageIceJoin(ice::Servers servers, Say say, QWidget* parent)
    : QWidget(parent), m_servers(std::move(servers)), m_say(std::move(say)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_note = stateLabel();
    layout->addWidget(m_note);
    m_answer = new QLineEdit;
    m_answer->setReadOnly(true);
    m_copy = button(QStringLiteral("&Copiar respuesta"));
    addFieldRow(layout, QStringLiteral("&Respuesta para el otro jugador:"), m_answer, m_copy);
    connect(m_copy, &QPushButton::clicked, this, [this] {
        QGuiApplication::clipboard()->setText(m_answer->text());
        m_say(answerCopiedText(m_answer->text()));
    });
    setVisible(false);  // until TCP reached nothing and the answer is ready
}

PageIceJoin::~PageIceJoin() = default;

void PageIceJoin::start(const ice::Offer& theirs, peer::Joiner& joiner, std::function<void(const QString&)> gaveUp) {
    stop();
    m_link = std::make_unique<ice::Link>(ice::Side::Joining, m_servers);
    connect(m_link.get(), &ice::Link::gathered, this, [this](const ice::Gathered& g) {
        QStringList lines{sendAnswerText(Place::Dialog), searchingPathText()};
        if (const QString problems = gatheredText(g, m_servers); !problems.isEmpty()) lines.prepend(problems);
        m_note->setText(lines.join(QLatin1Char('\n')));
        m_answer->setText(QString::fromStdString(ice::offerText(g.ours)));
        setVisible(true);
        m_copy->setFocus();
        m_say(m_note->text());
    });
    connect(m_link.get(), &ice::Link::failed, this, [this, gaveUp = std::move(gaveUp)](const QString& why) {
        const std::function<void(const QString&)> over = gaveUp;  // kept: dropLater() lets this slot go
        dropLater(this, m_link);
        stop();
        over(noPathText(why, ice::Side::Joining));
    });
    connect(m_link.get(), &ice::Link::connected, this, [this, &joiner](const ice::Path& path) {
        joiner.joinOn(path.fd, ice::describedPath(path), m_link->carrier());
    });
    m_link->gather();
    m_link->connectTo(theirs);  // its checks begin once gathered, and begin again until the answer is in
}

// The answer is no longer good once the search is over: the next one is another.
void PageIceJoin::stop() {
    m_link.reset();
    m_note->clear();
    m_answer->clear();
    setVisible(false);
}

}  // namespace network::launcher
