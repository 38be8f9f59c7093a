// SPDX-License-Identifier: GPL-3.0-or-later
// The ICE stream's bytes as a plain socket: one end of a socket pair is handed to whoever reads
// and writes the connection (the greeting, then the cable), the other is pumped here to and
// from the agent's reliable stream, on the agent's own GLib context; the agent reads the
// stream and hands on what it read. Our end of file goes
// across as pseudo-TCP's own; the peer's, or a path lost, closes the socket once what came
// before has been taken.
#pragma once

#include <gio/gio.h>
#include <glib.h>
#include <nice/agent.h>

#include <functional>
#include <string>

namespace network::ice {

class Bridge {
public:
    // Pumps `fd` (taken, closed at the end) to and from the agent's component 1 of `stream`, on
    // `context`, `early` (received before) first; `ended` is called once when the socket has been closed.
    Bridge(GMainContext* context, NiceAgent* agent, guint stream, int fd, std::string early,
           std::function<void()> ended);
    ~Bridge();
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // What the peer sent, as the agent read it.
    void received(const char* bytes, std::size_t length);
    // The peer's end of file: what it sent has come; what we send still goes, until our own end.
    void peerEnded();
    // The pseudo-TCP connection is over, closed or lost: nothing more comes nor goes.
    void over();
    // The launcher is ending: our side ends as if its socket had closed, what waits still goes.
    void finish();
    bool ended() const { return m_fd < 0; }

private:
    static void writable(NiceAgent*, guint stream, guint component, gpointer self);
    static gboolean fdReady(gint fd, GIOCondition condition, gpointer self);

    void readFd();
    void writeFd();
    void writeStream();
    void check();
    void watchFd();
    void close();

    GMainContext* m_context;
    NiceAgent* m_agent;
    guint m_stream;
    GIOStream* m_io;
    GOutputStream* m_out;  // pseudo-TCP's write side (m_io's), closed for our end of file
    int m_fd;
    std::function<void()> m_ended;
    gulong m_writableHandler = 0;
    std::string m_toStream, m_toFd;  // read, not yet written on
    bool m_fdDone = false;           // our side has said all
    bool m_streamDone = false;       // nothing more comes from the peer
    bool m_finClosed = false;
    bool m_fdShut = false;   // the socket's reader has had the peer's end of file
    bool m_broken = false;   // nothing goes to the peer any more
    GSource* m_fdWatch = nullptr;
    GIOCondition m_watching = GIOCondition(0);
};

}  // namespace network::ice
