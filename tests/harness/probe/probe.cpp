// SPDX-License-Identifier: GPL-3.0-or-later
// A Qt plugin for the whole-program tests and benchmarks: when a dialog is shown, it writes the
// dialog's title, texts and buttons to standard error, which an X client cannot read off the
// screen. With the parameter "enables" (QT_QPA_GENERIC_PLUGINS=duplincaprobe:enables) it
// also writes the moment, on CLOCK_MONOTONIC, at which a button becomes enabled. With "maximise"
// it asks, a second after the game window is first shown, for that window to be maximised, as
// the maximise button of a title bar does, and writes the window's size and state and where
// each of its controls stands whenever its size changes:
//
//     probe: window <width>x<height> <maximised|normal> <name>=<x>,<y>,<width>,<height> ...
//
// (fields apart by tabs). Qt loads it when QT_QPA_GENERIC_PLUGINS names it; the programs
// themselves know nothing of it.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QGenericPlugin>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <ctime>

namespace {

class DialogReporter : public QObject {
public:
    DialogReporter(bool enables, bool maximise) : m_enables(enables), m_maximise(maximise) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (m_maximise) watchGameWindow(watched, event);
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
    void watchGameWindow(QObject* watched, QEvent* event) {
        auto* window = qobject_cast<QWidget*>(watched);
        if (!window || !window->isWindow() || window->objectName() != QLatin1String("FrmDuplinca")) return;
        if (event->type() == QEvent::Show && !m_maximised) {
            m_maximised = true;
            QTimer::singleShot(0, window, [window] { reportGeometry(window); });
            QTimer::singleShot(1000, window, [window] { window->setWindowState(window->windowState() | Qt::WindowMaximized); });
        } else if (event->type() == QEvent::Resize) {
            QTimer::singleShot(0, window, [window] { reportGeometry(window); });
        }
    }

    static void reportGeometry(QWidget* window) {
        const QSize size = window->size();
        QStringList parts{QStringLiteral("window"), QStringLiteral("%1x%2").arg(size.width()).arg(size.height()),
                          window->isMaximized() ? QStringLiteral("maximised") : QStringLiteral("normal")};
        for (const QWidget* control : window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            const QRect g = control->geometry();
            if (!control->objectName().isEmpty())
                parts << QStringLiteral("%1=%2,%3,%4,%5").arg(control->objectName()).arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height());
        }
        std::fprintf(stderr, "probe: %s\n", parts.join(QLatin1Char('\t')).toUtf8().constData());
        std::fflush(stderr);
    }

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
    bool m_maximise;
    bool m_maximised = false;
};

class ProbePlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "probe.json")
public:
    QObject* create(const QString&, const QString& parameters) override {
        // Generic plugins load while the application object is being made: it exists already.
        auto* reporter = new DialogReporter(parameters.contains(QStringLiteral("enables")),
                                            parameters.contains(QStringLiteral("maximise")));
        QCoreApplication::instance()->installEventFilter(reporter);
        return reporter;
    }
};

}  // namespace

#include "probe.moc"
