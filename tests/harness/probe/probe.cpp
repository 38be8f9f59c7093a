// SPDX-License-Identifier: GPL-3.0-or-later
// A Qt plugin for the whole-program tests and benchmarks: when a dialog is shown, it writes the
// dialog's title, texts and buttons to standard error, which an X client cannot read off the
// screen. With the parameter "enables" (QT_QPA_GENERIC_PLUGINS=duplincaprobe:enables) it
// also writes the moment, on CLOCK_MONOTONIC, at which a button becomes enabled. Qt loads it
// when QT_QPA_GENERIC_PLUGINS names it; the programs themselves know nothing of it.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QGenericPlugin>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <ctime>

namespace {

class DialogReporter : public QObject {
public:
    explicit DialogReporter(bool enables) : m_enables(enables) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (m_enables && event->type() == QEvent::EnabledChange) {
            const auto* button = qobject_cast<QAbstractButton*>(watched);
            if (button && button->isEnabled()) {
                timespec now{};
                ::clock_gettime(CLOCK_MONOTONIC, &now);
                std::fprintf(stderr, "probe: enabled\t%s\t%lld.%09ld\n", qUtf8Printable(button->objectName()),
                             static_cast<long long>(now.tv_sec), now.tv_nsec);
                std::fflush(stderr);
            }
        }
        auto* dialog = qobject_cast<QDialog*>(watched);
        if (event->type() == QEvent::Show && dialog && dialog->isWindow()) {
            // Once it is laid out and drawn, as the player sees it.
            QTimer::singleShot(0, dialog, [dialog] { report(dialog); });
        }
        return false;
    }

private:
    static void report(QDialog* dialog) {
        QStringList parts{QStringLiteral("dialog"), dialog->windowTitle()};
        for (const QLabel* label : dialog->findChildren<QLabel*>())
            if (label->isVisible() && !label->text().isEmpty()) parts << QStringLiteral("text=") + label->text();
        for (const QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
            if (button->isVisible()) parts << QStringLiteral("button=") + button->text().remove(QLatin1Char('&'));
        bool icon = false;
        for (const QLabel* label : dialog->findChildren<QLabel*>())
            if (label->isVisible() && !label->pixmap().isNull()) icon = true;
        parts << (icon ? QStringLiteral("icon") : QStringLiteral("no-icon"));
        // One line per dialog: line breaks inside a text are written as \n.
        const QString line = parts.join(QLatin1Char('\t')).replace(QLatin1Char('\n'), QStringLiteral("\\n"));
        std::fprintf(stderr, "probe: %s\n", line.toUtf8().constData());
        std::fflush(stderr);
    }

    bool m_enables;
};

class ProbePlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "probe.json")
public:
    QObject* create(const QString&, const QString& parameters) override {
        // Generic plugins load while the application object is being made: it exists already.
        auto* reporter = new DialogReporter(parameters.contains(QStringLiteral("enables")));
        QCoreApplication::instance()->installEventFilter(reporter);
        return reporter;
    }
};

}  // namespace

#include "probe.moc"
