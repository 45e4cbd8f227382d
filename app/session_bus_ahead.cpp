#include "app/session_bus_ahead.h"

#include <QDBusConnection>
#include <system_error>

SessionBusAhead::SessionBusAhead() {
    try {
        m_thread = std::jthread([this] {
            // The connection is kept by the toolkit for the life of the process; asking for it
            // is what makes it.
            (void)QDBusConnection::sessionBus();
            m_settled.store(true, std::memory_order_release);
        });
    } catch (const std::system_error&) {
        // It only ran ahead: the toolkit connects where it needs the bus.
        m_settled.store(true, std::memory_order_release);
    }
}
