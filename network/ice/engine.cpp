// SPDX-License-Identifier: GPL-3.0-or-later
#include "network/ice/engine.h"

#include <glib.h>

#include <thread>

#include "network/ice/agent.h"

namespace network::ice {
namespace {

// Runs `work` on the context's thread, always later: never at once on the caller's.
void post(GMainContext* context, std::function<void()> work) {
    GSource* idle = g_idle_source_new();
    // The callable lives on the heap until GLib drops the source, whose destroy notify frees it,
    // so it goes even if the context ends before it has run.
    g_source_set_callback(
        idle,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(work)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(idle, context);
    // The context holds its own reference from the attach on.
    g_source_unref(idle);
}

}  // namespace

struct Engine::Loop {
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    std::unique_ptr<Agent> agent;  // made, used and destroyed on the thread
    std::thread thread;

    ~Loop() {
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }
};

Engine::Engine(Side side, Servers servers, Events events) : m_loop(std::make_unique<Loop>()) {
    Loop* l = m_loop.get();
    // Queued before the thread exists, so it is the first work the loop runs: idle sources of one
    // priority go in the order attached, and later posts find `agent` set.
    post(l->context, [l, side, servers = std::move(servers), events = std::move(events)]() mutable {
        l->agent = std::make_unique<Agent>(l->context, side, std::move(servers), std::move(events));
    });
    l->thread = std::thread([l] {
        // GLib's asynchronous calls started on this thread then answer on this context.
        g_main_context_push_thread_default(l->context);
        g_main_loop_run(l->loop);
        g_main_context_pop_thread_default(l->context);
    });
}

Engine::~Engine() {
    Loop* l = m_loop.get();
    post(l->context, [l] {
        l->agent->finish([l] {
            // Not from inside the agent's own call: it is destroyed next.
            post(l->context, [l] {
                l->agent.reset();
                g_main_loop_quit(l->loop);
            });
        });
    });
    // Blocks until the agent has finished and the loop has quit, which keeps `l` valid for all
    // queued work; the engine's own thread must not get here, as it would join itself.
    l->thread.join();
}

void Engine::gather() {
    Loop* l = m_loop.get();
    post(l->context, [l] { l->agent->gather(); });
}

void Engine::connect(const Offer& theirs) {
    Loop* l = m_loop.get();
    // `theirs` is copied, since the caller's may be gone when this runs.
    post(l->context, [l, theirs] { l->agent->connect(theirs); });
}

}  // namespace network::ice
