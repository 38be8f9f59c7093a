// SPDX-License-Identifier: GPL-3.0-or-later
// The launchers' null-modem cable: a pump between two file descriptors (pty masters, a TCP
// socket) that carries every byte as it is, each direction paced as a 9600-baud line where it
// reaches a game.
#pragma once

#include <poll.h>

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "cable/pacer.h"

namespace cable {

// Two ends joined: what is read from one end is written to the other, byte for byte, nothing
// added or taken away. An end is any descriptor that reads and writes a byte stream: a pty
// master or a connected socket. Towards a pty the bytes are paced by a Pacer, so its game sees
// a cable whatever lies behind the other end. Towards a socket they leave as they were read,
// each read in one write: what a game writes in one go crosses the network together, and the
// pacing is the receiving launcher's, so that a retransmission or a late packet delays whole
// words instead of cutting them.
class Pump {
public:
    // What a pty end holds from a socket at most: three seconds of the line. A peer that gets
    // further ahead sends faster than any cable and is unplugged (see overran()).
    static constexpr std::size_t kMostHeldFromSocket = 3 * 960;

    // Takes both descriptors (each closed by the pump) and makes them non-blocking.
    Pump(int end0, int end1);
    ~Pump() { closeForChild(); }
    Pump(const Pump&) = delete;
    Pump& operator=(const Pump&) = delete;

    bool plugged(int end) const { return m_ends[end].fd >= 0; }
    // The end is a socket that the pump unplugged for sending more than the line towards the
    // other end could hold: kMostHeldFromSocket bytes not yet carried.
    bool overran(int end) const { return m_ends[end].overran; }
    // Unplugs an end at once: what is on its way to it is dropped, and what is sent towards it
    // from now on too. For a pty master this is what a pulled cable looks like to its game.
    void unplug(int end);
    // Unplugs an end once what is on its way to it has left, or after `within` at the latest
    // (a far side that takes nothing must not hold the launcher); and not before `earliest`.
    void hangUp(int end, std::chrono::milliseconds within = std::chrono::seconds(2), Clock::time_point earliest = {});
    // Closes this process's copies of both ends; a child does so after the fork.
    void closeForChild();

    // Relays until wake() returns false. wake() runs whenever wakeFd becomes readable and
    // whenever an end has been unplugged by the pump itself: its far side gone (end of file, a
    // failed read or write, a dead TCP peer), a socket that overran, or a hang-up done.
    void run(int wakeFd, const std::function<bool()>& wake);

private:
    struct End {
        int fd = -1;
        bool socket = false;      // written with MSG_NOSIGNAL: a closed peer is an error, not a signal
        Pacer towards;            // the bytes on their way to a pty end; a socket end has none
        std::string unwritten;    // due, but the end would not take them yet
        bool overran = false;
        std::optional<Clock::time_point> hangUpBy;
        Clock::time_point hangUpFrom{};  // no hang-up before
    };
    // What one round waits on: the wake descriptor, then each end; and until when at the latest.
    struct PollSet {
        std::array<pollfd, 3> fds;
        std::optional<Clock::time_point> until;
    };

    // A round of run(): what is due goes out, the ends are watched, what came in is read.
    // Each step that unplugs an end says so, and run() wakes its launcher.
    bool deliverDue(Clock::time_point now);
    PollSet pollSet(int wakeFd) const;
    static bool await(PollSet& set, Clock::time_point now);
    bool readArrived(const PollSet& set);

    // Writes what is due towards an end; false when the end is gone.
    bool deliver(End& end, Clock::time_point now);
    // Whether end `from` is read this round: the other end takes what comes.
    bool takesFrom(int from) const;
    // Reads what end `from` sent, on its way to the other end; false when `from` is gone or
    // has overrun the other end's line.
    bool takeIn(int from, const pollfd& polled);

    std::array<End, 2> m_ends;
};

}  // namespace cable
