// The line to the other machine on Qt SerialPort: the game's settings, framing, and failures.
#pragma once

#include <QObject>
#include <QString>
#include <string>

#include "game/ports.h"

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
    void drain();

signals:
    // One read as the receive handler must see it: a whole word, other bytes, or empty text
    // after this machine's own writes have left.
    void received(const std::string& read);
    // The link is gone (read or write error, device removed); a Spanish message. The port is
    // already closed when this is emitted.
    void lost(const QString& message);
};

// The first serial port of this machine, decided from device numbers before anything is
// opened; a Spanish message when there is none.
struct PortChoice {
    QString path;     // empty when none was found
    QString message;  // why none, when none
};
PortChoice findFirstSerialPort();

}  // namespace playerlink
