#include "app/startup.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QMessageBox>
#include <QPixmap>
#include <QProcess>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "app/application.h"
#include "app/end_watchdog.h"
#include "app/font_config_ahead.h"
#include "app/frm_load.h"
#include "app/frm_main.h"
#include "app/message_boxes.h"
#include "app/platform_choice.h"
#include "app/session_bus_ahead.h"
#include "app/signal_closing.h"
#include "app/version_ahead.h"
#include "deals/picture_cache.h"
#include "deals/picture_cache_ledger.h"
#include "deals/start_budget.h"
#include "deals/vendor_service.h"
#include "pictures/packaged_pictures.h"
#include "services/single_instance.h"
#include "views/item_panel.h"
#include "views/load_ahead.h"

static_assert(std::string_view(ZORVIA_VERSION_TEXT) == kProgramVersion,
              "the program's version and the project version must agree");

namespace {

void HandOverToUpdater(const SignalClosing& closing) {
    const std::string folder = QCoreApplication::applicationDirPath().toStdString();
    MakeUpdateNoticeBox()->exec();
    // Ended by a signal while the notice was up: the user never agreed to the update.
    if (closing.requested())
        return;

    // The updater may start the new program at once: it must find the lock free, or that start
    // would take this ending process for a running one and quietly end.
    ReleaseSingleInstanceLock();
    // Whether the updater could be started changes nothing: this program ends either way.
    QProcess::startDetached(QString::fromStdString(UpdaterProgramPath(folder)),
                            {QString::fromLatin1(kUpdaterArgument)});
}

// The splash needs the version, and its first widget waits for the session bus. While either is
// still on its way, what the splash, the window icon and the first tiles would load when made is
// loaded now, in the order they need it; as soon as both are there the rest is left where it was.
void LoadWhileWaiting(const SessionBusAhead& bus, const VersionAhead& version) {
    LoadSteps steps = TfrmLoad::LoadAheadSteps();
    steps.push_back(DecodePictureStep(QStringLiteral("icon")));
    for (LoadStep& step : TItemPanel::LoadAheadSteps())
        steps.push_back(std::move(step));
    RunWhileWaiting(steps, [&] { return !bus.settled() || !version.answered(); });
}

// What the program's end does for the user when the process has to be ended from outside its
// event loop (see EndWatchdog): the partial files that downloads left are removed, as every
// start removes them when it lists the cache, and the lock is let go.
void CleanUpAtLastResort(const std::string& cacheFolder) {
    const PictureCacheLedger listed(cacheFolder, PictureCacheLedger::kNoCap);
    ReleaseSingleInstanceLock();
}

// Arms the last resort when the run is over, however it ends: from there on only joins and the
// toolkit's teardown are left, and none of them may hold the process.
class ArmedWhenOver {
public:
    explicit ArmedWhenOver(EndWatchdog& watchdog) : m_watchdog(watchdog) {}
    ~ArmedWhenOver() { m_watchdog.arm(); }
    ArmedWhenOver(const ArmedWhenOver&) = delete;
    ArmedWhenOver& operator=(const ArmedWhenOver&) = delete;

private:
    EndWatchdog& m_watchdog;
};

void RunNormally(ZorviaApplication& app, const StartBudget& budget,
                 const std::string& serviceVersion, SignalClosing& closing,
                 EndWatchdog& lastResort) {
    auto splash = std::make_unique<TfrmLoad>();
    // Every text is in place before the first show: a compositor may put the first frame on
    // screen before anything else is painted.
    splash->setVersionText(QStringLiteral("V:") + QString::fromStdString(serviceVersion));
    splash->show();
    splash->paintNow();

    QApplication::setApplicationDisplayName(QString::fromUtf8(kApplicationTitle));
    QGuiApplication::setDesktopFileName(QStringLiteral("zorvia"));
    const QImage icon = PackagedImage(QStringLiteral("icon"));
    if (!icon.isNull())
        QApplication::setWindowIcon(QIcon(QPixmap::fromImage(icon)));

    TfrmZORMain mainWindow(budget, ImageCacheDir(), app.end());
    // A signal while the window was being built made its waits give up; it never shows.
    if (closing.requested())
        return;
    closing.setWindow(&mainWindow);
    // Closing the main window ends the program, also when another window of it is open or a
    // click's request is still waiting: the program's end is reached as it closes, so that
    // request is abandoned at once, and the event loop ends after.
    QObject::connect(&mainWindow, &TfrmZORMain::closed, &app, [&app, &lastResort] {
        app.end().reach();
        lastResort.arm();
    });
    QObject::connect(&mainWindow, &TfrmZORMain::closed, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    mainWindow.show();
    splash.reset();
    app.exec();
    // Signals from here on find no window: the one closed goes with this scope.
    closing.setWindow(nullptr);
}

}  // namespace

bool NeedsUpdate(const std::string& serviceVersion) {
    return std::strcmp(serviceVersion.c_str(), kProgramVersion) > 0;
}

std::string UpdaterProgramPath(const std::string& programFolder) {
    std::string path = programFolder;
    if (path.empty() || path.back() != '/')
        path += '/';
    return path + kUpdaterProgramName;
}

int RunZorvia(int argc, char** argv) {
    // The start's time budget counts from here, the launch.
    const StartBudget budget;
    if (!TakeSingleInstanceLock(SingleInstanceLockFolder(), kMainWindowClassName))
        return 0;
    // Made first, so that it watches until everything below has gone.
    EndWatchdog lastResort([cacheFolder = ImageCacheDir()] { CleanUpAtLastResort(cacheFolder); });
    // Loaded while the application object below connects to the display.
    FontConfigAhead fontConfig;

    // The program takes no arguments, and the toolkit is given none but the window-system
    // platform: XWayland on a Wayland session, or the one the user named.
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::string platform = ChoosePlatform(PlatformEnvironment::FromProcess(), args).value_or("");
    char programName[] = "zorvia";
    char platformOption[] = "-platform";
    char* appArgv[] = {argc > 0 ? argv[0] : programName, platformOption, platform.data(), nullptr};
    int appArgc = platform.empty() ? 1 : 3;
    if (platform.empty())
        appArgv[1] = nullptr;
    ZorviaApplication app(appArgc, appArgv);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app,
                     [&lastResort] { lastResort.arm(); });
    // From here on SIGTERM, SIGINT and SIGHUP end the program as its closed window does. Made
    // before the helper threads below, its handlers stay until they are all joined.
    SignalClosing closing([&app] { app.end().reach(); }, lastResort.armingFd());
    // Connected while the version is asked for and the splash's fonts are opened.
    const SessionBusAhead bus;

    // The start's first request; nothing else is asked of the network before its answer.
    VersionAhead version(budget, app.end());
    // Declared after the helpers: it arms the last resort before their joins.
    const ArmedWhenOver over(lastResort);
    // What is loaded meanwhile, and whichever window comes next, lays out text.
    fontConfig.wait();
    LoadWhileWaiting(bus, version);
    const std::string serviceVersion = version.take();
    if (closing.requested())
        return 0;
    if (NeedsUpdate(serviceVersion)) {
        HandOverToUpdater(closing);
        return 0;
    }
    RunNormally(app, budget, serviceVersion, closing, lastResort);
    return 0;
}
