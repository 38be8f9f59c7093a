// SPDX-License-Identifier: GPL-3.0-or-later
// The way through routers that forward nothing, as duplinca-red's terminal offers it: the
// waiting side's ICE word in its invitation, the answer pasted on its standard input; the
// joiner's answer printed when TCP reaches nothing, and the path it finds handed to the
// greeting as a TCP connection would be. The servers it asks, for the terminal and the dialog.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "network/ice/link.h"
#include "network/launcher/command_line/options.h"
#include "network/launcher/ice_way/course.h"
#include "network/peer/connection.h"
#include "network/peer/joiner.h"
#include "network/peer/waiter.h"

namespace network::launcher {

// The STUN servers the options name, or the public ones, and the TURN relay with its password
// from the environment; none at all when the game waits on one address only (or raw), or when
// the joiner has no ICE word (the dialog always has them). The error, in Spanish, when --turn
// has no password.
struct IceSetup {
    std::optional<ice::Servers> servers;
    QString error;
};
IceSetup iceServers(const Options& o);

// The waiting side on a terminal: tells the invitation's ICE line and reads the answer from
// standard input. `askForCode` gives the game a code when it has none, once a server outside
// answered.
class TerminalIceWait : public QObject, private IceWaitView {
public:
    TerminalIceWait(const Options& o, ice::Servers servers, peer::Waiter& waiter, std::function<void()> askForCode);

private:
    void gathering() override;
    void problems(const QString& text) override;
    void offer(const std::string& word) override;
    void tell(const QString& text) override;
    void searching(const QString& text) override;
    void failed(const QString& text, bool again) override;
    void readAnswer();

    const Options& m_options;
    const peer::Waiter& m_waiter;  // its code, for the invitation's line
    QSocketNotifier m_input;
    std::string m_pending;
    IceWaitCourse m_course;
};

// The joiner on a terminal, once TCP reached nothing: gathers, looks for a path towards the
// invitation's word at once, prints the answer for the other player, and hands the path to
// the joiner, to be greeted.
class TerminalIceJoin : public QObject {
public:
    TerminalIceJoin(const ice::Offer& theirs, ice::Servers servers, peer::Joiner& joiner);

private:
    ice::Servers m_servers;
    ice::Link m_link;
};

}  // namespace network::launcher
