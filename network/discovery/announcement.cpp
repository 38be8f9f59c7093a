// SPDX-License-Identifier: GPL-3.0-or-later
#include "network/discovery/announcement.h"

#include <QStringDecoder>
#include <algorithm>

namespace network::discovery {
namespace {

// Builds the name and TXT records that announce a waiting game, and reads those that arrive from
// the network. Outgoing text is shortened by cut, which stops between code points; incoming text
// is refused whole when it breaks a rule, leaving a field empty or the name absent. No state is
// kept between calls.
bool showable(char32_t c) {
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:  // among them the bidirectional overrides that disguise a text
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return false;
    default:
        return true;
    }
}

// Counts code points, not QString's 16-bit units. Empty text passes, which is why usableName tests
// for it apart.
bool showableText(const QString& text, int maxCodePoints) {
    const QList<uint> codePoints = text.toUcs4();
    return codePoints.size() <= maxCodePoints &&
           std::all_of(codePoints.begin(), codePoints.end(), [](uint c) { return showable(c); });
}

std::optional<QString> strictUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() converts only when its result becomes a QString, so hasError() must be asked after
    // this line. Stateless makes a sequence broken off at the end an error too.
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

// The longest start of `text` within both bounds, cut between code points.
QString cut(const QString& text, int maxCodePoints, int maxBytes) {
    QString kept;
    int bytes = 0;
    const QList<uint> codePoints = text.toUcs4();
    for (qsizetype i = 0; i < codePoints.size() && i < maxCodePoints; ++i) {
        const char32_t one[] = {codePoints[i]};
        const QString piece = QString::fromUcs4(one, 1);
        bytes += piece.toUtf8().size();
        // With 62 bytes kept, an ñ of 2 bytes would make 64, so the text ends at 62.
        if (bytes > maxBytes) break;
        kept += piece;
    }
    return kept;
}

}  // namespace

QString instanceName(const QString& build, const QString& host) {
    const QString onHost = host.isEmpty() ? QString() : QStringLiteral(" en ") + host;
    return cut(build + onHost, kDnsLabelBytes, kDnsLabelBytes);
}

QList<QByteArray> txtRecords(const QString& build, const QString& host) {
    // A code point takes at most 4 bytes in UTF-8, so here the bound of 63 code points, the one
    // readTxt checks, does the cutting.
    return {"build=" + build.toUtf8(), "host=" + cut(host, kDnsLabelBytes, 4 * kDnsLabelBytes).toUtf8()};
}

Announcement readTxt(const QList<QByteArray>& txt) {
    std::optional<QByteArray> build, host;
    for (const QByteArray& entry : txt) {
        const qsizetype equals = entry.indexOf('=');
        const QByteArray key = entry.left(equals < 0 ? entry.size() : equals).toLower();
        // An unset slot means the key was not seen; an empty value means it was. "build" followed
        // by "build=Zelpo" therefore leaves build empty.
        std::optional<QByteArray>* slot = key == "build" ? &build : key == "host" ? &host : nullptr;
        // Only the first of a key counts, even a key without a value.
        if (slot && !*slot) *slot = equals < 0 ? QByteArray() : entry.mid(equals + 1);
    }
    Announcement read;
    if (build && (*build == "Duplinca" || *build == "Zelpo")) read.build = QString::fromLatin1(*build);
    if (host) {
        const std::optional<QString> text = strictUtf8(*host);
        if (text && showableText(*text, kDnsLabelBytes)) read.host = *text;
    }
    return read;
}

std::optional<QString> usableName(const QString& name) {
    // The byte bound is the tighter one: 40 letters ñ are 40 code points but 80 bytes, and are
    // refused.
    if (name.isEmpty() || name.toUtf8().size() > kDnsLabelBytes || !showableText(name, kDnsLabelBytes))
        return std::nullopt;
    return name;
}

}  // namespace network::discovery
