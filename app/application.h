#pragma once
// The application object. An exception escaping any event handler ends up in the default error
// report: a critical message box titled with the application title; the program goes on.
// It holds the program's end (see program_end.h), which the start-up hands to the main window and
// to what waits on the network.

#include <QApplication>
#include <functional>

#include "services/program_end.h"

class ZorviaApplication : public QApplication {
    Q_OBJECT
public:
    ZorviaApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // Reached when the application is about to quit; the start-up also reaches it when the main
    // window closes or a closing signal comes, whichever is first.
    ProgramEnd& end() { return m_end; }

    // The text the report shows: the message, with "." appended when its last character sorts
    // after ".".
    static QString ReportText(const QString& message);
    // Shows the default error report for the message.
    static void ShowErrorReport(const QString& message);

    // Tests replace the message box to see what would have been shown.
    static void SetErrorReporterForTesting(std::function<void(const QString&)> reporter);

private:
    ProgramEnd m_end;
};
