// SPDX-License-Identifier: GPL-3.0-or-later
#include "network/ice/agent.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace network::ice {
namespace {

constexpr guint kComponent = 1;
// A STUN exchange given up after 0.2 + 0.4 + 0.8 + 1.6 + 0.8 s: a server that does not answer
// keeps nobody waiting long, and the checks towards a peer not yet ready are begun again at
// that pace, which keeps our router's way out open for the peer's first checks.
constexpr guint kStunRetransmissions = 5;
constexpr unsigned kCheckAgainMs = 500;
// The joiner does not know when the other player is given its answer, and until the waiting
// side's own checks have gone out, its router drops the joiner's: the joiner begins its checks
// again this often while no pair has answered, so that the path is found within that time of
// the answer.
constexpr unsigned kJoinerAgainMs = 3000;

// How long the joiner looks for a path: the tests' DUPLINCA_RED_ICE_PATIENCE_SECONDS (30 to the
// whole patience) lets a test see the joiner give up.
int joinerPatienceSeconds() {
    if (const char* text = std::getenv("DUPLINCA_RED_ICE_PATIENCE_SECONDS")) {
        char* end = nullptr;
        const long seconds = std::strtol(text, &end, 10);
        if (end != text && *end == '\0' && seconds >= 30 && seconds <= Engine::kJoinerPatienceSeconds)
            return static_cast<int>(seconds);
    }
    return Engine::kJoinerPatienceSeconds;
}

bool reachesOutside(const Offer& offer) {
    return std::any_of(offer.candidates.begin(), offer.candidates.end(),
                       [](const Candidate& c) { return c.kind != Kind::Host; });
}

// Why no path came: with a way through a router in neither word, only the same network is
// reached, whatever the routers do with ports.
std::string noPathText(int seconds, bool outsideInAWord) {
    const std::string within = "No se ha encontrado ningún camino hasta el otro ordenador en " +
                               std::to_string(seconds) + " s: ";
    if (!outsideInAWord)
        return within + "ningún servidor STUN ni TURN ha contestado a ninguno de los dos ordenadores, y sin ellos "
                        "por ICE solo se llega desde la misma red.";
    return within + "los dos routers cambian de puerto a cada destino, o alguno no deja pasar UDP. "
                    "Un servidor TURN (--turn) daría camino.";
}

struct Timer {
    GSource** slot;
    std::function<void()> then;
};

void cancel(GSource*& slot) {
    if (!slot) return;
    g_source_destroy(slot);
    g_source_unref(slot);
    slot = nullptr;
}

Kind kindOf(NiceCandidateType type) {
    switch (type) {
    case NICE_CANDIDATE_TYPE_SERVER_REFLEXIVE:
        return Kind::ServerReflexive;
    case NICE_CANDIDATE_TYPE_PEER_REFLEXIVE:
        return Kind::PeerReflexive;
    case NICE_CANDIDATE_TYPE_RELAYED:
        return Kind::Relayed;
    case NICE_CANDIDATE_TYPE_HOST:
        break;
    }
    return Kind::Host;
}

NiceCandidateType typeOf(Kind kind) {
    switch (kind) {
    case Kind::ServerReflexive:
        return NICE_CANDIDATE_TYPE_SERVER_REFLEXIVE;
    case Kind::PeerReflexive:
        return NICE_CANDIDATE_TYPE_PEER_REFLEXIVE;
    case Kind::Relayed:
        return NICE_CANDIDATE_TYPE_RELAYED;
    case Kind::Host:
        break;
    }
    return NICE_CANDIDATE_TYPE_HOST;
}

std::string addressText(const NiceAddress& address) {
    gchar text[NICE_ADDRESS_STRING_LEN] = {};
    nice_address_to_string(&address, text);
    return text;
}

// Ours as the other side reads it: the candidates its reader takes, the ways through a router
// first, then this machine's own addresses by priority.
std::vector<Candidate> candidatesOf(GSList* list) {
    std::vector<Candidate> found;
    for (GSList* i = list; i; i = i->next) {
        const auto* c = static_cast<const NiceCandidate*>(i->data);
        const auto address = unicastAddress(addressText(c->addr));
        if (c->transport != NICE_CANDIDATE_TRANSPORT_UDP || !address) continue;
        found.push_back({kindOf(c->type), c->foundation, c->priority, *address,
                         static_cast<std::uint16_t>(nice_address_get_port(&c->addr))});
    }
    std::stable_sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
        const bool aOut = a.kind != Kind::Host, bOut = b.kind != Kind::Host;
        return aOut != bOut ? aOut : a.priority > b.priority;
    });
    if (found.size() > kMostCandidates) found.resize(kMostCandidates);
    return found;
}

GSList* niceCandidates(const Offer& offer, guint stream) {
    GSList* list = nullptr;
    for (const Candidate& c : offer.candidates) {
        NiceCandidate* nc = nice_candidate_new(typeOf(c.kind));
        nc->stream_id = stream;
        nc->component_id = kComponent;
        nc->transport = NICE_CANDIDATE_TRANSPORT_UDP;
        nc->priority = c.priority;
        g_strlcpy(nc->foundation, c.foundation.c_str(), NICE_CANDIDATE_MAX_FOUNDATION);
        if (!nice_address_set_from_string(&nc->addr, c.address.c_str())) {
            nice_candidate_free(nc);
            continue;
        }
        nice_address_set_port(&nc->addr, c.port);
        list = g_slist_append(list, nc);
    }
    return list;
}

}  // namespace

Agent::Agent(GMainContext* context, Side side, Servers servers, Events events)
    : m_context(context), m_side(side), m_servers(std::move(servers)), m_events(std::move(events)) {}

Agent::~Agent() {
    if (m_closing) m_closing->agent = nullptr;
    cancel(m_deadline);
    cancel(m_again);
    cancel(m_linger);
    m_bridge.reset();
    stopReading();
    if (m_agent) g_object_unref(m_agent);
}

void Agent::later(GSource*& slot, unsigned ms, std::function<void()> then) {
    cancel(slot);
    slot = g_timeout_source_new(ms);
    g_source_set_callback(
        slot,
        [](gpointer data) -> gboolean {
            auto* timer = static_cast<Timer*>(data);
            g_source_unref(std::exchange(*timer->slot, nullptr));  // the context keeps its own while it runs
            const std::function<void()> then = timer->then;
            then();
            return G_SOURCE_REMOVE;
        },
        new Timer{&slot, std::move(then)}, [](gpointer data) { delete static_cast<Timer*>(data); });
    g_source_attach(slot, m_context);
}

void Agent::gather() {
    // Consent freshness (RFC 7675): a peer that stops answering loses the path within about ten
    // seconds (without it, fifty), as a TCP peer whose machine is gone is noticed within thirty.
    m_agent = nice_agent_new_full(m_context, NICE_COMPATIBILITY_RFC5245,
                                  NiceAgentOption(NICE_AGENT_OPTION_RELIABLE | NICE_AGENT_OPTION_CONSENT_FRESHNESS));
    // UDP only, and no UPnP of libnice's own: the launcher asks the router itself, boundedly.
    g_object_set(m_agent, "controlling-mode", m_side == Side::Waiting, "upnp", FALSE, "ice-tcp", FALSE,
                 "keepalive-conncheck", TRUE, "stun-max-retransmissions", kStunRetransmissions, nullptr);
    if (!m_servers.onlyAddress.empty()) {
        NiceAddress local;
        nice_address_init(&local);
        if (!nice_address_set_from_string(&local, m_servers.onlyAddress.c_str()) ||
            !nice_agent_add_local_address(m_agent, &local))
            return giveUp("«" + m_servers.onlyAddress + "» no es una dirección de este ordenador.");
    }
    g_signal_connect(m_agent, "candidate-gathering-done", G_CALLBACK(&Agent::gatheringDone), this);
    g_signal_connect(m_agent, "component-state-changed", G_CALLBACK(&Agent::stateChanged), this);
    if (!newStream()) giveUp("No se pueden abrir puertos UDP en este ordenador para buscar camino.");
}

// A stream gathering with the STUN server m_stunServer (when there is one left to ask).
bool Agent::newStream() {
    stopReading();
    if (m_stream) nice_agent_remove_stream(m_agent, m_stream);
    const bool asking = m_stunServer < m_servers.stun.size();
    const Server none;
    const Server& stun = asking ? m_servers.stun[m_stunServer] : none;
    g_object_set(m_agent, "stun-server", asking ? stun.host.c_str() : nullptr, "stun-server-port", guint(stun.port),
                 nullptr);
    m_stream = nice_agent_add_stream(m_agent, 1);
    if (!m_stream) return false;
    startReading();
    if (const auto& turn = m_servers.turn)
        nice_agent_set_relay_info(m_agent, m_stream, kComponent, turn->server.host.c_str(), turn->server.port,
                                  turn->user.c_str(), turn->password.c_str(), NICE_RELAY_TYPE_TURN_UDP);
    return nice_agent_gather_candidates(m_agent, m_stream);
}

// The stream is read from the start: libnice takes in the checks' packets, the peer's
// acknowledgements and its keepalives only in a read, and only a read learns of the peer's end
// of file. The agent is never given a receiving callback, which would keep its sockets from
// the reads.
void Agent::startReading() {
    m_io = nice_agent_get_io_stream(m_agent, m_stream, kComponent);
    m_in = G_POLLABLE_INPUT_STREAM(g_io_stream_get_input_stream(m_io));
    g_io_stream_get_output_stream(m_io);  // made while the agent is there, which closes it when it goes
    m_reading = g_pollable_input_stream_create_source(m_in, nullptr);
    g_source_set_callback(m_reading, G_SOURCE_FUNC(&Agent::readable), this, nullptr);
    g_source_attach(m_reading, m_context);
}

void Agent::stopReading() {
    cancel(m_reading);
    if (m_io) g_object_unref(std::exchange(m_io, nullptr));
    m_in = nullptr;
}

gboolean Agent::readable(GObject*, gpointer self) {
    auto* agent = static_cast<Agent*>(self);
    for (int i = 0; i < 64; ++i) {  // then the context's other sources have their turn
        char bytes[4096];
        GError* error = nullptr;
        const gssize n = g_pollable_input_stream_read_nonblocking(agent->m_in, bytes, sizeof bytes, nullptr, &error);
        const bool later = n < 0 && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK);
        g_clear_error(&error);
        if (n > 0) {
            if (agent->m_bridge) agent->m_bridge->received(bytes, static_cast<std::size_t>(n));
            else agent->m_early.append(bytes, static_cast<std::size_t>(n));
            continue;
        }
        // The peer's end of file, or the connection broken; before a path, nothing yet.
        if (n == 0 && agent->m_bridge) agent->m_bridge->peerEnded();
        else if (!later && agent->m_bridge) agent->m_bridge->over();
        break;
    }
    return G_SOURCE_CONTINUE;
}

void Agent::gatheringDone(NiceAgent*, guint stream, gpointer self) {
    auto* agent = static_cast<Agent*>(self);
    if (stream == agent->m_stream) agent->gathered();
}

bool Agent::stunAnswered() const {
    const Offer ours = localOffer();
    return std::any_of(ours.candidates.begin(), ours.candidates.end(),
                       [](const Candidate& c) { return c.kind == Kind::ServerReflexive; });
}

void Agent::gathered() {
    const bool asked = m_stunServer < m_servers.stun.size();
    if (asked && !stunAnswered() && m_stunServer + 1 < m_servers.stun.size()) {
        ++m_stunServer;  // that one did not answer: the next is asked, with new ports
        if (!newStream()) giveUp("No se pueden abrir puertos UDP en este ordenador para buscar camino.");
        return;
    }
    Gathered g{localOffer(), std::nullopt, false};
    if (asked && stunAnswered()) g.stunAnswered = m_servers.stun[m_stunServer];
    g.relayed = std::any_of(g.ours.candidates.begin(), g.ours.candidates.end(),
                            [](const Candidate& c) { return c.kind == Kind::Relayed; });
    m_ufrag = g.ours.ufrag;
    m_password = g.ours.password;
    m_oursReachOutside = reachesOutside(g.ours);
    if (g.ours.candidates.empty()) return giveUp("Este ordenador no tiene ninguna dirección con la que buscar camino.");
    if (m_events.gathered) m_events.gathered(g);
    if (m_theirs) startChecks();  // the other side's word came while we gathered
}

Offer Agent::localOffer() const {
    Offer offer{m_side, {}, {}, {}};
    gchar *ufrag = nullptr, *password = nullptr;
    if (nice_agent_get_local_credentials(m_agent, m_stream, &ufrag, &password)) {
        offer.ufrag = ufrag;
        offer.password = password;
    }
    g_free(ufrag);
    g_free(password);
    GSList* list = nice_agent_get_local_candidates(m_agent, m_stream, kComponent);
    offer.candidates = candidatesOf(list);
    g_slist_free_full(list, reinterpret_cast<GDestroyNotify>(&nice_candidate_free));
    return offer;
}

void Agent::connect(const Offer& theirs) {
    if (!m_agent || !m_stream || m_connected) return;
    m_theirs = theirs;
    if (m_ufrag.empty()) return;  // still gathering: the checks begin once it is done
    startChecks();
}

void Agent::startChecks() {
    const int seconds = m_side == Side::Waiting ? Engine::kFindPathSeconds : joinerPatienceSeconds();
    later(m_deadline, static_cast<unsigned>(seconds) * 1000, [this, seconds] {
        giveUp(noPathText(seconds, m_oursReachOutside || reachesOutside(*m_theirs)));
    });
    checkPeer();
    if (m_side == Side::Joining) checkAgainLater();
}

void Agent::checkAgainLater() {
    later(m_again, kJoinerAgainMs, [this] {
        if (m_state == NICE_COMPONENT_STATE_CONNECTED || m_state == NICE_COMPONENT_STATE_READY) return;
        nice_agent_restart_stream(m_agent, m_stream);
        checkPeer();
        checkAgainLater();
    });
}

// The checks towards the peer, from the beginning, with our same word: the other side may have
// been given it only now, and its router drops what comes before its own first checks.
void Agent::checkPeer() {
    nice_agent_set_local_credentials(m_agent, m_stream, m_ufrag.c_str(), m_password.c_str());
    nice_agent_set_remote_credentials(m_agent, m_stream, m_theirs->ufrag.c_str(), m_theirs->password.c_str());
    GSList* list = niceCandidates(*m_theirs, m_stream);
    nice_agent_set_remote_candidates(m_agent, m_stream, kComponent, list);
    g_slist_free_full(list, reinterpret_cast<GDestroyNotify>(&nice_candidate_free));
}

void Agent::stateChanged(NiceAgent*, guint stream, guint component, guint state, gpointer self) {
    auto* agent = static_cast<Agent*>(self);
    if (stream == agent->m_stream && component == kComponent) agent->stateIs(state);
}

void Agent::stateIs(guint state) {
    m_state = state;
    // A pair that answered is a path: pseudo-TCP runs on it at once, and on a better one should
    // the checks still going on find it (READY may come only once the others have timed out).
    if ((state == NICE_COMPONENT_STATE_CONNECTED || state == NICE_COMPONENT_STATE_READY) && !m_connected)
        return ready();
    if (state != NICE_COMPONENT_STATE_FAILED) return;
    if (m_connected) {
        if (m_bridge) m_bridge->over();  // the peer closed, or the path is gone: the game sees the cable pulled
        return;
    }
    if (m_theirs && m_deadline && m_side == Side::Waiting) {
        later(m_again, kCheckAgainMs, [this] {
            nice_agent_restart_stream(m_agent, m_stream);
            checkPeer();
        });
    }
}

void Agent::ready() {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return giveUp("No quedan descriptores libres para la conexión.");
    m_connected = true;
    cancel(m_deadline);
    cancel(m_again);
    Path path{ends[0], {}, 0, false};
    NiceCandidate *local = nullptr, *remote = nullptr;
    if (nice_agent_get_selected_pair(m_agent, m_stream, kComponent, &local, &remote)) {
        path.address = addressText(remote->addr);
        path.port = static_cast<std::uint16_t>(nice_address_get_port(&remote->addr));
        path.relayed = local->type == NICE_CANDIDATE_TYPE_RELAYED || remote->type == NICE_CANDIDATE_TYPE_RELAYED;
    }
    m_bridge = std::make_unique<Bridge>(m_context, m_agent, m_stream, ends[1], std::exchange(m_early, {}), [this] {
        if (m_done) closeAgent();
    });
    const Events events = std::exchange(m_events, {});  // nothing more is told once connected
    if (events.connected) events.connected(path);
}

void Agent::giveUp(const std::string& why) {
    cancel(m_deadline);
    cancel(m_again);
    const Events events = std::exchange(m_events, {});
    if (events.failed) events.failed(why);
}

void Agent::finish(std::function<void()> done) {
    m_done = std::move(done);
    m_events = {};
    cancel(m_deadline);
    cancel(m_again);
    if (!m_bridge || m_bridge->ended()) return closeAgent();
    later(m_linger, Engine::kLingerMs, [this] { closeAgent(); });
    m_bridge->finish();
}

// The relay's allocation given back (nice_agent_close_async), a second at most.
void Agent::closeAgent() {
    if (!m_done) return;
    cancel(m_linger);
    if (!m_agent) {
        const auto done = std::exchange(m_done, {});
        return done();
    }
    later(m_linger, 1000, [this] {
        const auto done = std::exchange(m_done, {});
        if (done) done();
    });
    // The answer may come after this agent has gone: it finds no one then.
    m_closing = new Closing{this};
    nice_agent_close_async(
        m_agent,
        [](GObject*, GAsyncResult*, gpointer data) {
            const std::unique_ptr<Closing> closing(static_cast<Closing*>(data));
            Agent* agent = closing->agent;
            if (!agent) return;
            agent->m_closing = nullptr;
            cancel(agent->m_linger);
            const auto done = std::exchange(agent->m_done, {});
            if (done) done();
        },
        m_closing);
}

}  // namespace network::ice
