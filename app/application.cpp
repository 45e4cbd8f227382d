/*
 * Runs every event through QApplication::notify inside a try, so an exception thrown by any
 * handler becomes an error report instead of leaving the event loop. The report goes to a callback
 * kept in one shared static; when no callback is set, a message box is shown instead. The
 * constructor registers the font substitutions, and it also reaches the program's end when
 * aboutToQuit fires.
 */
#include "app/application.h"

#include <QMessageBox>
#include <exception>

#include "app/message_boxes.h"
#include "views/fonts.h"

namespace {
// A function-local static, so every static member sees the same reporter; it stays empty until a
// test sets one.
std::function<void(const QString&)>& ErrorReporter() {
    static std::function<void(const QString&)> reporter;
    return reporter;
}
}  // namespace

ZorviaApplication::ZorviaApplication(int& argc, char** argv) : QApplication(argc, argv) {
    RegisterFontSubstitutions();
    // However the event loop was asked to end, nothing may hold the program once it has.
    connect(this, &QCoreApplication::aboutToQuit, this, [this] { m_end.reach(); });
}

bool ZorviaApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowErrorReport(QString::fromUtf8(error.what()));
    } catch (...) {
        ShowErrorReport(QStringLiteral("Unknown error"));
    }
    // Reached only after an exception, so a failed event still counts as handled.
    return true;
}

QString ZorviaApplication::ReportText(const QString& message) {
    // "Disk full" ends in 'l', which sorts after '.', so it becomes "Disk full."; "Done!" and
    // "Done." are left unchanged; an empty message stays empty.
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void ZorviaApplication::ShowErrorReport(const QString& message) {
    const QString text = ReportText(message);
    if (ErrorReporter()) {
        ErrorReporter()(text);
        return;
    }
    MakeErrorReportBox(text)->exec();
}

void ZorviaApplication::SetErrorReporterForTesting(std::function<void(const QString&)> reporter) {
    ErrorReporter() = std::move(reporter);
}
