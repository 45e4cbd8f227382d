#include "app/version_ahead.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <system_error>

#include "deals/start_budget.h"
#include "deals/vendor_service.h"
#include "services/http/anti_freeze.h"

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
    if (!m_thread.joinable() && !answered()) {
        // On the user-interface thread, whose events the request serves between its waits as
        // any request of the start does: a signal still ends it.
        const AntiFreeze servingEvents;
        ask();
    }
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
