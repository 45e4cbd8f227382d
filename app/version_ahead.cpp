#include "app/version_ahead.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <system_error>

#include "deals/start_budget.h"
#include "deals/vendor_service.h"

VersionAhead::VersionAhead(const StartBudget& budget, const ProgramEnd& end)
    : m_budget(budget), m_end(end) {
    try {
        m_thread = std::jthread([this] {
            ask();
            // Posted after the flag is set: a take() that found it unset is asleep in its event
            // loop, or about to be, and this wakes it.
            QMetaObject::invokeMethod(
                &m_wakeUp, [] {}, Qt::QueuedConnection);
        });
    } catch (const std::system_error&) {
        // Asked for where it is needed instead, in take().
    }
}

std::string VersionAhead::take() {
    // Nothing is on screen yet that would need the events served meanwhile, and the request
    // keeps its own 10 s limit; a signal that comes during it ends the program through the
    // start-up's last resort (see EndWatchdog), which needs no event loop.
    if (!m_thread.joinable() && !answered())
        ask();
    while (!answered())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (m_thread.joinable())
        m_thread.join();
    return m_version;
}

void VersionAhead::ask() {
    m_version = FetchServiceVersion(m_budget, m_end);
    m_answered.store(true, std::memory_order_release);
}
