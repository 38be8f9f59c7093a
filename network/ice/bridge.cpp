// SPDX-License-Identifier: GPL-3.0-or-later
#include "network/ice/bridge.h"

#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace network::ice {
namespace {

constexpr guint kComponent = 1;
// A read at a time; the cable's bytes come a few at a time.
constexpr std::size_t kChunk = 4096;
// What waits for the socket at most: a peer that sends this far ahead of what is taken sends
// faster than any cable, and the launcher's pump would unplug it anyway.
constexpr std::size_t kMostWaiting = 1024 * 1024;

}  // namespace

Bridge::Bridge(GMainContext* context, NiceAgent* agent, guint stream, int fd, std::string early,
               std::function<void()> ended)
    : m_context(context), m_agent(NICE_AGENT(g_object_ref(agent))), m_stream(stream), m_fd(fd),
      m_ended(std::move(ended)), m_toFd(std::move(early)) {
    m_io = nice_agent_get_io_stream(agent, stream, kComponent);
    m_out = g_io_stream_get_output_stream(m_io);
    m_writableHandler = g_signal_connect(agent, "reliable-transport-writable", G_CALLBACK(&Bridge::writable), this);
    watchFd();
    writeFd();
}

Bridge::~Bridge() {
    g_signal_handler_disconnect(m_agent, m_writableHandler);
    if (m_fdWatch) {
        g_source_destroy(m_fdWatch);
        g_source_unref(m_fdWatch);
    }
    if (m_fd >= 0) ::close(m_fd);
    g_object_unref(m_io);
    g_object_unref(m_agent);
}

// The socket is read while what came before has gone on, and written while there is something.
void Bridge::watchFd() {
    GIOCondition wanted = GIOCondition(0);
    if (m_fd >= 0 && !m_fdDone && m_toStream.empty()) wanted = GIOCondition(wanted | G_IO_IN);
    if (m_fd >= 0 && !m_toFd.empty()) wanted = GIOCondition(wanted | G_IO_OUT);
    if (m_fdWatch && wanted == m_watching) return;
    if (m_fdWatch) {
        g_source_destroy(m_fdWatch);
        g_source_unref(std::exchange(m_fdWatch, nullptr));
    }
    m_watching = wanted;
    if (wanted == 0) return;
    m_fdWatch = g_unix_fd_source_new(m_fd, wanted);
    g_source_set_callback(m_fdWatch, G_SOURCE_FUNC(&Bridge::fdReady), this, nullptr);
    g_source_attach(m_fdWatch, m_context);
}

gboolean Bridge::fdReady(gint, GIOCondition condition, gpointer self) {
    auto* bridge = static_cast<Bridge*>(self);
    if (condition & G_IO_OUT) bridge->writeFd();
    if (!bridge->ended() && (condition & (G_IO_IN | G_IO_HUP | G_IO_ERR)) && !bridge->m_fdDone) bridge->readFd();
    return G_SOURCE_CONTINUE;
}

void Bridge::received(const char* bytes, std::size_t length) {
    if (ended() || m_streamDone) return;
    m_toFd.append(bytes, length);
    if (m_toFd.size() > kMostWaiting) return close();
    writeFd();
}

void Bridge::writable(NiceAgent*, guint stream, guint, gpointer self) {
    auto* bridge = static_cast<Bridge*>(self);
    if (stream == bridge->m_stream) bridge->writeStream();
}

void Bridge::readFd() {
    char bytes[kChunk];
    const ssize_t n = ::recv(m_fd, bytes, sizeof bytes, MSG_DONTWAIT);
    if (n > 0 && !m_broken) m_toStream.append(bytes, static_cast<std::size_t>(n));
    else if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) m_fdDone = true;
    writeStream();
}

void Bridge::writeStream() {
    if (m_fd < 0 && !m_fdDone) return;
    while (!m_toStream.empty() && !m_broken) {
        const gint n = nice_agent_send(m_agent, m_stream, kComponent, static_cast<guint>(m_toStream.size()),
                                       m_toStream.data());
        if (n <= 0) break;  // pseudo-TCP's window is full: it says when it is writable again
        m_toStream.erase(0, static_cast<std::size_t>(n));
    }
    check();
}

void Bridge::writeFd() {
    while (!m_toFd.empty() && m_fd >= 0) {
        const ssize_t n = ::send(m_fd, m_toFd.data(), m_toFd.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            m_toFd.erase(0, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
        return close();  // whoever held the other end closed it whole: nothing more reaches it
    }
    check();
}

// Each way's end once its last bytes have gone: ours as pseudo-TCP's end of file, the peer's
// as the socket closed.
void Bridge::check() {
    if (m_fd < 0) return;
    // The peer has said all: so the socket's reader learns, once it has had the rest.
    if (m_streamDone && m_toFd.empty() && !m_fdShut) {
        m_fdShut = true;
        ::shutdown(m_fd, SHUT_WR);
    }
    // We have said all: pseudo-TCP's end of file, after the rest.
    if (m_fdDone && m_toStream.empty() && !m_finClosed && !m_broken) {
        m_finClosed = true;
        g_output_stream_close(m_out, nullptr, nullptr);
    }
    if (m_fdShut && m_fdDone && (m_finClosed || m_broken)) return close();
    watchFd();
}

void Bridge::peerEnded() {
    m_streamDone = true;
    check();
}

void Bridge::over() {
    m_streamDone = true;
    m_broken = true;
    m_toStream.clear();
    check();
}

void Bridge::close() {
    if (m_fd < 0) return;
    if (m_fdWatch) {
        g_source_destroy(m_fdWatch);
        g_source_unref(std::exchange(m_fdWatch, nullptr));
    }
    ::close(std::exchange(m_fd, -1));
    if (m_ended) m_ended();
}

void Bridge::finish() {
    if (m_fd < 0) return;
    // What the other end wrote before it went is still ours to send; a bounded number of reads.
    for (std::size_t i = 0; i < kMostWaiting / kChunk && !m_fdDone; ++i) {
        char bytes[kChunk];
        const ssize_t n = ::recv(m_fd, bytes, sizeof bytes, MSG_DONTWAIT);
        if (n <= 0) break;
        m_toStream.append(bytes, static_cast<std::size_t>(n));
    }
    m_fdDone = true;
    writeStream();
}

}  // namespace network::ice
