// SPDX-License-Identifier: GPL-3.0-or-later
#include "network/ice/link.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QPointer>
#include <memory>

namespace network::ice {
namespace {

// The engine's thread tells the Qt thread; a Link gone by then hears nothing. The guard is
// read on the Qt thread only.
template <typename Work>
void tell(const std::shared_ptr<QPointer<Link>>& guard, Work work) {
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) return;
    QMetaObject::invokeMethod(
        application,
        [guard, work = std::move(work)] {
            if (Link* link = *guard) work(link);
        },
        Qt::QueuedConnection);
}

}  // namespace

Link::Link(Side side, Servers servers, QObject* parent) : QObject(parent) {
    auto guard = std::make_shared<QPointer<Link>>(this);
    Events events;
    events.gathered = [guard](const Gathered& g) { tell(guard, [g](Link* l) { emit l->gathered(g); }); };
    events.connected = [guard](const Path& p) {
        QCoreApplication* application = QCoreApplication::instance();
        if (!application) return static_cast<void>(::close(p.fd));
        QMetaObject::invokeMethod(
            application,
            [guard, p] {
                if (Link* l = *guard) emit l->connected(p);
                else ::close(p.fd);  // nobody is left to play on it
            },
            Qt::QueuedConnection);
    };
    events.failed = [guard](const std::string& why) {
        tell(guard, [why](Link* l) { emit l->failed(QString::fromStdString(why)); });
    };
    m_engine = std::make_shared<Engine>(side, std::move(servers), std::move(events));
}

Link::~Link() = default;

QString describedPath(const Path& path) {
    const QString address = QString::fromStdString(path.address);
    return path.relayed ? QStringLiteral("%1 (ICE, por el servidor TURN)").arg(address)
                        : QStringLiteral("%1 (ICE)").arg(address);
}

}  // namespace network::ice
