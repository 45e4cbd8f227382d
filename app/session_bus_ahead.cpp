#include "app/session_bus_ahead.h"

#include <QDBusConnection>

SessionBusAhead::SessionBusAhead()
    : m_thread([this] {
          // The connection is kept by the toolkit for the life of the process; asking for it is
          // what makes it.
          (void)QDBusConnection::sessionBus();
          m_settled.store(true, std::memory_order_release);
      }) {}
