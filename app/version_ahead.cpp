#include "app/version_ahead.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>

#include "deals/start_budget.h"
#include "deals/vendor_service.h"

VersionAhead::VersionAhead(const StartBudget& budget, const ProgramEnd& end)
    : m_thread([this, &budget, &end] {
          m_version = FetchServiceVersion(budget, end);
          m_answered.store(true, std::memory_order_release);
          // Posted after the flag is set: a take() that found it unset is asleep in its event
          // loop, or about to be, and this wakes it.
          QMetaObject::invokeMethod(
              &m_wakeUp, [] {}, Qt::QueuedConnection);
      }) {}

std::string VersionAhead::take() {
    while (!answered())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (m_thread.joinable())
        m_thread.join();
    return m_version;
}
