// SPDX-License-Identifier: GPL-3.0-or-later
#include "network/discovery/announcer.h"

#include <QDBusServiceWatcher>
#include <QSysInfo>
#include <QTimer>
#include <optional>

#include "network/discovery/announcement.h"
#include "network/discovery/avahi.h"

namespace network::discovery {
namespace {
constexpr int kMaxRenames = 16;  // a network full of announcements does not keep this one busy
}  // namespace

struct GameAnnouncer::Private {
    explicit Private(GameAnnouncer* owner) : q(owner) {}

    GameAnnouncer* q;
    QDBusConnection bus = QDBusConnection::systemBus();
    bool watching = false;
    QString group;  // the entry group's path, once Avahi made it
    SignalRelay* groupChanges = nullptr;
    bool makingGroup = false;
    struct Game {
        QString name;
        quint16 port;
        QList<QByteArray> txt;
    };
    std::optional<Game> wanted;
    bool committed = false;  // the group's state signals speak of the wanted game
    int renames = 0;
    int generation = 0;  // answers to calls made for an older wish are dropped

    // `handle`, run only if no newer wish has come by the time it is called.
    template <typename Handle>
    auto whileCurrent(Handle handle) {
        return [this, asked = generation, handle = std::move(handle)](const auto&... answer) {
            if (asked == generation) handle(answer...);
        };
    }

    // Answers to the calls made so far, and the group's state changes, no longer count.
    void forgetPending() {
        committed = false;
        ++generation;
    }

    // The same, and the group emptied: what it announced leaves the network.
    void takeBack() {
        forgetPending();
        if (!group.isEmpty()) tellAvahi(bus, group, kEntryGroup, QStringLiteral("Reset"));
    }

    // False when no game was wanted.
    bool withdraw() {
        if (!wanted) return false;
        wanted.reset();
        takeBack();
        return true;
    }

    void fail(const Trouble& reason) {
        if (withdraw()) emit q->failed(reason);
    }

    void watch() {
        if (watching) return;
        watching = true;
        auto* server = new SignalRelay(q, [this](const QDBusMessage& m) {
            if (const auto change = readStateChange(m)) serverChanged(change->state);
        });
        server->listen(bus, QStringLiteral("/"), kServer, QStringLiteral("StateChanged"));
        auto* vanish = new QDBusServiceWatcher(kAvahi, bus, QDBusServiceWatcher::WatchForUnregistration, q);
        QObject::connect(vanish, &QDBusServiceWatcher::serviceUnregistered, q, [this] {
            group.clear();  // Avahi's objects went with it
            delete groupChanges;
            groupChanges = nullptr;
            makingGroup = false;
            fail({Trouble::Why::Stopped});
        });
    }

    // When Avahi renames this machine it takes back every service: publish again once it runs.
    void serverChanged(int state) {
        if (!wanted) return;
        if (state == kServerRunning)
            publish();
        else if (state == kServerFailure)
            fail({Trouble::Why::Failed});
        else if (state == kServerRegistering || state == kServerCollision)
            takeBack();
    }

    void start() {
        if (!bus.isConnected()) {
            QTimer::singleShot(0, q, whileCurrent([this, why = noBus(bus)] { fail(why); }));
            return;
        }
        watch();
        callAvahi(bus, q, QStringLiteral("/"), kServer, QStringLiteral("GetState"), {},
                  whileCurrent([this](const QDBusMessage& reply) {
                      const auto change = readStateChange(reply);
                      if (change && (change->state == kServerRunning || change->state == kServerFailure))
                          serverChanged(change->state);
                      // otherwise StateChanged brings the running state
                  }),
                  whileCurrent([this](const QDBusError& error) { fail({Trouble::Why::NoAnswer, describe(error)}); }));
    }

    void publish() {
        if (!wanted) return;
        forgetPending();
        if (group.isEmpty()) {
            if (!makingGroup) makeGroup();
            return;  // publishes once the group is there
        }
        tellAvahi(bus, group, kEntryGroup, QStringLiteral("Reset"));
        const QVariantList args{kAnyInterface, kAnyProtocol, 0u, wanted->name, QString::fromLatin1(kServiceType),
                                QString(), QString(), QVariant::fromValue<quint16>(wanted->port),
                                QVariant::fromValue(wanted->txt)};
        callAvahi(bus, q, group, kEntryGroup, QStringLiteral("AddService"), args,
                  whileCurrent([this](const QDBusMessage&) { commit(); }),
                  whileCurrent([this](const QDBusError& error) {
                      if (error.name() == QStringLiteral("org.freedesktop.Avahi.CollisionError"))
                          rename();  // a game of this machine has the name already
                      else
                          fail({Trouble::Why::Said, describe(error)});
                  }));
    }

    void commit() {
        callAvahi(bus, q, group, kEntryGroup, QStringLiteral("Commit"), {},
                  whileCurrent([this](const QDBusMessage&) { committed = true; }),
                  whileCurrent([this](const QDBusError& error) { fail({Trouble::Why::Said, describe(error)}); }));
    }

    void makeGroup() {
        makingGroup = true;
        callAvahi(bus, q, QStringLiteral("/"), kServer, QStringLiteral("EntryGroupNew"), {},
                  [this](const QDBusMessage& reply) {
                      makingGroup = false;
                      group = readNewObject(reply).path;
                      groupChanges = new SignalRelay(q, [this](const QDBusMessage& m) {
                          if (const auto change = readStateChange(m)) groupChanged(*change);
                      });
                      // Before anything is committed, so no state change goes unheard.
                      groupChanges->listen(bus, group, kEntryGroup, QStringLiteral("StateChanged"));
                      publish();
                  },
                  [this](const QDBusError& error) {
                      makingGroup = false;
                      fail({Trouble::Why::NoAnswer, describe(error)});
                  });
    }

    void groupChanged(const StateChange& change) {
        if (!wanted || !committed) return;  // a state of a game no longer wanted
        if (change.state == kGroupEstablished) {
            emit q->announced(wanted->name);
        } else if (change.state == kGroupCollision) {
            committed = false;
            rename();  // another machine's game has the name
        } else if (change.state == kGroupFailure) {
            fail({Trouble::Why::Said, change.error});
        }
    }

    void rename() {
        if (++renames > kMaxRenames) {
            fail({Trouble::Why::NoFreeName});
            return;
        }
        ++generation;
        callAvahi(bus, q, QStringLiteral("/"), kServer, QStringLiteral("GetAlternativeServiceName"), {wanted->name},
                  whileCurrent([this](const QDBusMessage& reply) {
                      wanted->name = readAlternativeName(reply).name;
                      publish();
                  }),
                  whileCurrent([this](const QDBusError& error) { fail({Trouble::Why::Said, describe(error)}); }));
    }
};

GameAnnouncer::GameAnnouncer(QObject* parent) : QObject(parent), m_d(std::make_unique<Private>(this)) {
    registerAvahiTypes();
}

GameAnnouncer::~GameAnnouncer() {
    // Freeing the group withdraws the game; Avahi also frees it when this process leaves the bus.
    if (!m_d->group.isEmpty()) tellAvahi(m_d->bus, m_d->group, kEntryGroup, QStringLiteral("Free"));
}

void GameAnnouncer::announce(const QString& build, quint16 port) {
    const QString host = QSysInfo::machineHostName();
    m_d->wanted = Private::Game{instanceName(build, host), port, txtRecords(build, host)};
    m_d->renames = 0;
    m_d->forgetPending();
    m_d->start();
}

void GameAnnouncer::withdraw() { m_d->withdraw(); }

}  // namespace network::discovery
