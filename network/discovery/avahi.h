// SPDX-License-Identifier: GPL-3.0-or-later
// Avahi's D-Bus interface on the system bus, as the announcer and the browser use it: its names
// and numbers, calls that never wait, and each reply and signal read once into named fields.
#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <functional>
#include <optional>
#include <tuple>

#include "network/discovery/trouble.h"

namespace network::discovery {

inline const QString kAvahi = QStringLiteral("org.freedesktop.Avahi");
inline const QString kServer = QStringLiteral("org.freedesktop.Avahi.Server");
inline const QString kServer2 = QStringLiteral("org.freedesktop.Avahi.Server2");
inline const QString kEntryGroup = QStringLiteral("org.freedesktop.Avahi.EntryGroup");
inline const QString kServiceBrowser = QStringLiteral("org.freedesktop.Avahi.ServiceBrowser");

// Avahi's numbers (avahi-common/defs.h), fixed by its D-Bus interface.
inline constexpr int kAnyInterface = -1;
inline constexpr int kAnyProtocol = -1;
inline constexpr int kServerRegistering = 1;
inline constexpr int kServerRunning = 2;
inline constexpr int kServerCollision = 3;
inline constexpr int kServerFailure = 4;
inline constexpr int kGroupEstablished = 2;
inline constexpr int kGroupCollision = 3;
inline constexpr int kGroupFailure = 4;

// Once per process, before the first call: TXT records travel as a list of byte arrays.
void registerAvahiTypes();

// Calls a method of Avahi without waiting; exactly one of the two handlers runs later, unless
// `context` is destroyed first.
void callAvahi(const QDBusConnection& bus, QObject* context, const QString& path, const QString& interface,
               const QString& method, const QVariantList& args, std::function<void(const QDBusMessage&)> onReply,
               std::function<void(const QDBusError&)> onError);

// A call whose answer does not matter (withdrawing, freeing).
void tellAvahi(const QDBusConnection& bus, const QString& path, const QString& interface, const QString& method);

QString describe(const QDBusError& error);
Trouble noBus(const QDBusConnection& bus);  // why `bus` could not be reached

// QDBusConnection::connect reaches only named slots; this one hands the message on.
class SignalRelay : public QObject {
    Q_OBJECT
public:
    explicit SignalRelay(QObject* parent, std::function<void(const QDBusMessage&)> handle)
        : QObject(parent), m_handle(std::move(handle)) {}

    bool listen(QDBusConnection bus, const QString& path, const QString& interface, const QString& name) {
        return bus.connect(kAvahi, path, interface, name, this, SLOT(deliver(QDBusMessage)));
    }

public slots:
    void deliver(const QDBusMessage& message) { m_handle(message); }

private:
    std::function<void(const QDBusMessage&)> m_handle;
};

// ---- Replies and signals. Where a short one has always been dropped, its reader says nothing;
// elsewhere a missing field reads as empty or zero.

// Server.StateChanged, EntryGroup.StateChanged (state, error) and Server.GetState's reply (state).
struct StateChange {
    int state;
    QString error;  // empty in GetState's reply
};
std::optional<StateChange> readStateChange(const QDBusMessage& message);  // nothing without a state

// The object Server.EntryGroupNew or Server2.ServiceBrowserPrepare made.
struct NewObject {
    QString path;
};
NewObject readNewObject(const QDBusMessage& reply);

// Server.GetAlternativeServiceName's reply.
struct AlternativeName {
    QString name;
};
AlternativeName readAlternativeName(const QDBusMessage& reply);

// ServiceBrowser.Failure.
struct BrowserFailure {
    QString error;
};
BrowserFailure readBrowserFailure(const QDBusMessage& signal);

// One service a ServiceBrowser reports: one game seen on one interface and protocol.
struct ServiceKey {
    int interface;
    int protocol;
    QString name;
    QString domain;
    friend bool operator<(const ServiceKey& a, const ServiceKey& b) {
        return std::tie(a.interface, a.protocol, a.name, a.domain) < std::tie(b.interface, b.protocol, b.name, b.domain);
    }
};
// ServiceBrowser.ItemNew and ItemRemove.
struct BrowsedItem {
    ServiceKey key;
    QString type;
};
std::optional<BrowsedItem> readBrowsedItem(const QDBusMessage& signal);

// Server.ResolveService's reply, the fields the browser uses.
struct ResolvedService {
    int interface;
    QString address;
    quint16 port;
    QList<QByteArray> txt;
};
std::optional<ResolvedService> readResolvedService(const QDBusMessage& reply);

}  // namespace network::discovery
