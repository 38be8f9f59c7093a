// SPDX-License-Identifier: GPL-3.0-or-later
#include "pty_pair.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace ptytest {

// Keeps the slave open beside the master for the object's whole life, so tests can look at its
// settings while the program under test has it open by path. On failure the path stays empty,
// which is what the tests check first.
PtyPair::PtyPair() {
    char name[256] = {};
    if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "openpty: " << std::strerror(errno);
        return;
    }
    m_slavePath = name;
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
}

PtyPair::~PtyPair() {
    closeMaster();
    if (m_slave >= 0) ::close(m_slave);
}

void PtyPair::unsettleSlave() {
    termios t{};
    ASSERT_EQ(::tcgetattr(m_slave, &t), 0);
    ::cfsetispeed(&t, B1200);
    ::cfsetospeed(&t, B1200);
    t.c_cflag |= CSTOPB | CRTSCTS;
    t.c_iflag |= IXON | IXOFF | ICRNL;
    t.c_oflag |= OPOST | ONLCR;
    t.c_lflag |= ICANON | ISIG;
    t.c_lflag &= ~tcflag_t(ECHO);  // the test must not read its own bytes back
    ASSERT_EQ(::tcsetattr(m_slave, TCSANOW, &t), 0);
}

// Loops because a write may take only part of the bytes. The master is non-blocking, so a full
// buffer fails the test here instead of waiting for room.
void PtyPair::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(m_master, bytes.data(), bytes.size());
        ASSERT_GT(n, 0) << std::strerror(errno);
        bytes.remove_prefix(std::size_t(n));
    }
}

void PtyPair::writeByteByByte(std::string_view bytes, std::chrono::milliseconds pause) {
    for (char c : bytes) {
        write(std::string_view(&c, 1));
        runEvents(pause);
    }
}

// Takes whatever is waiting, so the result can be longer than `count`: asked for 8 with 16
// waiting, it returns all 16. On a timeout it returns the shorter text it has.
std::string PtyPair::read(std::size_t count, std::chrono::milliseconds timeout, Events events) {
    std::string got;
    const QDeadlineTimer deadline(timeout);
    while (got.size() < count && !deadline.hasExpired()) {
        if (events == Events::Run) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        char buffer[4096];
        // Ends once nothing is waiting, since a non-blocking read then returns -1.
        for (ssize_t n; (n = ::read(m_master, buffer, sizeof buffer)) > 0;) got.append(buffer, std::size_t(n));
        if (got.size() < count) QThread::msleep(1);
    }
    return got;
}

void PtyPair::closeMaster() {
    if (m_master >= 0) ::close(m_master);
    // Keeps the destructor from closing the same descriptor number again after a test has closed
    // the master.
    m_master = -1;
}

void runEvents(std::chrono::milliseconds duration) {
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

// Sleeping adds nothing to this, so a second spent idle costs almost none while a spinning loop
// costs about a full second.
std::chrono::nanoseconds processorTime() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

}  // namespace ptytest
