// SPDX-License-Identifier: GPL-3.0-or-later
#include "network/discovery/browser.h"

#include <QDBusServiceWatcher>
#include <QNetworkInterface>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <tuple>

#include "network/discovery/announcement.h"
#include "network/discovery/avahi.h"

namespace network::discovery {
namespace {

// Follows Avahi's service browser and merges what it reports into one entry per game name. Each
// ItemNew becomes an item that is resolved on its own; once an address is known, or an item goes,
// report() gathers the items of that name, compares the result with the entry last shown and emits
// found or gone only on a difference. Setting up runs in a fixed order: prepare the browser,
// subscribe to its signals, start it. Trouble with the bus or the service browser ends in
// goUnavailable(), from which there is no way back.
constexpr std::size_t kMaxItems = 256;  // what a network full of announcements can make this process hold

// The address lists are compared in order, which works because gathered() builds them in the same
// order from the same items.
bool sameGame(const WaitingGame& a, const WaitingGame& b) {
    return std::tie(a.name, a.build, a.host, a.port) == std::tie(b.name, b.build, b.host, b.port) &&
           a.addresses == b.addresses;
}

}  // namespace

struct GameBrowser::Private {
    explicit Private(GameBrowser* owner) : q(owner) {}

    GameBrowser* q;
    QDBusConnection bus = QDBusConnection::systemBus();
    bool started = false;
    bool unavailable = false;
    // Empty until ServiceBrowserPrepare answers; while it is set, Avahi holds an object that has
    // to be freed.
    QString browser;  // the service browser's path

    // What Avahi reports: one item per game, interface and protocol, each resolved on its own.
    struct Resolved {
        Announcement said;
        QHostAddress address;
        quint16 port;
    };
    struct Item {
        quint64 serial;  // tells a resolution of this item from one of an item removed before
        std::optional<Resolved> resolved;
    };
    std::map<ServiceKey, Item> items;
    quint64 serials = 0;
    // The entries as last emitted, so that gone is told only of names told as found.
    std::map<QString, WaitingGame> shown;

    void goUnavailable(const Trouble& reason) {
        if (unavailable) return;
        // Set before any signal goes out, so that a failure arriving later is not reported twice
        // and added() takes no more items.
        unavailable = true;
        items.clear();  // resolutions under way find nothing to fill
        // The loop walks a copy and `shown` is already empty, so a slot that reacts to gone cannot
        // disturb the iteration.
        const auto names = shown;
        shown.clear();
        for (const auto& entry : names) emit q->gone(entry.first);
        if (!browser.isEmpty()) tellAvahi(bus, browser, kServiceBrowser, QStringLiteral("Free"));
        browser.clear();
        emit q->unavailable(reason);
    }

    void start() {
        if (!bus.isConnected()) {
            // Put off to the event loop so that unavailable is not emitted from inside start();
            // the reason is read now and carried along.
            QTimer::singleShot(0, q, [this, why = noBus(bus)] { goUnavailable(why); });
            return;
        }
        auto* vanish = new QDBusServiceWatcher(kAvahi, bus, QDBusServiceWatcher::WatchForUnregistration, q);
        QObject::connect(vanish, &QDBusServiceWatcher::serviceUnregistered, q, [this] {
            // Cleared first, so that goUnavailable() sends no Free to a service that has left the
            // bus.
            browser.clear();
            goUnavailable({Trouble::Why::Stopped});
        });
        // Prepare, listen, then Start: a browser made and started at once may report games
        // before anyone listens on its path, and those would be missed.
        const QVariantList args{kAnyInterface, kAnyProtocol, QString::fromLatin1(kServiceType), QString(), 0u};
        callAvahi(bus, q, QStringLiteral("/"), kServer2, QStringLiteral("ServiceBrowserPrepare"), args,
                  [this](const QDBusMessage& reply) {
                      if (unavailable) return;
                      browser = readNewObject(reply).path;
                      listen();
                  },
                  [this](const QDBusError& error) {
                      // An Avahi that lacks Server2 or its prepare method answers with one of
                      // these two errors; others, a timeout included, count as no answer.
                      if (error.type() == QDBusError::UnknownMethod || error.type() == QDBusError::UnknownInterface)
                          goUnavailable({Trouble::Why::TooOld});
                      else
                          goUnavailable({Trouble::Why::NoAnswer, describe(error)});
                  });
    }

    bool hear(const char* signal, std::function<void(const QDBusMessage&)> handle) {
        // Subscribes on the path in `browser`, which must therefore be set before. The relay
        // belongs to `q` and lives as long as it does.
        return (new SignalRelay(q, std::move(handle)))->listen(bus, browser, kServiceBrowser, QLatin1String(signal));
    }

    void listen() {
        const auto itemNew = [this](const QDBusMessage& m) {
            if (const auto item = readBrowsedItem(m)) added(item->key, item->type);
        };
        const auto itemRemove = [this](const QDBusMessage& m) {
            if (const auto item = readBrowsedItem(m)) removed(item->key);
        };
        const auto failure = [this](const QDBusMessage& m) {
            goUnavailable({Trouble::Why::BrowserFailed, readBrowserFailure(m).error});
        };
        if (!hear("ItemNew", itemNew) || !hear("ItemRemove", itemRemove) || !hear("Failure", failure)) {
            goUnavailable({Trouble::Why::NoSignals});
            return;
        }
        callAvahi(bus, q, browser, kServiceBrowser, QStringLiteral("Start"), {}, [](const QDBusMessage&) {},
                  [this](const QDBusError& error) { goUnavailable({Trouble::Why::NoAnswer, describe(error)}); });
    }

    void added(const ServiceKey& key, const QString& type) {
        // A repeated ItemNew for a known key is ignored, and so is a new one while 256 items are
        // held; it is not queued for when room is made.
        if (unavailable || !usableName(key.name) || items.size() >= kMaxItems || items.count(key)) return;
        const quint64 serial = ++serials;
        // Stored before the call, so that the reply finds it; until it is resolved, gathered()
        // passes over it.
        items[key] = Item{serial, std::nullopt};
        // The address of the protocol the game was seen on: a game on IPv4 and IPv6 gives both.
        const QVariantList args{key.interface, key.protocol, key.name, type, key.domain, key.protocol, 0u};
        callAvahi(bus, q, QStringLiteral("/"), kServer, QStringLiteral("ResolveService"), args,
                  [this, key, serial](const QDBusMessage& reply) {
                      if (const auto service = readResolvedService(reply)) resolved(key, serial, *service);
                  },
                  [](const QDBusError&) {});  // not resolved (gone, timed out): never listed
    }

    void resolved(const ServiceKey& key, quint64 serial, const ResolvedService& service) {
        const auto item = items.find(key);
        // If an item with serial 1 is removed and the same key comes back with serial 2, the late
        // reply to the first still carries 1 and is dropped here.
        if (item == items.end() || item->second.serial != serial) return;
        QHostAddress address(service.address);
        if (address.isNull() || service.port == 0) return;  // nothing to connect to
        // A link-local IPv6 address means nothing without its interface, so the scope is needed to
        // connect to it.
        if (address.protocol() == QAbstractSocket::IPv6Protocol && address.isLinkLocal())
            address.setScopeId(QNetworkInterface::interfaceNameFromIndex(service.interface));
        item->second.resolved = Resolved{readTxt(service.txt), address, service.port};
        report(key.name);
    }

    void removed(const ServiceKey& key) {
        // Erased first, so that report() sees what is left: a game seen on IPv4 and IPv6 that
        // loses one is found again with the other address, and is gone after losing both.
        if (items.erase(key)) report(key.name);
    }

    // What is now known of the game `name`: its addresses gathered from every item.
    std::optional<WaitingGame> gathered(const QString& name) const {
        std::optional<WaitingGame> game;
        // Serials start at 1, so the first resolved item met always fills in the game.
        quint64 newest = 0;
        for (const auto& [key, item] : items) {
            if (key.name != name || !item.resolved) continue;
            if (!game) game = WaitingGame{name, {}, {}, {}, 0};
            // With items of serials 7 and 3, build, host and port come from 7 whichever the map
            // yields first, while both addresses are kept.
            if (item.serial > newest) {  // the item seen last speaks for the game
                newest = item.serial;
                game->build = item.resolved->said.build;
                game->host = item.resolved->said.host;
                game->port = item.resolved->port;
            }
            // The same address seen through two interfaces is listed once.
            if (!game->addresses.contains(item.resolved->address)) game->addresses.append(item.resolved->address);
        }
        if (game)
            std::stable_sort(game->addresses.begin(), game->addresses.end(), [](const QHostAddress& a, const QHostAddress& b) {
                // Being stable, the sort keeps the map's order within each family, so unchanged
                // items give an unchanged list.
                return a.protocol() == QAbstractSocket::IPv4Protocol && b.protocol() != QAbstractSocket::IPv4Protocol;
            });
        return game;
    }

    // Tells what changed of the game `name`, if anything did.
    void report(const QString& name) {
        const std::optional<WaitingGame> game = gathered(name);
        const auto before = shown.find(name);
        if (!game) {
            // An item removed before it was resolved ends here: nobody was told of the game.
            if (before == shown.end()) return;
            shown.erase(before);
            emit q->gone(name);
            return;
        }
        if (before != shown.end() && sameGame(before->second, *game)) return;
        // Recorded before the signal, so that `shown` already agrees with what the slots hear.
        shown[name] = *game;
        emit q->found(*game);
    }
};

GameBrowser::GameBrowser(QObject* parent) : QObject(parent), m_d(std::make_unique<Private>(this)) {
    registerAvahiTypes();
}

GameBrowser::~GameBrowser() {
    // No gone is emitted here; only Avahi's object is given back.
    if (!m_d->browser.isEmpty()) tellAvahi(m_d->bus, m_d->browser, kServiceBrowser, QStringLiteral("Free"));
}

void GameBrowser::start() {
    if (m_d->started) return;
    // Never reset, so a browser that became unavailable cannot be started again.
    m_d->started = true;
    m_d->start();
}

}  // namespace network::discovery
