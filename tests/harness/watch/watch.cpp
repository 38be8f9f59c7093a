// SPDX-License-Identifier: GPL-3.0-or-later
// A Qt plugin for the fault tests: five times a second it looks at the game window as the
// player sees it and writes one line to standard error whenever that has changed, so a test
// can tell that the window goes on ticking (the line stops when the event loop is stuck), what
// Label3 shows and how, and the state of every card. Qt loads it when QT_QPA_GENERIC_PLUGINS
// names it (with the dialog probe: "duplincaprobe,duplincawatch"); the programs know nothing of it.
//
//     watch: <seconds on CLOCK_MONOTONIC> <pid> Label1=<text> visible=<0|1> Label3=<hex of its
//            Latin-1 bytes> plain=<0|1> Command1=<0|1> slots=<24 digits> modal=<title or ->
//
// (fields apart by tabs) where each slot's digit is 1 for a back shown (face down), plus 2 for
// a back enabled, plus 4 for a face area enabled (in play). With DUPLINCA_WATCH_FACES set, a
// last field faces=<24 digests, apart by commas> tells the face under each back: two slots
// with the same digest hold the same picture, so that a test can play a game without
// searching (the player never sees a face down; the test needs the deal, not the player).
#include <QAbstractButton>
#include <QApplication>
#include <QFrame>
#include <QGenericPlugin>
#include <QImage>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <ctime>

namespace {

// The inside of a face area as drawn without its back on top: its picture. The frame, which
// shows the focus, is left out.
QString faceDigest(QWidget& face) {
    QImage image(face.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    face.render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    auto* frame = qobject_cast<QFrame*>(&face);
    const QImage inside = frame ? image.copy(frame->contentsRect()) : image;
    const QByteArray bits(reinterpret_cast<const char*>(inside.constBits()), inside.sizeInBytes());
    return QString::number(qHash(bits), 16);
}

QString describe(QWidget& window) {
    auto* label1 = window.findChild<QLabel*>(QStringLiteral("Label1"));
    auto* label3 = window.findChild<QLabel*>(QStringLiteral("Label3"));
    auto* command1 = window.findChild<QAbstractButton*>(QStringLiteral("Command1"));
    if (!label1 || !label3 || !command1) return {};
    static const bool withFaces = qEnvironmentVariableIsSet("DUPLINCA_WATCH_FACES");
    QString cards;
    QStringList faces;
    for (int i = 0; i < 24; ++i) {
        auto* face = window.findChild<QWidget*>(QStringLiteral("Picture1(%1)").arg(i));
        const auto* back = window.findChild<QWidget*>(QStringLiteral("Command2(%1)").arg(i));
        if (!face || !back) return {};
        const int digit = (back->isVisibleTo(face) ? 1 : 0) + (back->isEnabledTo(face) ? 2 : 0) +
                          (face->isEnabled() ? 4 : 0);
        cards += QChar(u'0' + digit);
        if (withFaces) faces << faceDigest(*face);
    }
    const QWidget* modal = QApplication::activeModalWidget();
    const auto flag = [](bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); };
    QStringList fields{
        QStringLiteral("Label1=") + label1->text(),
        QStringLiteral("visible=") + flag(label1->isVisible()),
        QStringLiteral("Label3=") + QString::fromLatin1(label3->text().toLatin1().toHex()),
        QStringLiteral("plain=") + flag(label3->textFormat() == Qt::PlainText),
        QStringLiteral("Command1=") + flag(command1->isEnabled()),
        QStringLiteral("slots=") + cards,
        QStringLiteral("modal=") + (modal ? modal->windowTitle() : QStringLiteral("-")),
    };
    if (withFaces) fields << QStringLiteral("faces=") + faces.join(u',');
    return fields.join(u'\t');
}

class Watcher : public QObject {
public:
    Watcher() {
        m_timer.setInterval(200);
        connect(&m_timer, &QTimer::timeout, this, &Watcher::look);
        m_timer.start();
    }

private:
    void look() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() != QStringLiteral("FrmDuplinca")) continue;
            const QString now = describe(*w);
            if (now.isEmpty() || now == m_last) return;
            m_last = now;
            timespec t{};
            ::clock_gettime(CLOCK_MONOTONIC, &t);
            std::fprintf(stderr, "watch: %lld.%03ld\t%lld\t%s\n", static_cast<long long>(t.tv_sec), t.tv_nsec / 1000000,
                         static_cast<long long>(QCoreApplication::applicationPid()), now.toUtf8().constData());
            std::fflush(stderr);
            return;
        }
    }

    QTimer m_timer;
    QString m_last;
};

class WatchPlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "watch.json")
public:
    QObject* create(const QString&, const QString&) override {
        // Qt deletes what a generic plugin makes when the application ends.
        return new Watcher;
    }
};

}  // namespace

#include "watch.moc"
