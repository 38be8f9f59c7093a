// SPDX-License-Identifier: GPL-3.0-or-later
// The line's settings, in the order the port applies them when the game loads.
#pragma once

#include <QSerialPort>
#include <cstddef>

namespace playerlink::port_settings {

// 1. The port: the machine's first serial port (see findFirstSerialPort).
// 2. The receive side holds at most this many characters, and no read hands over more.
inline constexpr qint64 kReadBufferSize = 1024;
// 3. A read takes everything that is waiting (readAll on every notification).
// 4. 9600 baud, no parity, 8 data bits, 1 stop bit.
inline constexpr qint32 kBaudRate = 9600;
inline constexpr QSerialPort::Parity kParity = QSerialPort::NoParity;
inline constexpr QSerialPort::DataBits kDataBits = QSerialPort::Data8;
inline constexpr QSerialPort::StopBits kStopBits = QSerialPort::OneStop;
// 5. A notification as soon as one character waits (readyRead).
// 6. A notification when the written bytes have left (bytesWritten with nothing left to write).
// 7. No flow control: neither RTS/CTS nor XON/XOFF.
inline constexpr QSerialPort::FlowControl kFlowControl = QSerialPort::NoFlowControl;
// 8. DTR stays off while the port is open.
inline constexpr bool kDataTerminalReady = false;
// 9. NUL characters are delivered like any other byte (QSerialPort drops none).
// 10. Open for reading and writing.
inline constexpr QIODevice::OpenMode kOpenMode = QIODevice::ReadWrite;

}  // namespace playerlink::port_settings
