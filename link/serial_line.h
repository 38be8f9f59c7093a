// SPDX-License-Identifier: GPL-3.0-or-later
// The line to the other machine on Qt SerialPort: the game's settings, framing, and failures.
#pragma once

#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QTimer>
#include <chrono>
#include <string>
#include <vector>

#include "game/ports.h"
#include "link/framer.h"

namespace playerlink {

class SerialLine : public QObject, public game::Line {
    Q_OBJECT
public:
    explicit SerialLine(QObject* parent = nullptr);
    ~SerialLine() override;

    // Applies the game's port settings in their order and opens the device. Returns an empty
    // text on success, otherwise a Spanish message that names the port and the reason.
    QString open(const QString& path);

    void send(game::Word word) override;

    // Waits, bounded, until everything written has left; called before the program ends.
    void drain(std::chrono::milliseconds budget = std::chrono::seconds(2));

    bool isOpen() const { return m_port.isOpen(); }

    // How a lost link names the line when the device is not what the player chose: the
    // network connection a launcher carries it on ("conexión con 192.0.2.7").
    void setShownName(const QString& name) { m_shownName = name; }

    // How long a beginning of a word waits for its other bytes (kFrameGap unless widened, as a
    // test on a loaded machine does).
    void setFrameGap(std::chrono::milliseconds gap) { m_gap.setInterval(gap); }

signals:
    // One read as the receive handler must see it: a whole word, other bytes, or empty text
    // after this machine's own writes have left.
    void received(const std::string& read);
    // The link is gone (read or write error, device removed); a Spanish message. The port is
    // already closed when this is emitted.
    void lost(const QString& message);

private:
    void readWaiting();
    void writtenLeft();
    void portFailed(QSerialPort::SerialPortError error);
    void deliver(const std::vector<std::string>& reads);

    QSerialPort m_port;
    QString m_path;  // as given: Qt's portName() drops the /dev/ a player knows
    QString m_shownName;
    Framer m_framer;
    QTimer m_gap;  // a beginning of a word waits for its other bytes this long, then goes as it is
    bool m_lost = false;
};

// Why the port would not open, told apart as a player can act on it.
enum class OpenFailure { Missing, InUse, PermissionDenied, Other };

// The Spanish texts of the line's failures, each naming the port. `detail` is the system's
// own reason, shown for OpenFailure::Other; `group` is the group that may use the device.
QString openFailureMessage(const QString& path, OpenFailure why, const QString& detail = {},
                           const QString& group = QStringLiteral("dialout"));
// A lost link names the port, or `shownName` in its place when there is one.
QString lostLinkMessage(const QString& path, const QString& shownName = {});
QString noPortMessage();

// The first serial port of this machine, decided from device numbers before anything is
// opened; a Spanish message when there is none.
struct PortChoice {
    QString path;     // empty when none was found
    QString message;  // why none, when none
};
PortChoice findFirstSerialPort();

}  // namespace playerlink
