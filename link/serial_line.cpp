// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial_line.h"

#include <QDeadlineTimer>
#include <QFile>
#include <algorithm>
#include <thread>

#include "port_discovery.h"
#include "port_settings.h"
#include "words.h"

#ifndef _WIN32
#include <grp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace playerlink {

namespace {
// How a failed open reads to the player; Qt reports a lock held by another program as a
// permission error, so the device itself is asked whether we may use it.
struct Failure {
    OpenFailure why = OpenFailure::Other;
    QString group = QStringLiteral("dialout");
};

Failure failureOf(const QString& path, QSerialPort::SerialPortError error) {
#ifndef _WIN32
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0)
        return {errno == ENOENT || errno == ENOTDIR ? OpenFailure::Missing : OpenFailure::Other};
    Failure f;
    if (const group* g = ::getgrgid(st.st_gid); g && st.st_gid != 0) f.group = QString::fromLocal8Bit(g->gr_name);
    if (error == QSerialPort::PermissionError)
        f.why = ::access(native.constData(), R_OK | W_OK) == 0 ? OpenFailure::InUse : OpenFailure::PermissionDenied;
    else if (error == QSerialPort::DeviceNotFoundError)
        f.why = OpenFailure::Missing;
    return f;
#else
    switch (error) {
    case QSerialPort::DeviceNotFoundError: return {OpenFailure::Missing};
    case QSerialPort::PermissionError: return {OpenFailure::InUse};
    default: return {OpenFailure::Other};
    }
#endif
}

// Bytes still in the driver after Qt has handed everything over (Linux only; 0 elsewhere).
int bytesInDriver([[maybe_unused]] QSerialPort& port) {
#ifndef _WIN32
    int queued = 0;
    if (::ioctl(port.handle(), TIOCOUTQ, &queued) == 0) return queued;
#endif
    return 0;
}
}  // namespace

QString openFailureMessage(const QString& path, OpenFailure why, const QString& detail, const QString& group) {
    const QString head = QStringLiteral("No se puede abrir el puerto serie %1: ").arg(path);
    switch (why) {
    case OpenFailure::Missing:
        return head + QStringLiteral("el dispositivo no existe.");
    case OpenFailure::InUse:
        return head + QStringLiteral("lo está usando otro programa. Ciérralo y vuelve a intentarlo.");
    case OpenFailure::PermissionDenied:
        return head + QStringLiteral("no tienes permiso para usarlo. Para tener acceso, añade tu usuario al "
                                     "grupo %1 (sudo usermod -aG %1 $USER) y vuelve a iniciar la sesión.")
                          .arg(group);
    case OpenFailure::Other:
        break;
    }
    return head + (detail.isEmpty() ? QStringLiteral("error desconocido.") : detail + QLatin1Char('.'));
}

QString lostLinkMessage(const QString& path, const QString& shownName) {
    const QString line = shownName.isEmpty() ? QStringLiteral("puerto serie %1").arg(path) : shownName;
    return QStringLiteral("Se ha perdido la conexión con el otro equipo (%1). "
                          "La partida no puede continuar.").arg(line);
}

QString noPortMessage() {
    return QStringLiteral("No se ha encontrado ningún puerto serie en este equipo "
                          "(se buscó en /dev/ttyS*, /dev/ttyUSB* y /dev/ttyACM*).");
}

SerialLine::SerialLine(QObject* parent) : QObject(parent) {
    qRegisterMetaType<std::string>("std::string");  // for queued receivers and signal spies
    m_gap.setSingleShot(true);
    m_gap.setInterval(kFrameGap);
    connect(&m_gap, &QTimer::timeout, this, [this] { deliver(m_framer.flush()); });
    connect(&m_port, &QSerialPort::readyRead, this, &SerialLine::readWaiting);
    connect(&m_port, &QSerialPort::bytesWritten, this, &SerialLine::writtenLeft);
    connect(&m_port, &QSerialPort::errorOccurred, this, &SerialLine::portFailed);
}

SerialLine::~SerialLine() {
    // Closing drops what Qt still queues; the receivers may be gone by now.
    blockSignals(true);
    drain();
}

QString SerialLine::open(const QString& path) {
    using namespace port_settings;
    m_path = path;
    m_port.setPortName(path);                        // 1. the port
    m_port.setReadBufferSize(kReadBufferSize);       // 2. receive buffer; 3. readWaiting takes it all
    m_port.setBaudRate(kBaudRate);                   // 4. 9600,n,8,1
    m_port.setParity(kParity);
    m_port.setDataBits(kDataBits);
    m_port.setStopBits(kStopBits);
                                                     // 5., 6. readyRead, bytesWritten (constructor)
    m_port.setFlowControl(kFlowControl);             // 7. no flow control
                                                     // 8. DTR, at once after opening (Qt cannot earlier)
                                                     // 9. NULs: QSerialPort delivers every byte
    if (!m_port.open(kOpenMode)) {                   // 10. open
        const Failure f = failureOf(path, m_port.error());
        return openFailureMessage(path, f.why, m_port.errorString(), f.group);
    }
    // This is the program's only open of the device (discovery asks the kernel, not the
    // device). The kernel still raises DTR and RTS as it opens a serial port whose speed is not
    // 0, before any setting can apply, so DTR is high from the open to this line; RTS stays up,
    // as no flow control uses it. A pty has no modem lines and answers UnsupportedOperationError.
    m_port.setDataTerminalReady(kDataTerminalReady);
    // A real line would have lost what came before the open; so does this one.
    m_port.clear(QSerialPort::Input);
    m_lost = false;
    return {};
}

void SerialLine::send(game::Word word) {
    if (!m_port.isOpen()) return;  // the link is gone and `lost` has said so
    const std::string_view bytes = text(word);
    m_port.write(bytes.data(), qint64(bytes.size()));
}

void SerialLine::drain(std::chrono::milliseconds budget) {
    const QDeadlineTimer deadline(budget);
    // One wait moves one chunk only, so wait until nothing is left or the time is up.
    while (m_port.isOpen() && m_port.bytesToWrite() > 0 && !deadline.hasExpired() &&
           m_port.waitForBytesWritten(int(std::max<qint64>(1, deadline.remainingTime())))) {
    }
    // Then let the driver put its last bytes on the wire before anything closes the port.
    while (m_port.isOpen() && bytesInDriver(m_port) > 0 && !deadline.hasExpired())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

void SerialLine::readWaiting() {
    const QByteArray bytes = m_port.readAll();
    auto reads = m_framer.feed(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    if (m_framer.pending())
        m_gap.start();
    else
        m_gap.stop();
    deliver(reads);
}

void SerialLine::writtenLeft() {
    if (m_port.bytesToWrite() == 0) emit received(std::string());
}

void SerialLine::portFailed(QSerialPort::SerialPortError error) {
    switch (error) {
    case QSerialPort::NoError:
    case QSerialPort::UnsupportedOperationError:  // DTR on a pty
    case QSerialPort::TimeoutError:               // a bounded wait in drain()
    case QSerialPort::OpenError:                  // open() tells its own failures
    case QSerialPort::NotOpenError:
        return;
    default:
        break;
    }
    // Failures while opening are open()'s to tell; after the first real error the port is shut.
    if (!m_port.isOpen() || m_lost) return;
    m_lost = true;
    // Qt raises the error again and again, a core at full load, until the port is closed.
    m_port.close();
    m_gap.stop();
    m_framer = Framer{};
    // Told from the event loop, not from inside the port's own notification.
    QMetaObject::invokeMethod(this, [this] { emit lost(lostLinkMessage(m_path, m_shownName)); },
                              Qt::QueuedConnection);
}

void SerialLine::deliver(const std::vector<std::string>& reads) {
    for (const auto& read : reads) emit received(read);
}

PortChoice findFirstSerialPort() {
#ifdef _WIN32
    return {QStringLiteral("COM1"), {}};
#else
    if (auto path = firstSerialPort(serialPortCandidates(), systemPortProbe()))
        return {QString::fromStdString(*path), {}};
    return {{}, noPortMessage()};
#endif
}

}  // namespace playerlink
