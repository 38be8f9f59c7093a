// SPDX-License-Identifier: GPL-3.0-or-later
// What a waiting game's DNS-SD announcement says, and how one received from the network is read.
// The announcer and the browser use these; what comes from the network is shown to a player, so
// only what reads as one line of plain text is used.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace network::discovery {

inline constexpr char kServiceType[] = "_duplinca._tcp";

// A DNS label holds 63 bytes. It bounds the instance name in bytes, as Avahi does, and a host
// name in code points (the label of a host name that an announcement carries).
inline constexpr int kDnsLabelBytes = 63;

// "BUILD en HOST", cut to at most one DNS label of UTF-8, between code points.
QString instanceName(const QString& build, const QString& host);
QList<QByteArray> txtRecords(const QString& build, const QString& host);

// What a received announcement says; a text longer than kDnsLabelBytes code points, with
// control or format characters, or that is not UTF-8 is left empty.
struct Announcement {
    QString build;  // "Duplinca" or "Zelpo"
    QString host;
};
Announcement readTxt(const QList<QByteArray>& txt);

// The name itself when it can be shown as one line of plain text, otherwise nothing.
std::optional<QString> usableName(const QString& name);

}  // namespace network::discovery
