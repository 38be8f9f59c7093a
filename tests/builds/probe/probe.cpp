// A Qt plugin for the whole-program tests: when a dialog is shown, it writes the dialog's
// title, texts and buttons to standard error, which an X client cannot read off the screen.
// Qt loads it when QT_QPA_GENERIC_PLUGINS names it; the programs themselves know nothing of it.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QGenericPlugin>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>

namespace {

class DialogReporter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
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
};

class ProbePlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "probe.json")
public:
    QObject* create(const QString&, const QString&) override {
        // Generic plugins load before the application object is complete; attach once it runs.
        auto* reporter = new DialogReporter;
        QTimer::singleShot(0, reporter, [reporter] { qApp->installEventFilter(reporter); });
        return reporter;
    }
};

}  // namespace

#include "probe.moc"
