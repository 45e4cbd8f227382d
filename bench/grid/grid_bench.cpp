// What the main window costs for a feed of a given size, with the pictures it shows already in
// the cache: the time from creation to the window on screen, the resident memory it holds, and
// the time each step of a scroll through the whole grid (a screen per step) takes to paint.
//
//   grid_bench DEALS [--minimal] [--no-scroll] [--parts]
//
// DEALS deals are served by the stand-in vendor service (zorvia-vendor beside this program,
// from a feed file), so that the feed's bytes are not counted in this process. --minimal makes
// the smallest deals a tile takes (no picture, one-letter texts): the hostile huge feed.
// --no-scroll leaves out the scroll; --parts first times the feed request, reading the feed into
// records and pruning the cache one after another, outside the window. Run it from a Release build,
// on Qt's offscreen platform.
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QProcess>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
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
#include "deals/vendor_service.h"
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
    StandIn(const std::string& program, const std::string& feed, const std::string& folder) {
        const std::string portFile = folder + "/port";
        m_pid = fork();
        if (m_pid == 0) {
            const std::string log = folder + "/vendor.log";
            execl(program.c_str(), program.c_str(), "--port", "0", "--port-file", portFile.c_str(),
                  "--feed", feed.c_str(), "--log", log.c_str(), static_cast<char*>(nullptr));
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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: grid_bench DEALS [--minimal] [--no-scroll] [--parts]\n");
        return 2;
    }
    const int deals = std::atoi(argv[1]);
    bool minimal = false, scroll = true, parts = false;
    for (int i = 2; i < argc; ++i) {
        parts = parts || std::strcmp(argv[i], "--parts") == 0;
        minimal = minimal || std::strcmp(argv[i], "--minimal") == 0;
        scroll = scroll && std::strcmp(argv[i], "--no-scroll") != 0;
    }
    const std::string home = UsePrivateHome("zorvia-bench-home-");
    const std::string folder = MakeTempFolder("zorvia-bench-grid-");
    const std::string cache = folder + "/image";
    const std::string pictureBase = "http://127.0.0.1:1/pic";  // never reached: all cached

    // Every deal's picture in the cache (a few different pictures, one file per deal), so that
    // the pictures cost decoding and no download.
    SetImageCacheDirForTesting(cache);
    std::filesystem::create_directories(cache);
    std::vector<std::string> jpegs;
    for (int i = 0; i < 16; ++i)
        jpegs.push_back(MakeJpeg(250, 250, i));
    const int cached = minimal ? 0 : (scroll ? deals : std::min(deals, 60));
    for (int i = 0; i < cached; ++i) {
        const std::string url = pictureBase + "/p" + std::to_string(i) + ".jpg";
        std::ofstream(CacheFilePath(url, kTilePictureSuffix), std::ios::binary)
            << jpegs[static_cast<size_t>(i) % jpegs.size()];
    }
    jpegs.clear();
    jpegs.shrink_to_fit();

    const std::string feed = WriteFeed(folder, deals, minimal, pictureBase);
    const std::string vendor =
        std::string(argv[0]).substr(0, std::string(argv[0]).rfind('/')) + "/zorvia-vendor";
    StandIn standIn(vendor, feed, folder);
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
            body = FetchDealFeed(client);
        }
        const double fetchMs = MsSince(at);
        at = Clock::now();
        FeedDeals read = ReadFeedDeals(std::move(body));
        const double readMs = MsSince(at);
        at = Clock::now();
        PruneCache(read.imageUrls);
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
    auto window = std::make_unique<TfrmZORMain>();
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

    if (scroll && !minimal) {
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
    window.reset();
    SetImageCacheDirForTesting("");
    RemoveFolder(folder);
    RemoveFolder(home);
    return 0;
}
