// SPDX-License-Identifier: GPL-3.0-or-later
// The ICE engine for a Qt program: what it finds told as signals from the Qt thread, and the
// connection it makes handed on as a socket, with the engine that carries it.
#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include "network/ice/engine.h"

namespace network::ice {

// What keeps a connection made through ICE going: the engine, with its thread. The socket
// alone is not enough; whoever plays on it keeps this as long as he does.
using Carrier = std::shared_ptr<Engine>;

class Link : public QObject {
    Q_OBJECT
public:
    Link(Side side, Servers servers, QObject* parent = nullptr);
    ~Link() override;

    void gather() { m_engine->gather(); }
    void connectTo(const Offer& theirs) { m_engine->connect(theirs); }
    // After connected(): the engine to keep beside the socket.
    Carrier carrier() const { return m_engine; }

signals:
    void gathered(const network::ice::Gathered& what);
    // The socket is the receiver's to close; keep carrier() with it.
    void connected(const network::ice::Path& path);
    void failed(const QString& why);

private:
    Carrier m_engine;
};

// What the player reads of a path: the peer's address and, when it is one, the relay's word.
QString describedPath(const Path& path);

}  // namespace network::ice
