// SPDX-License-Identifier: GPL-3.0-or-later
// The dialog's list of games found waiting on the local network, and the pick that fills the
// join page's fields.
#include <QLineEdit>
#include <QListWidget>

#include "identity/application.h"
#include "network/launcher/command_line/options.h"
#include "network/launcher/dialog.h"
#include "network/launcher/texts/texts.h"

namespace network::launcher {

namespace {
constexpr int kGameRole = Qt::UserRole;      // the instance name: the entry's key
constexpr int kHostRole = Qt::UserRole + 1;  // what to connect to
constexpr int kPortRole = Qt::UserRole + 2;
}  // namespace

void NetworkDialog::gameFound(const discovery::WaitingGame& game) {
    // An address needs no name look-up; the announced host name serves when none resolved.
    const QString target = game.addresses.isEmpty() ? game.host : game.addresses.first().toString();
    if (target.isEmpty() || game.port == 0) return;
    gameGone(game.name);
    for (int i = m_found->count() - 1; i >= 0; --i)
        if (!(m_found->item(i)->flags() & Qt::ItemIsEnabled)) delete m_found->takeItem(i);  // "searching"
    QString text = game.name;
    if (!game.build.isEmpty() && !game.name.startsWith(game.build)) text += QStringLiteral(" (%1)").arg(game.build);
    text += QStringLiteral(" — %1, puerto %2").arg(target).arg(game.port);
    identity::printLine(stdout, QStringLiteral("En la red: ") + text);  // as the dialog tells each state
    auto* item = new QListWidgetItem(text);  // a list item shows its text as plain text
    item->setData(kGameRole, game.name);
    item->setData(kHostRole, target);
    item->setData(kPortRole, game.port);
    m_found->addItem(item);
    item->setHidden(!onPage(Page::Join));
}

void NetworkDialog::gameGone(const QString& name) {
    for (int i = m_found->count() - 1; i >= 0; --i)
        if (m_found->item(i)->data(kGameRole).toString() == name) delete m_found->takeItem(i);
}

void NetworkDialog::noSearch(const discovery::Trouble& why) {
    identity::printLine(stderr, QStringLiteral("duplinca-red: no se buscan partidas en la red: ") + discoveryText(why));
    m_found->clear();
    auto* none = new QListWidgetItem(QStringLiteral("La búsqueda de partidas en la red no está disponible "
                                                    "(hace falta Avahi). Escribe el nombre o la dirección "
                                                    "del otro ordenador."));
    none->setFlags(Qt::NoItemFlags);
    m_found->addItem(none);
    none->setHidden(!onPage(Page::Join));
}

// Qt's accessible list items call themselves showing on a page that is not; hidden, they do not.
void NetworkDialog::showFound(bool shown) {
    for (int i = 0; i < m_found->count(); ++i) m_found->item(i)->setHidden(!shown);
}

void NetworkDialog::pickFound() {
    const QListWidgetItem* item = m_found->currentItem();
    if (!item || item->data(kHostRole).isNull()) return;
    m_host->setText(QString::fromStdString(bracketed(item->data(kHostRole).toString().toStdString())));
    m_joinPort->setText(QString::number(item->data(kPortRole).toInt()));
}

}  // namespace network::launcher
