#include "app/signal_closing.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdint>
#include <stdexcept>

namespace {

constexpr std::array<int, 3> kClosingSignals = {SIGTERM, SIGINT, SIGHUP};

// The socket pair's ends: the handler writes to [0], the notifier reads [1]. A signal handler
// can reach nothing but what is global; this pair is all it touches.
int g_signalPipe[2] = {-1, -1};
// Where the handler arms the program's last resort, or -1.
int g_lastResortFd = -1;

// Async-signal-safe: two writes, errno kept. When the pair is full the signal is already on its
// way, so a lost byte loses nothing.
void WriteSignalByte(int signalNumber) {
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[0], &byte, 1);
    if (g_lastResortFd >= 0) {
        const std::uint64_t one = 1;  // an eventfd takes eight bytes at once
        [[maybe_unused]] const ssize_t armed = ::write(g_lastResortFd, &one, sizeof one);
    }
    errno = savedErrno;
}

}  // namespace

SignalClosing::SignalClosing(std::function<void()> giveUp, int lastResortFd, QObject* parent)
    : QObject(parent), m_giveUp(std::move(giveUp)) {
    if (g_signalPipe[0] >= 0)
        throw std::logic_error("one SignalClosing at a time");
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        throw std::runtime_error("socketpair failed");
    g_lastResortFd = lastResortFd;
    m_notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalClosing::readPending);

    struct sigaction action {};
    action.sa_handler = WriteSignalByte;
    sigemptyset(&action.sa_mask);
    // Calls that the signal interrupts on any thread go on as if it had not come.
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < kClosingSignals.size(); ++i) {
        ::sigaction(kClosingSignals[i], nullptr, &m_previous[i]);
        // A signal ignored when the program started stays ignored: that is how nohup keeps a
        // program through a hang-up, and how a shell keeps its background jobs from Ctrl+C.
        if (m_previous[i].sa_handler == SIG_IGN)
            continue;
        ::sigaction(kClosingSignals[i], &action, nullptr);
    }
}

SignalClosing::~SignalClosing() {
    for (size_t i = 0; i < kClosingSignals.size(); ++i)
        ::sigaction(kClosingSignals[i], &m_previous[i], nullptr);
    delete m_notifier;
    ::close(g_signalPipe[0]);
    ::close(g_signalPipe[1]);
    g_signalPipe[0] = g_signalPipe[1] = -1;
    g_lastResortFd = -1;
}

void SignalClosing::readPending() {
    unsigned char bytes[16];
    ssize_t got = 0;
    int last = 0;
    while ((got = ::read(g_signalPipe[1], bytes, sizeof bytes)) > 0)
        last = bytes[got - 1];
    if (last == 0)
        return;
    m_requested = true;
    // Every wait of the program gives up at its next slice, whatever window it serves.
    if (m_giveUp)
        m_giveUp();
    if (m_window) {
        m_window->close();
    } else {
        // No main window yet, or a dialog's own loop (the update notice): leave every loop.
        QCoreApplication::exit(0);
    }
    emit received(last);
}
