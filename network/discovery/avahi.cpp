// SPDX-License-Identifier: GPL-3.0-or-later
// Qt D-Bus only: every call is asynchronous, so a slow or absent daemon never holds up the window.
#include "network/discovery/avahi.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>

namespace network::discovery {

namespace {
// Sends Avahi's D-Bus calls and turns its answers and signals into the header's structs. callAvahi
// takes two handlers that run from the event loop, while tellAvahi expects no answer. The readers
// pick arguments by position, so they depend on the order in Avahi's signatures; those returning
// an optional give nothing for a message that is too short, and the others fall back to empty
// fields.
constexpr int kCallTimeoutMs = 10'000;
}  // namespace

void registerAvahiTypes() {
    static const bool registered = [] {
        // Qt needs this registration to marshal a list of byte arrays held in a QVariant.
        qDBusRegisterMetaType<QList<QByteArray>>();
        return true;
    }();
    (void)registered;
}

void callAvahi(const QDBusConnection& bus, QObject* context, const QString& path, const QString& interface,
               const QString& method, const QVariantList& args, std::function<void(const QDBusMessage&)> onReply,
               std::function<void(const QDBusError&)> onError) {
    QDBusMessage call = QDBusMessage::createMethodCall(kAvahi, path, interface, method);
    call.setArguments(args);
    // The watcher is a child of `context`, which is also the connection's receiver, so destroying
    // `context` drops both handlers and what they captured.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kCallTimeoutMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [onReply = std::move(onReply), onError = std::move(onError)](QDBusPendingCallWatcher* w) {
                         w->deleteLater();
                         // A call left unanswered for ten seconds ends here as an error too.
                         if (w->isError())
                             onError(w->error());
                         else
                             onReply(w->reply());
                     });
}

void tellAvahi(const QDBusConnection& bus, const QString& path, const QString& interface, const QString& method) {
    bus.send(QDBusMessage::createMethodCall(kAvahi, path, interface, method));
}

QString describe(const QDBusError& error) { return error.message().isEmpty() ? error.name() : error.message(); }

Trouble noBus(const QDBusConnection& bus) { return {Trouble::Why::NoSystemBus, describe(bus.lastError())}; }

std::optional<StateChange> readStateChange(const QDBusMessage& message) {
    const QVariantList a = message.arguments();
    // State 0 (no state) matches no state the announcer acts on.
    if (a.isEmpty()) return std::nullopt;
    // GetState's reply has one argument: value(1) is then an invalid QVariant, and the error reads
    // as empty.
    return StateChange{a[0].toInt(), a.value(1).toString()};
}

NewObject readNewObject(const QDBusMessage& reply) {
    return {reply.arguments().value(0).value<QDBusObjectPath>().path()};
}

AlternativeName readAlternativeName(const QDBusMessage& reply) { return {reply.arguments().value(0).toString()}; }

BrowserFailure readBrowserFailure(const QDBusMessage& signal) { return {signal.arguments().value(0).toString()}; }

std::optional<BrowsedItem> readBrowsedItem(const QDBusMessage& signal) {
    // interface, protocol, name, type, domain, flags
    const QVariantList a = signal.arguments();
    // Five are enough, as the flags are not read.
    if (a.size() < 5) return std::nullopt;
    return BrowsedItem{{a[0].toInt(), a[1].toInt(), a[2].toString(), a[4].toString()}, a[3].toString()};
}

std::optional<ResolvedService> readResolvedService(const QDBusMessage& reply) {
    // interface, protocol, name, type, domain, host, address's protocol, address, port, txt, flags
    const QVariantList a = reply.arguments();
    if (a.size() < 11) return std::nullopt;
    // The TXT list arrives as a QDBusArgument, which qdbus_cast unpacks into byte arrays.
    return ResolvedService{a[0].toInt(), a[7].toString(), static_cast<quint16>(a[8].toUInt()),
                           qdbus_cast<QList<QByteArray>>(a[9])};
}

}  // namespace network::discovery
