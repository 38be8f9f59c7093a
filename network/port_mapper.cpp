// SPDX-License-Identifier: GPL-3.0-or-later
#include "network/port_mapper.h"

#include <QTimer>

namespace network {

// Maps no port: start() only queues unavailable() for the event loop, so it arrives after start()
// returns, and not once the object is destroyed.
struct PortMapper::Private {};

PortMapper::PortMapper(QObject* parent) : QObject(parent), m_d(std::make_unique<Private>()) {}

PortMapper::~PortMapper() = default;

void PortMapper::start(quint16) {
    QTimer::singleShot(0, this, [this] { emit unavailable(QStringLiteral("no se pide al router que abra el puerto")); });
}

void PortMapper::stop() {}

}  // namespace network
