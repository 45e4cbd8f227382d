#pragma once
// Deal pictures from URL to decoded image. The owner says which pictures it wants, most wanted
// first; the pipeline looks in the picture cache, downloads what is missing (a few at a time per
// host, never two downloads into one file), decodes on worker threads of its own for the box the
// picture goes into, keeps a bounded set of decoded pictures, and hands each one over on the
// owner's thread. It keeps the cache under its cap (see PictureCacheLedger): the pictures wanted
// stay, the least recently shown go first. A download that failed for a reason that may pass is
// tried again while the picture is still wanted, ever less often. Nothing here is global: the
// owner makes one, and its destruction stops the workers and joins them.
//
// The owner's thread paints, so the pipeline never has it wait on the disk for a wish, a
// picture handed over or one shown: whether a picture is cached comes from the ledger in memory,
// and the files' time stamps, the evictions and the pruning are done by the workers. Where no
// worker thread can be made, the work is done on the owner's thread instead, from its event
// loop, one piece at a time.

#include <QImage>
#include <QObject>
#include <QSize>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

class PictureCacheLedger;
class PictureDownloader;
class ProgramEnd;

class PicturePipeline : public QObject {
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;

    // Downloads at the same time to one host, as browsers allow.
    static constexpr int kConnectionsPerHost = 6;
    // kConnectionsPerHost, or the environment variable ZORVIA_PICTURE_CONNECTIONS (1 to 6) when
    // set, which the latency benchmark uses to compare the start with one download at a time.
    static int ConnectionsPerHost();

    // How long a picture whose download failed for a reason that may pass waits before it is
    // tried again: `first` after its first failure, twice as long after each further one, and
    // never longer than `most`.
    struct RetryDelays {
        std::chrono::milliseconds first{5000};
        std::chrono::milliseconds most{std::chrono::minutes(5)};

        // The wait after the given number of failures in a row (1 or more).
        std::chrono::milliseconds after(int failures) const;
    };

    // Pictures are cached in and decoded from cacheFolder, whose pictures take at most
    // PictureCacheCap(cacheFolder) bytes. The folder is listed once, now (see
    // PictureCacheLedger). Workers start with the first wish. `end` (if any) is the program's:
    // once it is reached, downloads under way end at their next wait and waits for pictures
    // return; it outlives the pipeline.
    explicit PicturePipeline(const std::string& cacheFolder, const ProgramEnd* end = nullptr,
                             QObject* parent = nullptr);
    // The same with a cap of cacheCapBytes.
    PicturePipeline(std::string cacheFolder, std::uint64_t cacheCapBytes, const ProgramEnd* end,
                    QObject* parent);
    // Nothing new begins; downloads under way end at their next wait once the program's end is
    // reached, or by their own limits; every worker is joined.
    ~PicturePipeline() override;
    PicturePipeline(const PicturePipeline&) = delete;
    PicturePipeline& operator=(const PicturePipeline&) = delete;

    // Where pictures go: called on the pipeline's thread with the URL each was asked for.
    using Delivery = std::function<void(const std::string& url, const QImage& picture)>;
    void setDelivery(Delivery delivery) { m_delivery = std::move(delivery); }

    // The pictures wanted now (URL + suffix, decoded for box), most wanted first: those in or
    // near the view, whose files are never evicted. Wishes of before that have not begun are
    // dropped unless wished again; what is under way goes on. A picture decoded already is not
    // handed over again (see decoded()). One whose download failed for a reason that may pass
    // is tried again once its retry delay is over, for as long as it is wished; one that failed
    // for good (or did not decode) is not tried again by this pipeline. A wish the same as the
    // last one changes nothing and costs next to nothing; a worker is woken only for a picture
    // that was not wished before.
    void want(const std::vector<std::string>& urls, std::string_view suffix, QSize box);
    // Applies to the failures of before as well as to later ones.
    void setRetryDelays(RetryDelays delays);
    // Downloads end by this point, and none begins too close to it to connect; nullopt: only
    // their own limits. A wish whose download could not begin in time waits, untried, for a
    // later deadline.
    void setDeadline(std::optional<Clock::time_point> deadline);

    // The picture from the set of decoded ones, if it is there.
    std::optional<QImage> decoded(const std::string& url, std::string_view suffix, QSize box);

    // Waits until every picture wanted has been handed over or has failed, until the deadline,
    // or until the program's end is reached; pictures are handed over meanwhile. Returns true when
    // nothing wanted is left.
    bool waitForWanted(Clock::time_point deadline);
    // The first screen before the window shows: the pictures wanted (see want) fetched by the
    // deadline. Downloads under way end by it and none begins too close to it. Returns at once,
    // so that the caller can build what the pictures go into meanwhile, and then waits for them
    // with waitForFetchBefore.
    void fetchBefore(const std::vector<std::string>& urls, std::string_view suffix, QSize box,
                     Clock::time_point deadline);
    // Waits for what fetchBefore asked (see waitForWanted) until its deadline; afterwards
    // downloads keep only their own limits, and what is still wanted goes on in the background.
    // Returns true when nothing wanted was left.
    bool waitForFetchBefore();

    // The picture here and now, for the calling thread (the details window's): the decoded one
    // kept, else the cached file decoded, or downloaded first, by a worker before the pictures
    // the grid wishes, while the caller waits dispatching events (as AntiFreeze does). Nothing
    // when the download fails, a download of the same file is under way, or the program's end
    // is reached meanwhile. A file that does not decode is deleted and the decoder's JpegError
    // thrown; one that cannot be read throws its ZorviaError and stays.
    std::optional<QImage> load(const std::string& url, std::string_view suffix, QSize box);

    // How many downloads this pipeline has begun, for tests and benchmarks.
    int downloadsBegun() const;
    // How many times a wish woke a worker, for tests and benchmarks.
    int wishWakeUps() const;

    // At most this many worker threads (before the first wish; the default is what the
    // downloads to one host and a decoder beside them take). 0 does all the work on the owner's
    // thread, as when no thread can be made.
    void limitWorkers(int most) { m_mostWorkers = most; }

    // The start's pruning of the cache against the deals listed, on a listing of the folder made
    // now: every ".jpg" below the folder whose bare name is neither the 250 nor the 310 name of a
    // listed URL goes, but never a download under way; other extensions and folders stay (see
    // PictureCacheLedger::prune). Then the cap applies. Done on a thread of its own while the
    // calling thread dispatches its events; it has deleted what it deletes when this returns,
    // unless the program's end came first (then it completes before the pipeline is gone).
    void pruneCache(const std::vector<std::string>& imageUrls);
    // The sizes and uses of the cached pictures.
    const PictureCacheLedger& cache() const;

private:
    struct Shared;
    struct Chore;
    struct Wish {
        std::vector<std::string> urls;
        std::string suffix;
        QSize box;
    };

    void startWorkers();
    void work(PictureDownloader& downloader);  // a worker's loop
    // Does one piece of work on the calling thread; true when a finished picture waits for
    // handOver.
    bool run(Chore& chore, PictureDownloader& downloader);
    bool workingHere() const { return m_workersStarted && m_workers.empty(); }
    // Without workers: the next piece of work from the event loop, while there is any.
    void workHereLater(std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    void workHere();
    // load() on the calling thread, without workers.
    std::optional<QImage> loadHere(const std::string& url, std::string_view suffix, QSize box);
    int wakeWorkers(int jobs);  // as many as there are jobs, at most all; returns how many
    void timesDue();            // a picture's file time is to be written
    void handOver();            // on the pipeline's thread: every finished picture to the delivery
    // The picture's cache file name, its digest worked out once per URL.
    std::string nameOf(const std::string& url, std::string_view suffix);

    std::string m_folder;
    const ProgramEnd* m_end = nullptr;
    std::shared_ptr<Shared> m_shared;
    int m_mostWorkers;
    bool m_workersStarted = false;
    std::vector<std::thread> m_workers;
    std::thread m_pruner;
    std::unique_ptr<PictureDownloader> m_hereDownloader;  // without workers
    bool m_workingHere = false;
    bool m_workHerePosted = false;
    Delivery m_delivery;
    Clock::time_point m_fetchBeforeDeadline;
    std::optional<Wish> m_lastWish;
    int m_wishWakeUps = 0;
    std::unordered_map<std::string, std::string> m_digests;  // URL -> MD5 name
};
