// The session bus is connected on a thread of its own while the start goes on, and the
// user-interface thread is then handed that same connection rather than making a second one.
// Against a real dbus-daemon of the test's own: ctest runs the suite under dbus-run-session.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/session_bus_ahead.h"

namespace {

// The unique names of the connections the daemon has, as another client sees them, sorted.
std::vector<std::string> Connections(const QDBusConnection& observer) {
    std::vector<std::string> unique;
    for (const QString& name : observer.interface()->registeredServiceNames().value())
        if (name.startsWith(QLatin1Char(':')))
            unique.push_back(name.toStdString());
    std::sort(unique.begin(), unique.end());
    return unique;
}

}  // namespace

TEST(SessionBusAhead, ConnectsOnItsOwnThreadAndTheUserInterfaceThreadIsHandedThatConnection) {
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_FALSE(address.isEmpty()) << "no session bus: run the suite under dbus-run-session";
    const QDBusConnection observer =
        QDBusConnection::connectToBus(address, QStringLiteral("session-bus-ahead-observer"));
    ASSERT_TRUE(observer.isConnected());

    {
        const SessionBusAhead bus;
        QElapsedTimer waited;
        waited.start();
        while (!bus.settled() && waited.elapsed() < 20000)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(bus.settled());

        // Made without the user-interface thread asking: the daemon has it beside the
        // observer.
        const std::vector<std::string> before = Connections(observer);
        EXPECT_EQ(before.size(), 2u);

        // What the toolkit's accessibility support asks for on the user-interface thread.
        const QDBusConnection session = QDBusConnection::sessionBus();
        ASSERT_TRUE(session.isConnected());
        EXPECT_NE(std::find(before.begin(), before.end(), session.baseService().toStdString()),
                  before.end());
        EXPECT_EQ(Connections(observer), before) << "a second connection was made";
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("session-bus-ahead-observer"));
}
