// What the main window costs for a feed of a given size, with the pictures it shows already in
// the cache: the time from creation to the window on screen, the resident memory it holds, and
// the time each step of a scroll through the whole grid (a screen per step) takes to paint.
//
//   grid_bench DEALS [--minimal] [--no-scroll] [--parts]
//   grid_bench DEALS --wheel SECONDS
//   grid_bench DEALS --download BYTES [--cap MIB]
//
// DEALS deals are served by the stand-in vendor service (zorvia-vendor beside this program,
// from a feed file), so that the feed's bytes are not counted in this process. --minimal makes
// the smallest deals a tile takes (no picture, one-letter texts): the hostile huge feed.
// --no-scroll leaves out the scroll; --parts first times the feed request, reading the feed into
// records and pruning the cache one after another, outside the window. Run it from a Release build,
// on Qt's offscreen platform.
//
// With --wheel the grid is scrolled as the mouse wheel scrolls it, one 8-pixel line every 16 ms
// (60 clicks a second) for SECONDS, each line painted: the time each line takes on the
// user-interface thread (the wish for the pictures near the view, the paint and the events it
// brought, pictures handed over among them), and how many times those wishes woke a picture
// worker.
//
// With --download nothing is cached: the stand-in serves every picture as a JPEG of BYTES bytes,
// and the scroll from top to bottom waits at each step (at most 2 s) for the pictures in view.
// Meanwhile the cache folder is measured every 10 ms (every file in it, partial downloads
// included) beside what the cache's ledger counts; --cap sets ZORVIA_CACHE_MAX_MIB.
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QProcess>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/application.h"
#include "app/frm_main.h"
#include "deals/feed_deals.h"
#include "deals/picture_cache.h"
#include "deals/picture_cache_ledger.h"
#include "deals/start_budget.h"
#include "deals/vendor_service.h"
#include "loopback_server.h"
#include "pictures/picture_pipeline.h"
#include "services/date_text.h"
#include "services/http/http_client.h"
#include "test_support.h"
#include "views/deal_grid.h"
#include "views/item_panel.h"
#include "views/picture_box.h"
#include "views/scroll_box.h"

namespace {

using Clock = std::chrono::steady_clock;

double ResidentMiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) /
           (1024.0 * 1024.0);
}

double PeakResidentMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The feed file: numbered deals with a picture each, or the smallest deals a tile takes.
std::string WriteFeed(const std::string& folder, int deals, bool minimal,
                      const std::string& pictureBase) {
    std::string path = folder + "/feed.xml";
    std::ofstream out(path, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<deals>\r\n";
    for (int i = 0; i < deals; ++i) {
        if (minimal) {
            // 112 bytes: the date alone, in the service's plain form, and no line break.
            out << "<d><price>1</price><sprice>2</sprice><sales_num>1</sales_num><stock>2</stock>"
                   "<stop_time>2030-1-2</stop_time></d>";
        } else {
            FeedDealValues deal = NumberedDeals(1, pictureBase)[0];
            deal.short_title = "deal " + std::to_string(i);
            deal.full_title = "full deal " + std::to_string(i);
            deal.num_iid = std::to_string(1000 + i);
            deal.imagefile = pictureBase + "/p" + std::to_string(i) + ".jpg";
            out << DealElement(deal) << "\r\n";
        }
    }
    out << "</deals>\r\n";
    return path;
}

// The stand-in service on a free port, serving the feed file; stopped by the destructor.
class StandIn {
public:
    // port 0 picks a free one; pictureBytes 0 serves no picture outside the catalogue.
    StandIn(const std::string& program, const std::string& feed, const std::string& folder,
            int port = 0, std::size_t pictureBytes = 0) {
        const std::string portFile = folder + "/port";
        const std::string portText = std::to_string(port);
        const std::string bytesText = std::to_string(pictureBytes);
        m_pid = fork();
        if (m_pid == 0) {
            const std::string log = folder + "/vendor.log";
            execl(program.c_str(), program.c_str(), "--port", portText.c_str(), "--port-file",
                  portFile.c_str(), "--feed", feed.c_str(), "--log", log.c_str(), "--picture-bytes",
                  bytesText.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 500 && m_port.empty(); ++i) {
            std::ifstream in(portFile);
            std::getline(in, m_port);
            if (m_port.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~StandIn() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    std::string url() const { return m_port.empty() ? "" : "http://127.0.0.1:" + m_port; }

private:
    pid_t m_pid = -1;
    std::string m_port;
};

struct StepTimes {
    std::vector<double> ms;
    double percentile(double p) const {
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        if (sorted.empty())
            return 0;
        return sorted[std::min(sorted.size() - 1, static_cast<size_t>(p * sorted.size()))];
    }
};

// The cache folder measured every few milliseconds on a thread of its own, from the start to
// stop(): every file in it as the file system has it, and what the ledger counts.
class CacheSampler {
public:
    CacheSampler(std::string folder, const PictureCacheLedger* ledger)
        : m_folder(std::move(folder)), m_ledger(ledger), m_start(Clock::now()) {
        m_thread = std::thread([this] { run(); });
    }
    ~CacheSampler() { stop(); }
    void stop() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    std::uint64_t mostOnDisk() const { return m_mostOnDisk; }
    std::uint64_t mostCounted() const { return m_mostCounted; }
    std::uint64_t lastOnDisk() const { return m_lastOnDisk; }
    std::uint64_t lastCounted() const { return m_lastCounted; }
    long samples() const { return m_samples; }

private:
    std::uint64_t onDisk() const {
        std::uint64_t total = 0;
        std::error_code error;
        for (std::filesystem::directory_iterator it(m_folder, error), end; !error && it != end;
             it.increment(error)) {
            std::error_code gone;  // a file evicted between the listing and its size
            const std::uintmax_t size = it->file_size(gone);
            if (!gone)
                total += size;
        }
        return total;
    }
    void run() {
        while (!m_stop) {
            m_lastOnDisk = onDisk();
            m_lastCounted = m_ledger->bytes();
            m_mostOnDisk = std::max<std::uint64_t>(m_mostOnDisk, m_lastOnDisk);
            m_mostCounted = std::max<std::uint64_t>(m_mostCounted, m_lastCounted);
            ++m_samples;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    std::string m_folder;
    const PictureCacheLedger* m_ledger;
    Clock::time_point m_start;
    std::atomic<bool> m_stop{false};
    std::atomic<std::uint64_t> m_mostOnDisk{0}, m_mostCounted{0}, m_lastOnDisk{0}, m_lastCounted{0};
    std::atomic<long> m_samples{0};
    std::thread m_thread;
};

double MiB(std::uint64_t bytes) {
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

// Top to bottom a screen per step, each step waiting (at most 2 s) for the pictures in view,
// with the cache folder measured all along.
void ScrollDownloadingPictures(TfrmZORMain& window, const std::string& cache) {
    const PictureCacheLedger& ledger = window.pictures().cache();
    std::printf("cache: cap %.1f MiB; %.1f MiB counted at the start\n", MiB(ledger.capBytes()),
                MiB(ledger.bytes()));
    CacheSampler sampler(cache, &ledger);
    QScrollBar& bar = *window.ScrollBox1->verticalScrollBar();
    const Clock::time_point start = Clock::now();
    size_t steps = 0, late = 0;
    for (int value = 0;; value += bar.pageStep()) {
        bar.setValue(std::min(value, bar.maximum()));
        ++steps;
        const bool shown = QTest::qWaitFor(
            [&] {
                const auto [first, last] = window.grid().dealsInView();
                for (int index = first; index < last; ++index)
                    if (!window.grid().tileOf(index)->DealImage->hasPicture())
                        return false;
                return true;
            },
            2000);
        late += !shown;
        if (steps % 200 == 0)
            std::printf("  %6.1f s, step %zu: %.1f MiB on disk, %.1f MiB counted, %d downloads\n",
                        MsSince(start) / 1000.0, steps, MiB(sampler.lastOnDisk()),
                        MiB(sampler.lastCounted()), window.pictures().downloadsBegun());
        if (value >= bar.maximum())
            break;
    }
    const double seconds = MsSince(start) / 1000.0;
    QTest::qWait(500);  // the downloads near the bottom end
    sampler.stop();
    std::printf(
        "scroll with downloads: %zu steps in %.1f s (%zu waited 2 s for their pictures), %d "
        "downloads\n",
        steps, seconds, late, window.pictures().downloadsBegun());
    std::printf(
        "cache size, %ld samples 10 ms apart: at most %.1f MiB on disk (partial files included), "
        "at most %.1f MiB counted; cap %.1f MiB; %.1f MiB on disk at the end (%zu pictures)\n"
        "  in bytes: at most %llu on disk, at most %llu counted, cap %llu\n",
        sampler.samples(), MiB(sampler.mostOnDisk()), MiB(sampler.mostCounted()),
        MiB(ledger.capBytes()), MiB(sampler.lastOnDisk()), ledger.count(),
        static_cast<unsigned long long>(sampler.mostOnDisk()),
        static_cast<unsigned long long>(sampler.mostCounted()),
        static_cast<unsigned long long>(ledger.capBytes()));
}

// As the wheel scrolls: one line at a time, 60 a second, each painted; the pictures arrive from
// the decoders between the lines.
void ScrollByWheelLines(TfrmZORMain& window, int seconds) {
    QScrollBar& bar = *window.ScrollBox1->verticalScrollBar();
    StepTimes lines;
    const int wakeUpsBefore = window.pictures().wishWakeUps();
    const Clock::time_point start = Clock::now();
    while (MsSince(start) < seconds * 1000.0 && bar.value() < bar.maximum()) {
        const Clock::time_point line = Clock::now();
        bar.triggerAction(QAbstractSlider::SliderSingleStepAdd);
        window.repaint();
        // What the line brought along (pictures handed over, the timers) is the user-interface
        // thread's work for this frame too.
        QCoreApplication::processEvents();
        lines.ms.push_back(MsSince(line));
        QTest::qWait(16);
    }
    std::printf(
        "wheel: %zu lines of %d px in %.1f s; paint per line: median %.2f ms, 99th %.2f ms, "
        "worst %.2f ms; workers woken by wishes: %d\n",
        lines.ms.size(), bar.singleStep(), MsSince(start) / 1000.0, lines.percentile(0.5),
        lines.percentile(0.99), lines.percentile(1.0),
        window.pictures().wishWakeUps() - wakeUpsBefore);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: grid_bench DEALS [--minimal] [--no-scroll] [--parts]\n");
        return 2;
    }
    const int deals = std::atoi(argv[1]);
    bool minimal = false, scroll = true, parts = false;
    std::size_t downloadBytes = 0;
    int wheelSeconds = 0;
    for (int i = 2; i < argc; ++i) {
        parts = parts || std::strcmp(argv[i], "--parts") == 0;
        minimal = minimal || std::strcmp(argv[i], "--minimal") == 0;
        scroll = scroll && std::strcmp(argv[i], "--no-scroll") != 0;
        if (std::strcmp(argv[i], "--download") == 0 && i + 1 < argc)
            downloadBytes = static_cast<std::size_t>(std::atol(argv[++i]));
        else if (std::strcmp(argv[i], "--cap") == 0 && i + 1 < argc)
            setenv("ZORVIA_CACHE_MAX_MIB", argv[++i], 1);
        else if (std::strcmp(argv[i], "--wheel") == 0 && i + 1 < argc)
            wheelSeconds = std::atoi(argv[++i]);
    }
    const bool download = downloadBytes > 0 && !minimal;
    const std::string home = UsePrivateHome("zorvia-bench-home-");
    const std::string folder = MakeTempFolder("zorvia-bench-grid-");
    const std::string cache = folder + "/image";
    // Without downloads never reached: every picture is cached.
    const int port = download ? FreeLoopbackPort() : 1;
    const std::string pictureBase = "http://127.0.0.1:" + std::to_string(port) + "/pic";

    // Every deal's picture in the cache (a few different pictures, one file per deal), so that
    // the pictures cost decoding and no download.
    std::filesystem::create_directories(cache);
    std::vector<std::string> jpegs;
    for (int i = 0; i < 16; ++i)
        jpegs.push_back(MakeJpeg(250, 250, i));
    const int cached = minimal || download ? 0 : (scroll ? deals : std::min(deals, 60));
    for (int i = 0; i < cached; ++i) {
        const std::string url = pictureBase + "/p" + std::to_string(i) + ".jpg";
        std::ofstream(cache + "/" + CacheFileName(url, kTilePictureSuffix), std::ios::binary)
            << jpegs[static_cast<size_t>(i) % jpegs.size()];
    }
    jpegs.clear();
    jpegs.shrink_to_fit();

    const std::string feed = WriteFeed(folder, deals, minimal, pictureBase);
    const std::string vendor =
        std::string(argv[0]).substr(0, std::string(argv[0]).rfind('/')) + "/zorvia-vendor";
    StandIn standIn(vendor, feed, folder, download ? port : 0, downloadBytes);
    if (standIn.url().empty()) {
        std::fprintf(stderr, "grid_bench: %s did not start\n", vendor.c_str());
        return 1;
    }
    setenv("ZORVIA_SERVICE_URL", standIn.url().c_str(), 1);
    std::printf("feed: %d %s deals, %.1f MiB; %d pictures cached\n", deals,
                minimal ? "minimal" : "numbered",
                static_cast<double>(std::filesystem::file_size(feed)) / (1024.0 * 1024.0), cached);

    ZorviaApplication app(argc, argv);
    if (parts) {
        // The start's main parts one after another, outside the window.
        std::string body;
        Clock::time_point at = Clock::now();
        {
            HttpClient client;
            body = FetchDealFeed(client, StartBudget());
        }
        const double fetchMs = MsSince(at);
        at = Clock::now();
        FeedDeals read = ReadFeedDeals(std::move(body));
        const double readMs = MsSince(at);
        at = Clock::now();
        PictureCacheLedger(cache, PictureCacheLedger::kNoCap).prune(read.imageUrls);
        const double pruneMs = MsSince(at);
        std::printf(
            "parts: feed request %.1f ms, read into %zu records %.1f ms, cache pruned %.1f "
            "ms\n",
            fetchMs, read.deals.size(), readMs, pruneMs);
        // What each deal admitted keeps for the run: its record, and its entry in the picture
        // list with the list's unused room.
        const double records = static_cast<double>(read.deals.bytesHeld());
        double urls = static_cast<double>(read.imageUrls.capacity() * sizeof(std::string));
        for (const std::string& url : read.imageUrls)
            urls += url.capacity() > 15 ? static_cast<double>(url.capacity() + 1) : 0.0;
        const double admitted = static_cast<double>(std::max<size_t>(1, read.deals.size()));
        std::printf(
            "kept per admitted deal: %.1f bytes (records %.1f, picture list %.1f); peak after "
            "reading %.1f MiB\n",
            (records + urls) / admitted, records / admitted, urls / admitted, PeakResidentMiB());
    }
    const double before = ResidentMiB();
    const Clock::time_point start = Clock::now();
    auto window = std::make_unique<TfrmZORMain>(StartBudget(), cache, app.end());
    const double createdMs = MsSince(start);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return 1;
    const double shownMs = MsSince(start);
    const double shownMiB = ResidentMiB();
    size_t withPicture = 0;
    for (TItemPanel* tile : window->tiles())
        withPicture += window->grid().dealsInView().second > window->grid().dealOf(tile) &&
                       tile->DealImage->hasPicture();
    std::printf(
        "window: created %.1f ms, on screen %.1f ms after creation began; %d deals in the grid, "
        "%zu tile widgets, %zu tiles in view with their picture\n",
        createdMs, shownMs, window->grid().dealCount(), window->tiles().size(), withPicture);
    std::printf(
        "resident: %.1f MiB before the window, %.1f MiB with it on screen (+%.1f), peak "
        "%.1f MiB\n",
        before, shownMiB, shownMiB - before, PeakResidentMiB());

    if (scroll && wheelSeconds > 0) {
        ScrollByWheelLines(*window, wheelSeconds);
    } else if (scroll && download) {
        ScrollDownloadingPictures(*window, cache);
    } else if (scroll && !minimal) {
        // Top to bottom a screen per step: each step binds the tiles coming into view and paints
        // the window; the pictures arrive from the decoders meanwhile.
        QScrollBar& bar = *window->ScrollBox1->verticalScrollBar();
        StepTimes steps;
        size_t missing = 0;
        for (int value = 0;; value += bar.pageStep()) {
            const Clock::time_point step = Clock::now();
            bar.setValue(std::min(value, bar.maximum()));
            window->repaint();
            steps.ms.push_back(MsSince(step));
            // Pictures that come as the reader looks: a frame's worth of waiting.
            QTest::qWait(16);
            const auto [first, last] = window->grid().dealsInView();
            for (int index = first; index < last; ++index)
                missing += !window->grid().tileOf(index)->DealImage->hasPicture();
            if (value >= bar.maximum())
                break;
        }
        std::printf(
            "scroll: %zu steps of a screen; paint per step: median %.2f ms, 99th %.2f ms, "
            "worst %.2f ms; tiles in view still without picture after 16 ms: %zu\n",
            steps.ms.size(), steps.percentile(0.5), steps.percentile(0.99), steps.percentile(1.0),
            missing);
        std::printf("resident after the scroll: %.1f MiB, peak %.1f MiB\n", ResidentMiB(),
                    PeakResidentMiB());
    }
    // As the program ends: the downloads still under way are abandoned, then the window goes.
    app.end().reach();
    window.reset();
    RemoveFolder(folder);
    RemoveFolder(home);
    return 0;
}
