// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's libnice agent, on the engine's thread only: gathering with each STUN server in
// turn, the checks towards the peer's candidates (begun again while the other side may not
// have our word yet), and the bridge once a path is chosen.
#pragma once

#include <glib.h>
#include <nice/agent.h>

#include <functional>
#include <memory>
#include <optional>

#include "network/ice/bridge.h"
#include "network/ice/engine.h"

namespace network::ice {

class Agent {
public:
    Agent(GMainContext* context, Side side, Servers servers, Events events);
    ~Agent();
    Agent(const Agent&) = delete;
    Agent& operator=(const Agent&) = delete;

    void gather();
    void connect(const Offer& theirs);
    // Lets the last bytes go, releases the relay, then calls `done` (once, from the context).
    void finish(std::function<void()> done);

private:
    static gboolean readable(GObject* stream, gpointer self);
    static void gatheringDone(NiceAgent*, guint stream, gpointer self);
    static void stateChanged(NiceAgent*, guint stream, guint component, guint state, gpointer self);

    bool newStream();
    void startReading();
    void stopReading();
    void gathered();
    Offer localOffer() const;
    bool stunAnswered() const;
    void startChecks();
    void checkPeer();
    void checkAgainLater();
    void stateIs(guint state);
    void ready();
    void giveUp(const std::string& why);
    void closeAgent();
    void later(GSource*& source, unsigned ms, std::function<void()> then);

    GMainContext* m_context;
    Side m_side;
    Servers m_servers;
    Events m_events;
    NiceAgent* m_agent = nullptr;
    guint m_stream = 0;
    GIOStream* m_io = nullptr;
    GPollableInputStream* m_in = nullptr;
    GSource* m_reading = nullptr;
    std::size_t m_stunServer = 0;  // the one gathering asks now
    std::optional<Offer> m_theirs;
    std::string m_ufrag, m_password;  // ours, kept over each new beginning of the checks
    bool m_oursReachOutside = false;  // our word has a way through our router (STUN or the relay)
    bool m_connected = false;
    guint m_state = NICE_COMPONENT_STATE_DISCONNECTED;
    std::string m_early;  // what came before the bridge was there
    std::unique_ptr<Bridge> m_bridge;
    std::function<void()> m_done;
    struct Closing {
        Agent* agent;
    };
    Closing* m_closing = nullptr;  // while nice_agent_close_async() has not answered
    GSource* m_deadline = nullptr;
    GSource* m_again = nullptr;
    GSource* m_linger = nullptr;
};

}  // namespace network::ice
