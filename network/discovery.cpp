// SPDX-License-Identifier: GPL-3.0-or-later
// DNS-SD for waiting games through Avahi's D-Bus interface, with Qt D-Bus only: every call is
// asynchronous, so a slow or absent daemon never holds up the window.
#include "network/discovery.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QNetworkInterface>
#include <QStringDecoder>
#include <QSysInfo>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <map>
#include <tuple>

namespace network {

namespace {

// Every call and signal match below goes to this one bus name. Server answers general calls and
// reports the daemon's state; Server2 serves only ServiceBrowserPrepare; EntryGroup holds the
// announced game; ServiceBrowser reports the games seen.
const QString kAvahi = QStringLiteral("org.freedesktop.Avahi");
const QString kServer = QStringLiteral("org.freedesktop.Avahi.Server");
const QString kServer2 = QStringLiteral("org.freedesktop.Avahi.Server2");
const QString kEntryGroup = QStringLiteral("org.freedesktop.Avahi.EntryGroup");
const QString kServiceBrowser = QStringLiteral("org.freedesktop.Avahi.ServiceBrowser");

// Avahi's numbers (avahi-common/defs.h), fixed by its D-Bus interface.
constexpr int kAnyInterface = -1;
constexpr int kAnyProtocol = -1;
constexpr int kServerRegistering = 1;
constexpr int kServerRunning = 2;
constexpr int kServerCollision = 3;
constexpr int kServerFailure = 4;
constexpr int kGroupEstablished = 2;
// A clash with another machine's service arrives as this group state, while a clash on this
// machine is an error reply to AddService. Both end in rename().
constexpr int kGroupCollision = 3;
constexpr int kGroupFailure = 4;

// A call without an answer after this long ends as an error, so onError runs then too.
constexpr int kCallTimeoutMs = 10'000;
// Bounds on what a network full of announcements can make this process hold.
constexpr int kMaxRenames = 16;
// Unresolved items count as well, so a flood of names that never resolve is bounded too.
constexpr std::size_t kMaxItems = 256;  // one per game, interface and protocol
constexpr int kMaxNameBytes = 63;       // a DNS label

// Qt D-Bus can marshal a list of byte arrays, the type of TXT records, only once it is registered.
// Both constructors call this; the static runs the registration a single time.
void registerTypes() {
    static const bool registered = [] {
        qDBusRegisterMetaType<QList<QByteArray>>();
        return true;
    }();
    (void)registered;
}

// Calls a method of Avahi without waiting; exactly one of the two handlers runs later, unless
// `context` is destroyed first.
void callAvahi(const QDBusConnection& bus, QObject* context, const QString& path,
               const QString& interface, const QString& method, const QVariantList& args,
               std::function<void(const QDBusMessage&)> onReply,
               std::function<void(const QDBusError&)> onError) {
    QDBusMessage call = QDBusMessage::createMethodCall(kAvahi, path, interface, method);
    call.setArguments(args);
    // The watcher is a child of `context` and the connection below names it as receiver, so
    // destroying `context` drops the answer and the handlers may use what it owns.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kCallTimeoutMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [onReply = std::move(onReply), onError = std::move(onError)](QDBusPendingCallWatcher* w) {
                         // Deleted later, not at once, because this runs inside the watcher's own
                         // signal.
                         w->deleteLater();
                         if (w->isError())
                             onError(w->error());
                         else
                             onReply(w->reply());
                     });
}

// A call whose answer does not matter (withdrawing, freeing).
void tellAvahi(const QDBusConnection& bus, const QString& path, const QString& interface,
               const QString& method) {
    // Messages of one connection reach Avahi in the order sent, so a Reset sent here is handled
    // before an AddService called after it.
    bus.send(QDBusMessage::createMethodCall(kAvahi, path, interface, method));
}

// Some errors carry only a name; using it keeps the reason from being blank.
QString describe(const QDBusError& error) {
    return error.message().isEmpty() ? error.name() : error.message();
}

QString noBus(const QDBusConnection& bus) {
    return QStringLiteral("No hay bus de sistema: ") + describe(bus.lastError());
}

// Decides by Unicode category. Ordinary spaces stay allowed, but line and paragraph separators are
// refused, since they would break an entry that must stay on one line.
bool showable(char32_t c) {
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:  // among them the bidirectional overrides that disguise a text
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return false;
    default:
        return true;
    }
}

bool showableText(const QString& text, int maxCodePoints) {
    // Counted in code points, not UTF-16 units: a character outside the basic plane is one here
    // but two in QString::size().
    const QList<uint> codePoints = text.toUcs4();
    return codePoints.size() <= maxCodePoints &&
           std::all_of(codePoints.begin(), codePoints.end(), [](uint c) { return showable(c); });
}

std::optional<QString> strictUtf8(const QByteArray& bytes) {
    // Stateless makes a sequence broken off at the end an error, instead of keeping it for a next
    // call that never comes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

// The longest start of `text` within both bounds, cut between code points.
QString cut(const QString& text, int maxCodePoints, int maxBytes) {
    QString kept;
    int bytes = 0;
    const QList<uint> codePoints = text.toUcs4();
    for (qsizetype i = 0; i < codePoints.size() && i < maxCodePoints; ++i) {
        const char32_t one[] = {codePoints[i]};
        const QString piece = QString::fromUcs4(one, 1);
        bytes += piece.toUtf8().size();
        // The piece that would pass the limit is dropped whole. With 62 of 63 bytes used, a
        // two-byte "é" would make 64, so the text stays at 62 bytes.
        if (bytes > maxBytes) break;
        kept += piece;
    }
    return kept;
}

}  // namespace

// QDBusConnection::connect reaches only named slots; this one hands the message on.
class SignalRelay : public QObject {
    Q_OBJECT
public:
    // Takes a parent that owns it, so a relay made with `new` and not stored still lives as long
    // as the announcer or browser.
    explicit SignalRelay(QObject* parent, std::function<void(const QDBusMessage&)> handle)
        : QObject(parent), m_handle(std::move(handle)) {}

    // Matches on service, path, interface and signal name, so a relay hears one object's signal
    // only. The slot takes the raw message, which lets one class serve signals of different
    // signatures. False means the bus refused the match.
    bool listen(QDBusConnection bus, const QString& path, const QString& interface, const QString& name) {
        return bus.connect(kAvahi, path, interface, name, this, SLOT(deliver(QDBusMessage)));
    }

public slots:
    void deliver(const QDBusMessage& message) { m_handle(message); }

private:
    std::function<void(const QDBusMessage&)> m_handle;
};

QString instanceName(const QString& build, const QString& host) {
    const QString onHost = host.isEmpty() ? QString() : QStringLiteral(" en ") + host;
    // The end of the host name is what gets cut: "Duplinca en " takes 12 bytes and leaves 51 for
    // it. A code point takes at least one byte, so the byte limit decides here.
    return cut(build + onHost, kMaxNameBytes, kMaxNameBytes);
}

QList<QByteArray> txtRecords(const QString& build, const QString& host) {
    // The host is cut to the length readTxt() accepts; a longer one would be ignored by the
    // receiver. The byte limit, 252, cannot cut further, as a UTF-8 code point takes at most four
    // bytes.
    return {"build=" + build.toUtf8(), "host=" + cut(host, kMaxText, 4 * kMaxText).toUtf8()};
}

// Reads records from the network, where nothing can be taken for granted: unknown keys are
// skipped, and a value that fails its check leaves its field empty while the other field is still
// used.
Announcement readTxt(const QList<QByteArray>& txt) {
    std::optional<QByteArray> build, host;
    for (const QByteArray& entry : txt) {
        // Splits at the first '=', so "HOST=a=b" gives key "host" and value "a=b". Keys match in
        // any case, values do not.
        const qsizetype equals = entry.indexOf('=');
        const QByteArray key = entry.left(equals < 0 ? entry.size() : equals).toLower();
        std::optional<QByteArray>* slot = key == "build" ? &build : key == "host" ? &host : nullptr;
        // Only the first of a key counts, even a key without a value.
        if (slot && !*slot) *slot = equals < 0 ? QByteArray() : entry.mid(equals + 1);
    }
    Announcement read;
    // Only the two known builds pass, compared byte for byte; the conversion from Latin-1
    // therefore sees plain ASCII.
    if (build && (*build == "Duplinca" || *build == "Zelpo")) read.build = QString::fromLatin1(*build);
    if (host) {
        const std::optional<QString> text = strictUtf8(*host);
        if (text && showableText(*text, kMaxText)) read.host = *text;
    }
    return read;
}

std::optional<QString> usableName(const QString& name) {
    // Names that fail are refused, not shortened, because the name is the game's key and a cut one
    // could no longer be resolved or matched on removal.
    if (name.isEmpty() || name.toUtf8().size() > kMaxNameBytes || !showableText(name, kMaxNameBytes))
        return std::nullopt;
    return name;
}

// ------------------------------------------------------------------ announcing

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
    // Empty means that no game is to be announced. The handlers check it, or the generation,
    // before they act.
    std::optional<Game> wanted;
    bool committed = false;  // the group's state signals speak of the wanted game
    int renames = 0;
    // Each call keeps the value it was made under and compares it when the answer comes. If
    // announce() runs while an AddService for the old game is pending, the numbers differ and that
    // answer does nothing.
    int generation = 0;  // answers to calls made for an older wish are dropped

    // Ends the wish, so one wish fails at most once, however many errors follow. The signal comes
    // last, when the state is already cleared, so a slot may call announce() again.
    void fail(const QString& reason) {
        if (!wanted) return;
        wanted.reset();
        committed = false;
        ++generation;
        if (!group.isEmpty()) tellAvahi(bus, group, kEntryGroup, QStringLiteral("Reset"));
        emit q->failed(reason);
    }

    // The subscriptions are made once and serve every later game.
    void watch() {
        if (watching) return;
        watching = true;
        auto* server = new SignalRelay(q, [this](const QDBusMessage& m) { serverChanged(m.arguments().value(0).toInt()); });
        server->listen(bus, QStringLiteral("/"), kServer, QStringLiteral("StateChanged"));
        auto* vanish = new QDBusServiceWatcher(kAvahi, bus, QDBusServiceWatcher::WatchForUnregistration, q);
        QObject::connect(vanish, &QDBusServiceWatcher::serviceUnregistered, q, [this] {
            // Cleared before fail(), which would otherwise send Reset to a path that no longer
            // exists. fail() also drops the wish: when Avahi comes back, nothing is published
            // until announce() is called again.
            group.clear();  // Avahi's objects went with it
            delete groupChanges;
            groupChanges = nullptr;
            makingGroup = false;
            fail(QStringLiteral("Avahi se ha detenido"));
        });
    }

    // When Avahi renames this machine it takes back every service: publish again once it runs.
    void serverChanged(int state) {
        if (!wanted) return;
        if (state == kServerRunning) {
            publish();
        } else if (state == kServerFailure) {
            fail(QStringLiteral("Avahi ha fallado"));
        } else if (state == kServerRegistering || state == kServerCollision) {
            // Not a failure: the wish is kept and the running state publishes it again. Raising
            // the generation drops answers still due for the earlier publication.
            committed = false;
            ++generation;
            if (!group.isEmpty()) tellAvahi(bus, group, kEntryGroup, QStringLiteral("Reset"));
        }
    }

    void start() {
        if (!bus.isConnected()) {
            const int asked = generation;
            // Deferred to the event loop because announce() must not emit from inside itself. The
            // check keeps quiet if the game was withdrawn or replaced by then.
            QTimer::singleShot(0, q, [this, asked, why = noBus(bus)] {
                if (asked == generation) fail(why);
            });
            return;
        }
        // Listens before asking for the state, so a change between the question and its answer is
        // not missed.
        watch();
        const int asked = generation;
        callAvahi(bus, q, QStringLiteral("/"), kServer, QStringLiteral("GetState"), {},
                  [this, asked](const QDBusMessage& reply) {
                      // If StateChanged has already led to publish(), the generation has moved on
                      // and this reply does not publish a second time.
                      if (asked != generation) return;
                      const int state = reply.arguments().value(0).toInt();
                      if (state == kServerRunning || state == kServerFailure) serverChanged(state);
                      // otherwise StateChanged brings the running state
                  },
                  [this, asked](const QDBusError& error) {
                      if (asked == generation) fail(QStringLiteral("Avahi no responde: ") + describe(error));
                  });
    }

    // Runs the chain of Reset, AddService and Commit for the present wish. It is entered again
    // after a rename, a new group or a return to the running state, and each entry outdates the
    // answers of the one before.
    void publish() {
        if (!wanted) return;
        committed = false;
        const int asked = ++generation;
        if (group.isEmpty()) {
            // One request for a group is enough even if several wishes come meanwhile: when the
            // group arrives, publish() reads whichever game is wanted then.
            if (!makingGroup) makeGroup();
            return;  // publishes once the group is there
        }
        // An established group takes no new services, so it is emptied first; this also takes the
        // former game off the network.
        tellAvahi(bus, group, kEntryGroup, QStringLiteral("Reset"));
        // The types must match AddService's signature exactly: the flags are unsigned, the port a
        // 16-bit number and the TXT records an array of byte arrays. Hence the explicit fromValue
        // for the port, which would otherwise be widened to an integer.
        const QVariantList args{kAnyInterface, kAnyProtocol, 0u, wanted->name, QString::fromLatin1(kServiceType),
                                QString(), QString(), QVariant::fromValue<quint16>(wanted->port),
                                QVariant::fromValue(wanted->txt)};
        callAvahi(bus, q, group, kEntryGroup, QStringLiteral("AddService"), args,
                  [this, asked](const QDBusMessage&) {
                      // Without this check a game replaced meanwhile would be committed, or a
                      // group already reset would be.
                      if (asked != generation) return;
                      callAvahi(bus, q, group, kEntryGroup, QStringLiteral("Commit"), {},
                                [this, asked](const QDBusMessage&) { committed = asked == generation; },
                                [this, asked](const QDBusError& error) {
                                    // A commit refused for the present wish ends it with Avahi's
                                    // reason; one refused for an older wish says nothing.
                                    if (asked == generation) fail(describe(error));
                                });
                  },
                  [this, asked](const QDBusError& error) {
                      if (asked != generation) return;
                      if (error.name() == QStringLiteral("org.freedesktop.Avahi.CollisionError"))
                          rename();  // a game of this machine has the name already
                      else
                          fail(describe(error));
                  });
    }

    // The group is made once and reused by every later game. It belongs to no single wish, so its
    // answer has no generation check: if the game was withdrawn meanwhile, the group is kept and
    // publish() returns at once.
    void makeGroup() {
        makingGroup = true;
        callAvahi(bus, q, QStringLiteral("/"), kServer, QStringLiteral("EntryGroupNew"), {},
                  [this](const QDBusMessage& reply) {
                      makingGroup = false;
                      group = reply.arguments().value(0).value<QDBusObjectPath>().path();
                      groupChanges = new SignalRelay(q, [this](const QDBusMessage& m) {
                          groupChanged(m.arguments().value(0).toInt(), m.arguments().value(1).toString());
                      });
                      // Before anything is committed, so no state change goes unheard.
                      groupChanges->listen(bus, group, kEntryGroup, QStringLiteral("StateChanged"));
                      // Starts over from the top, now with a group, and under a new generation.
                      publish();
                  },
                  [this](const QDBusError& error) {
                      makingGroup = false;
                      fail(QStringLiteral("Avahi no responde: ") + describe(error));
                  });
    }

    void groupChanged(int state, const QString& error) {
        // States caused by emptying or refilling the group arrive while `committed` is false and
        // are passed over here.
        if (!wanted || !committed) return;  // a state of a game no longer wanted
        if (state == kGroupEstablished) {
            emit q->announced(wanted->name);
        } else if (state == kGroupCollision) {
            committed = false;
            rename();  // another machine's game has the name
        } else if (state == kGroupFailure) {
            fail(error);
        }
    }

    void rename() {
        // Counts over the whole wish, since only announce() sets it back to zero. Sixteen
        // alternatives are tried; the seventeenth clash gives up, so machines that keep clashing
        // cannot loop without end.
        if (++renames > kMaxRenames) {
            fail(QStringLiteral("Ningún nombre libre para la partida"));
            return;
        }
        const int asked = ++generation;
        callAvahi(bus, q, QStringLiteral("/"), kServer, QStringLiteral("GetAlternativeServiceName"), {wanted->name},
                  [this, asked](const QDBusMessage& reply) {
                      if (asked != generation) return;
                      // The alternative replaces the wanted name, so a further clash asks for an
                      // alternative to this one, and announced() reports the name really used.
                      wanted->name = reply.arguments().value(0).toString();
                      publish();
                  },
                  [this, asked](const QDBusError& error) {
                      if (asked == generation) fail(describe(error));
                  });
    }
};

GameAnnouncer::GameAnnouncer(QObject* parent) : QObject(parent), m_d(std::make_unique<Private>(this)) {
    registerTypes();
}

GameAnnouncer::~GameAnnouncer() {
    // Freeing the group withdraws the game; Avahi also frees it when this process leaves the bus.
    if (!m_d->group.isEmpty()) tellAvahi(m_d->bus, m_d->group, kEntryGroup, QStringLiteral("Free"));
}

// The previous game stays published until publish() empties the group, or fail() does. Clearing
// `committed` at once keeps a late state of the old game from being reported under the new name.
void GameAnnouncer::announce(const QString& build, quint16 port) {
    const QString host = QSysInfo::machineHostName();
    m_d->wanted = Private::Game{instanceName(build, host), port, txtRecords(build, host)};
    m_d->committed = false;
    m_d->renames = 0;
    ++m_d->generation;
    m_d->start();
}

// Emits nothing. The emptied group is kept for the next announce(), and raising the generation
// stops a publication that is half done.
void GameAnnouncer::withdraw() {
    if (!m_d->wanted) return;
    m_d->wanted.reset();
    m_d->committed = false;
    ++m_d->generation;
    if (!m_d->group.isEmpty()) tellAvahi(m_d->bus, m_d->group, kEntryGroup, QStringLiteral("Reset"));
}

// ------------------------------------------------------------------ browsing

struct GameBrowser::Private {
    explicit Private(GameBrowser* owner) : q(owner) {}

    GameBrowser* q;
    QDBusConnection bus = QDBusConnection::systemBus();
    bool started = false;
    // Final: once set, it is not cleared, so a restarted Avahi does not revive this browser.
    bool unavailable = false;
    QString browser;  // the service browser's path

    // What Avahi reports: one item per game, interface and protocol, each resolved on its own.
    using ItemKey = std::tuple<int, int, QString, QString>;  // interface, protocol, name, domain
    struct Resolved {
        Announcement said;
        QHostAddress address;
        quint16 port;
    };
    struct Item {
        quint64 serial;  // tells a resolution of this item from one of an item removed before
        std::optional<Resolved> resolved;
    };
    std::map<ItemKey, Item> items;
    quint64 serials = 0;
    // What the listeners were last told, by name. report() compares against it to emit only
    // changes, and gone() only for names found before.
    std::map<QString, WaitingGame> shown;

    void goUnavailable(const QString& reason) {
        if (unavailable) return;
        unavailable = true;
        items.clear();  // resolutions under way find nothing to fill
        // The map is copied and emptied before the signals go out, so a slot sees the final state
        // and the loop does not walk a map that could change under it.
        const auto names = shown;
        shown.clear();
        for (const auto& entry : names) emit q->gone(entry.first);
        if (!browser.isEmpty()) tellAvahi(bus, browser, kServiceBrowser, QStringLiteral("Free"));
        browser.clear();
        emit q->unavailable(reason);
    }

    void start() {
        if (!bus.isConnected()) {
            QTimer::singleShot(0, q, [this, why = noBus(bus)] { goUnavailable(why); });
            return;
        }
        auto* vanish = new QDBusServiceWatcher(kAvahi, bus, QDBusServiceWatcher::WatchForUnregistration, q);
        QObject::connect(vanish, &QDBusServiceWatcher::serviceUnregistered, q, [this] {
            // The path died with the daemon; clearing it keeps goUnavailable() from freeing it.
            browser.clear();
            goUnavailable(QStringLiteral("Avahi se ha detenido"));
        });
        // Prepare, listen, then Start: a browser made and started at once may report games
        // before anyone listens on its path, and those would be missed.
        const QVariantList args{kAnyInterface, kAnyProtocol, QString::fromLatin1(kServiceType), QString(), 0u};
        callAvahi(bus, q, QStringLiteral("/"), kServer2, QStringLiteral("ServiceBrowserPrepare"), args,
                  [this](const QDBusMessage& reply) {
                      // The daemon may have vanished since the call; the browser has then already
                      // said so and must stay silent.
                      if (unavailable) return;
                      browser = reply.arguments().value(0).value<QDBusObjectPath>().path();
                      listen();
                  },
                  [this](const QDBusError& error) {
                      // Avahi without Server2 answers that it does not know the method or
                      // interface, which is told apart from a daemon that does not answer.
                      if (error.type() == QDBusError::UnknownMethod || error.type() == QDBusError::UnknownInterface)
                          goUnavailable(QStringLiteral("Avahi es anterior a 0.8"));
                      else
                          goUnavailable(QStringLiteral("Avahi no responde: ") + describe(error));
                  });
    }

    void listen() {
        // Builds the handler for both signals, which share their arguments: interface, protocol,
        // name, type, domain. The type stays out of the key, as only one type is browsed.
        const auto item = [this](bool added) {
            return [this, added](const QDBusMessage& m) {
                const QVariantList a = m.arguments();
                if (a.size() < 5) return;
                const ItemKey key{a[0].toInt(), a[1].toInt(), a[2].toString(), a[4].toString()};
                added ? itemNew(key, a[3].toString()) : itemRemoved(key);
            };
        };
        const auto failure = [this](const QDBusMessage& m) {
            goUnavailable(QStringLiteral("Avahi: ") + m.arguments().value(0).toString());
        };
        const auto hear = [this](const char* signal, std::function<void(const QDBusMessage&)> handle) {
            return (new SignalRelay(q, std::move(handle)))->listen(bus, browser, kServiceBrowser, QLatin1String(signal));
        };
        // All three must be heard before Start below; the first that cannot be connected ends the
        // browsing.
        if (!hear("ItemNew", item(true)) || !hear("ItemRemove", item(false)) || !hear("Failure", failure)) {
            goUnavailable(QStringLiteral("No se pueden recibir las señales de Avahi"));
            return;
        }
        callAvahi(bus, q, browser, kServiceBrowser, QStringLiteral("Start"), {}, [](const QDBusMessage&) {},
                  [this](const QDBusError& error) { goUnavailable(QStringLiteral("Avahi no responde: ") + describe(error)); });
    }

    void itemNew(const ItemKey& key, const QString& type) {
        const auto& [interface, protocol, name, domain] = key;
        // Avahi may report more than is wanted: unusable names, repeats and items past the limit
        // are dropped before anything is kept. Their later removal finds no key and does nothing.
        if (unavailable || !usableName(name) || items.size() >= kMaxItems || items.count(key)) return;
        const quint64 serial = ++serials;
        // Stored before the call so that the answer has an entry to fill. If the resolution fails,
        // the entry stays unresolved until ItemRemove and report() skips it.
        items[key] = Item{serial, std::nullopt};
        // The address of the protocol the game was seen on: a game on IPv4 and IPv6 gives both.
        const QVariantList args{interface, protocol, name, type, domain, protocol, 0u};
        callAvahi(bus, q, QStringLiteral("/"), kServer, QStringLiteral("ResolveService"), args,
                  [this, key, serial](const QDBusMessage& reply) { resolved(key, serial, reply.arguments()); },
                  [](const QDBusError&) {});  // not resolved (gone, timed out): never listed
    }

    void resolved(const ItemKey& key, quint64 serial, const QVariantList& a) {
        const auto item = items.find(key);
        // If an item leaves and returns while its first resolution runs, the key is the same but
        // the serial went, say, from 5 to 6; the answer for 5 is dropped. The size check covers
        // the indexes used below, up to 9.
        if (item == items.end() || item->second.serial != serial || a.size() < 11) return;
        QHostAddress address(a[7].toString());
        const quint16 port = static_cast<quint16>(a[8].toUInt());
        if (address.isNull() || port == 0) return;  // nothing to connect to
        // A link-local IPv6 address is ambiguous without its interface, so a connection needs the
        // scope.
        if (address.protocol() == QAbstractSocket::IPv6Protocol && address.isLinkLocal())
            address.setScopeId(QNetworkInterface::interfaceNameFromIndex(a[0].toInt()));
        // The nested array arrives still packed as a QDBusArgument, so qdbus_cast unpacks it into
        // the registered type.
        item->second.resolved = Resolved{readTxt(qdbus_cast<QList<QByteArray>>(a[9])), address, port};
        report(std::get<2>(key));
    }

    void itemRemoved(const ItemKey& key) {
        // The game may still be there through another interface or protocol; report() then tells
        // it anew with the addresses left, and gone() follows only when no resolved item remains.
        if (items.erase(key)) report(std::get<2>(key));
    }

    // Tells what is now known of the game `name`: its addresses gathered from every item.
    void report(const QString& name) {
        std::optional<WaitingGame> game;
        // Serials start at 1, so the first resolved item is always taken.
        quint64 newest = 0;
        for (const auto& [key, item] : items) {
            if (std::get<2>(key) != name || !item.resolved) continue;
            if (!game) game = WaitingGame{name, {}, {}, {}, 0};
            // With serials 3 for IPv4 and 4 for IPv6, build, host and port come from 4, while both
            // addresses are listed.
            if (item.serial > newest) {  // the item seen last speaks for the game
                newest = item.serial;
                game->build = item.resolved->said.build;
                game->host = item.resolved->said.host;
                game->port = item.resolved->port;
            }
            if (!game->addresses.contains(item.resolved->address)) game->addresses.append(item.resolved->address);
        }
        const auto before = shown.find(name);
        if (!game) {
            if (before == shown.end()) return;
            shown.erase(before);
            emit q->gone(name);
            return;
        }
        // IPv4 goes first because the dialog fills in the first address. The stable sort keeps the
        // map's order within each family, so the same items give the same list and sameGame() sees
        // no false change.
        std::stable_sort(game->addresses.begin(), game->addresses.end(), [](const QHostAddress& a, const QHostAddress& b) {
            return a.protocol() == QAbstractSocket::IPv4Protocol && b.protocol() != QAbstractSocket::IPv4Protocol;
        });
        if (before != shown.end() && sameGame(before->second, *game)) return;
        // Recorded before the signal, so that a later report() compares with what was told.
        shown[name] = *game;
        emit q->found(*game);
    }

    static bool sameGame(const WaitingGame& a, const WaitingGame& b) {
        return std::tie(a.name, a.build, a.host, a.port) == std::tie(b.name, b.build, b.host, b.port) &&
               a.addresses == b.addresses;
    }
};

GameBrowser::GameBrowser(QObject* parent) : QObject(parent), m_d(std::make_unique<Private>(this)) {
    registerTypes();
}

GameBrowser::~GameBrowser() {
    // Stops the daemon's browser when the list is no longer wanted; the path is empty if none was
    // made or it is already freed.
    if (!m_d->browser.isEmpty()) tellAvahi(m_d->bus, m_d->browser, kServiceBrowser, QStringLiteral("Free"));
}

void GameBrowser::start() {
    if (m_d->started) return;
    m_d->started = true;
    m_d->start();
}

}  // namespace network

#include "discovery.moc"
