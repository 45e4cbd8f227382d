#pragma once
// Ending on a signal as on a closed window. SIGTERM (a logout, a service manager, kill), SIGINT
// (Ctrl+C in a terminal) and SIGHUP (the terminal gone) would otherwise end the process on the
// spot, leaving partial downloads behind and requests unfinished. While a SignalClosing exists,
// each of them closes the main window instead, on the user-interface thread, as the user would:
// the program's waits give up, downloads are abandoned, workers joined, partial files removed,
// and the program ends with status 0. A signal that was ignored when the program started (nohup,
// a shell's background job) stays ignored.
//
// The signal handler itself only writes the signal's number to one end of a socket pair; a
// socket notifier on the other end does the work in the event loop. The notifier is also served
// while a request blocks the user-interface thread, since its sliced waits dispatch events.

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <array>
#include <csignal>
#include <functional>

class QSocketNotifier;

class SignalClosing : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; needs the application object. One at a time. giveUp is called
    // first on every signal: it makes the program's waits give up (it reaches the program's
    // end), whatever window is up. When lastResortFd is not -1, the handler itself also writes
    // a byte to it as the signal comes (see EndWatchdog::armingFd): that needs no event loop,
    // so the program ends even where its user-interface thread cannot serve the signal. The
    // descriptor stays open for this object's life.
    explicit SignalClosing(std::function<void()> giveUp, int lastResortFd = -1,
                           QObject* parent = nullptr);
    // Puts the earlier handlers back: it goes when the program is over but for the toolkit's
    // own teardown.
    ~SignalClosing() override;
    SignalClosing(const SignalClosing&) = delete;
    SignalClosing& operator=(const SignalClosing&) = delete;

    // The window a signal closes. Without one (before the main window exists), a signal makes
    // the program's waits give up and leaves any event loop running, and requested() says the
    // program is to end.
    void setWindow(QWidget* window) { m_window = window; }
    // True once one of the signals has come.
    bool requested() const { return m_requested; }

signals:
    // A signal came and was acted on; its number.
    void received(int signalNumber);

private:
    void readPending();

    std::function<void()> m_giveUp;
    QSocketNotifier* m_notifier = nullptr;
    QPointer<QWidget> m_window;
    bool m_requested = false;
    std::array<struct sigaction, 3> m_previous{};
};
