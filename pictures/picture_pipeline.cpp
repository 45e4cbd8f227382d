#include "pictures/picture_pipeline.h"

#include <QFile>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <filesystem>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "deals/picture_cache.h"
#include "deals/picture_cache_cap.h"
#include "deals/picture_cache_ledger.h"
#include "deals/picture_download.h"
#include "pictures/jpeg_image.h"
#include "services/file_utils.h"
#include "services/program_end.h"

namespace {

using Clock = PicturePipeline::Clock;

// Workers: enough for the downloads to one host and a decoder beside them.
constexpr int kWorkers = PicturePipeline::kConnectionsPerHost + 1;
// Decoded pictures kept: more than the tiles near the view, about 11 MB of tile pictures.
constexpr size_t kDecodedKept = 64;
// Less time than this before the deadline, and a download is not begun.
constexpr std::chrono::milliseconds kLeastTimeForADownload{100};
// Between two looks at the pictures, a waiting thread dispatches events this often at least.
constexpr std::chrono::milliseconds kEventSlice{20};

// One picture: a cache file decoded for a box.
std::string KeyOf(const std::string& path, QSize box) {
    return path + "#" + std::to_string(box.width()) + "x" + std::to_string(box.height());
}

// The cache file `name` at path decoded for the box it goes into: only what the box shows is
// decoded, so a picture claiming a huge size costs no more. A file that does not decode is
// deleted and taken off the ledger, then the decoder's JpegError is rethrown: an existing file
// is trusted, so a bad one (an error page served with status 200, a download cut short) would
// fail at every start, and without it the next request downloads the picture again. A file that
// cannot be read (ZorviaError) is left alone.
QImage DecodeCacheFile(PictureCacheLedger& ledger, const std::string& name, const std::string& path,
                       QSize box) {
    try {
        return TJPEGImage::DecodeFile(QFile::decodeName(QByteArray::fromStdString(path)), box);
    } catch (const JpegError&) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        ledger.forget(name);
        throw;
    }
}

}  // namespace

struct PicturePipeline::Shared {
    // The outcome of a picture asked for by load(), for the caller waiting for it.
    struct Loading {
        bool done = false;
        std::optional<QImage> picture;
        std::exception_ptr error;  // the decoder's, or the file's that could not be read
    };
    struct Job {
        std::string key;
        std::string url;
        std::string suffix;
        std::string name;  // of the cache file
        std::string path;
        std::string host;
        QSize box;
        bool download = false;  // the file was missing when the job was made
        bool running = false;
        Clock::time_point notBefore{};  // a retry waits for its delay
        // Asked for by load(): its outcome goes to the caller, never to the delivery, and it is
        // not tried again.
        std::shared_ptr<Loading> loading;
    };
    struct Finished {
        std::string key;
        std::string url;
        std::string name;
        std::optional<QImage> picture;  // nothing: failed
    };
    struct Failure {
        bool lasting = false;
        int times = 0;  // in a row
        Clock::time_point at{};
    };

    explicit Shared(std::string folder, std::uint64_t capBytes)
        : ledger(std::move(folder), capBytes) {}

    PictureCacheLedger ledger;

    std::mutex lock;
    // Workers wait on `work` (a new wish, a host's connection free, time stamps due, the end);
    // those who wait for pictures or for the pruning on `progress`.
    std::condition_variable work;
    std::condition_variable progress;
    std::deque<Job> queued;  // most wanted first
    std::unordered_map<std::string, Job> running;
    std::map<std::string, int> downloadsPerHost;
    std::vector<Finished> finished;  // not handed over yet
    bool handOverPosted = false;
    std::unordered_map<std::string, Failure> failures;
    std::unordered_set<std::string> wished;  // the keys of the last wish
    RetryDelays retry;
    // The decoded pictures, most recently used first, and where each one is in that list.
    std::list<std::pair<std::string, QImage>> decoded;
    std::unordered_map<std::string, std::list<std::pair<std::string, QImage>>::iterator> decodedAt;
    std::optional<Clock::time_point> deadline;
    int perHost = kConnectionsPerHost;
    int downloadsBegun = 0;
    bool stop = false;
    bool pruned = false;    // the pruning under way is complete
    bool timesDue = false;  // the ledger has file times to write

    // A download that could not even connect before the deadline is not begun: it waits, untried,
    // for a later one.
    bool downloadsMayBegin() const {
        return !deadline || Clock::now() + kLeastTimeForADownload < *deadline;
    }

    // A failed picture may be tried again from this point.
    Clock::time_point retryAt(const Failure& failure) const {
        return failure.at + retry.after(failure.times);
    }

    // The first queued job that may run now: one whose retry delay is over, a decoding always,
    // a download while its host has a free connection and the deadline has not passed.
    bool takeNext(Job& next) {
        const Clock::time_point now = Clock::now();
        for (auto it = queued.begin(); it != queued.end(); ++it) {
            // A job of the same picture under way comes first (a details window's and a wish
            // may ask for one file).
            if (it->notBefore > now || running.count(it->key) != 0)
                continue;
            // The details window's picture goes before the grid's, on a connection of its own
            // as it always had.
            if (it->download && !it->loading &&
                (!downloadsMayBegin() || downloadsPerHost[it->host] >= perHost))
                continue;
            next = std::move(*it);
            queued.erase(it);
            next.running = true;
            if (next.download)
                ++downloadsPerHost[next.host];
            running.emplace(next.key, next);
            return true;
        }
        return false;
    }

    void keep(const std::string& key, const QImage& picture) {
        if (auto at = decodedAt.find(key); at != decodedAt.end()) {
            decoded.erase(at->second);
            decodedAt.erase(at);
        }
        decoded.emplace_front(key, picture);
        decodedAt[key] = decoded.begin();
        while (decoded.size() > kDecodedKept) {
            decodedAt.erase(decoded.back().first);
            decoded.pop_back();
        }
    }

    // With the outcome of a job that gave no picture: a failure that may pass puts the job back
    // in the queue, behind its retry delay, while it is still wished.
    void failed(Job job, DownloadFailure why) {
        Failure& failure = failures[job.key];
        failure.lasting = why == DownloadFailure::Lasting;
        ++failure.times;
        failure.at = Clock::now();
        if (failure.lasting || stop || wished.count(job.key) == 0)
            return;
        job.running = false;
        job.download = true;  // whatever was in the cache did not serve
        if (job.host.empty())
            job.host = PictureHost(job.url + job.suffix);
        job.notBefore = retryAt(failure);
        queued.push_back(std::move(job));
    }
};

std::chrono::milliseconds PicturePipeline::RetryDelays::after(int failures) const {
    std::chrono::milliseconds delay = first;
    for (int time = 1; time < failures && delay < most; ++time)
        delay *= 2;
    return std::min(delay, most);
}

int PicturePipeline::ConnectionsPerHost() {
    const char* text = std::getenv("ZORVIA_PICTURE_CONNECTIONS");
    if (text == nullptr || text[0] < '1' || text[0] > '0' + kConnectionsPerHost || text[1] != '\0')
        return kConnectionsPerHost;
    return text[0] - '0';
}

// One piece of work for a worker (or, without workers, for the owner's thread).
struct PicturePipeline::Chore {
    enum class Kind { None, Times, Job } kind = Kind::None;
    Shared::Job job;

    // The next piece of work, with the lock held: the file times first (they are quickly
    // written), then a picture.
    static Chore Take(Shared& shared) {
        Chore chore;
        if (shared.timesDue) {
            chore.kind = Kind::Times;
            shared.timesDue = false;
        } else if (!shared.stop && shared.takeNext(chore.job)) {
            chore.kind = Kind::Job;
        }
        return chore;
    }
};

PicturePipeline::PicturePipeline(const std::string& cacheFolder, const ProgramEnd* end,
                                 QObject* parent)
    : PicturePipeline(cacheFolder, PictureCacheCap(cacheFolder), end, parent) {}

PicturePipeline::PicturePipeline(std::string cacheFolder, std::uint64_t cacheCapBytes,
                                 const ProgramEnd* end, QObject* parent)
    : QObject(parent),
      m_folder(std::move(cacheFolder)),
      m_end(end),
      m_shared(std::make_shared<Shared>(m_folder, cacheCapBytes)),
      m_mostWorkers(kWorkers) {
    m_shared->perHost = ConnectionsPerHost();
}

PicturePipeline::~PicturePipeline() {
    {
        const std::lock_guard<std::mutex> hold(m_shared->lock);
        m_shared->stop = true;
        m_shared->queued.clear();
    }
    m_shared->work.notify_all();
    // The workers write the times due before they end; a pruning completes.
    for (std::thread& worker : m_workers)
        worker.join();
    if (m_pruner.joinable())
        m_pruner.join();
    if (workingHere())
        m_shared->ledger.writeTimes();
}

void PicturePipeline::startWorkers() {
    if (m_workersStarted)
        return;
    m_workersStarted = true;
    for (int i = 0; i < m_mostWorkers; ++i) {
        try {
            m_workers.emplace_back([this] {
                PictureDownloader downloader(m_end);
                work(downloader);
            });
        } catch (const std::system_error&) {
            break;  // fewer workers share the queue; with none, the work is done here
        }
    }
}

void PicturePipeline::work(PictureDownloader& downloader) {
    Shared& shared = *m_shared;
    for (;;) {
        Chore chore;
        {
            std::unique_lock<std::mutex> hold(shared.lock);
            // Sliced, so that downloads held back by the deadline or by a retry delay are
            // looked at again when their time comes.
            shared.work.wait_for(hold, std::chrono::milliseconds(250), [&] {
                chore = Chore::Take(shared);
                return chore.kind != Chore::Kind::None || shared.stop;
            });
            if (chore.kind == Chore::Kind::None) {
                if (shared.stop)
                    return;
                continue;
            }
        }
        if (run(chore, downloader))
            QMetaObject::invokeMethod(
                this, [this] { handOver(); }, Qt::QueuedConnection);
    }
}

bool PicturePipeline::run(Chore& chore, PictureDownloader& downloader) {
    Shared& shared = *m_shared;
    if (chore.kind == Chore::Kind::Times) {
        shared.ledger.writeTimes();
        return false;
    }
    Shared::Job& job = chore.job;
    std::optional<QImage> picture;
    DownloadFailure why = DownloadFailure::None;
    std::exception_ptr error;  // the decoder's, or the file's that could not be read
    bool lost = false;         // the ledger had the file, the folder no longer does
    {
        // Neither the download nor the file being read is evicted meanwhile. The hold ends
        // before the job is reported done: once nothing is running, nothing is held, and the
        // cap holds again.
        const PictureCacheLedger::Hold held(&shared.ledger, job.name);
        std::optional<std::string> path = job.path;
        // A file that came into the folder without the ledger (copied in, or left by a download
        // the ledger did not see) serves without a download. The details window's picture is
        // looked for in the folder itself, as it always was.
        if (job.download && (job.loading || !shared.ledger.learn(job.name))) {
            PictureFetch how;
            how.ledger = &shared.ledger;
            {
                const std::lock_guard<std::mutex> hold(shared.lock);
                how.deadline = shared.deadline;
                if (!job.loading && !shared.downloadsMayBegin()) {
                    // Too late now: it waits for a later deadline, untried.
                    --shared.downloadsPerHost[job.host];
                    shared.running.erase(job.key);
                    job.running = false;
                    shared.queued.push_front(std::move(job));
                    return false;
                }
                if (!job.loading)
                    ++shared.downloadsBegun;
            }
            path = downloader.fetch(job.url, job.suffix, job.path, how, &why);
        }
        if (path) {
            try {
                picture = DecodeCacheFile(shared.ledger, job.name, *path, job.box);
            } catch (const JpegError&) {
                // Deleted, since it does not decode; the placeholder stays.
                why = DownloadFailure::Lasting;
                error = std::current_exception();
            } catch (...) {
                // Gone or unreadable since: it may come back with a download.
                why = DownloadFailure::Passing;
                error = std::current_exception();
                lost = !job.download && !IsFile(*path);
                if (lost)
                    shared.ledger.forget(job.name);
            }
        }
    }
    const bool freedAConnection = job.download;
    bool post = false;
    {
        const std::lock_guard<std::mutex> hold(shared.lock);
        if (job.download)
            --shared.downloadsPerHost[job.host];
        shared.running.erase(job.key);
        if (job.loading) {
            // The details window's: the caller shows it, or reports the error.
            if (picture)
                shared.keep(job.key, *picture);
            job.loading->picture = std::move(picture);
            job.loading->error = error;
            job.loading->done = true;
        } else if (lost && !shared.stop && shared.wished.count(job.key) != 0) {
            // Deleted from under the program: downloaded again at once, as a missing file is.
            job.running = false;
            job.download = true;
            job.host = PictureHost(job.url + job.suffix);
            shared.queued.push_front(std::move(job));
        } else {
            shared.finished.push_back({job.key, job.url, job.name, picture});
            if (picture) {
                shared.keep(job.key, *picture);
                shared.failures.erase(job.key);
            } else {
                shared.failed(std::move(job), why);
            }
            post = !shared.handOverPosted;
            shared.handOverPosted = true;
        }
    }
    shared.progress.notify_all();
    // A connection to the host came free: a download held back by the limit may begin.
    if (freedAConnection || lost)
        shared.work.notify_one();
    return post;
}

void PicturePipeline::workHereLater(std::chrono::milliseconds delay) {
    if (m_workHerePosted)
        return;
    m_workHerePosted = true;
    QTimer::singleShot(delay, this, [this] {
        m_workHerePosted = false;
        workHere();
    });
}

void PicturePipeline::workHere() {
    // A download here dispatches events while it waits, which may bring another wish: that one
    // only adds to the queue that this loop works through.
    if (m_workingHere)
        return;
    if (!m_hereDownloader)
        m_hereDownloader = std::make_unique<PictureDownloader>(m_end);
    Chore chore;
    bool more = false;
    {
        const std::lock_guard<std::mutex> hold(m_shared->lock);
        chore = Chore::Take(*m_shared);
        more = !m_shared->queued.empty();
    }
    if (chore.kind == Chore::Kind::None) {
        // Only pictures behind a retry delay or a deadline: looked at again a little later.
        if (more)
            workHereLater(std::chrono::milliseconds(250));
        return;
    }
    m_workingHere = true;
    const bool finished = run(chore, *m_hereDownloader);
    m_workingHere = false;
    if (finished)
        handOver();
    workHereLater();
}

int PicturePipeline::wakeWorkers(int jobs) {
    const int wake = std::min(jobs, static_cast<int>(m_workers.size()));
    for (int i = 0; i < wake; ++i)
        m_shared->work.notify_one();
    return std::max(wake, 0);
}

void PicturePipeline::timesDue() {
    {
        const std::lock_guard<std::mutex> hold(m_shared->lock);
        m_shared->timesDue = true;
    }
    startWorkers();
    if (workingHere())
        workHereLater();
    else
        wakeWorkers(1);
}

void PicturePipeline::handOver() {
    std::vector<Shared::Finished> finished;
    {
        const std::lock_guard<std::mutex> hold(m_shared->lock);
        finished.swap(m_shared->finished);
        m_shared->handOverPosted = false;
    }
    bool due = false;
    for (const Shared::Finished& picture : finished) {
        if (!picture.picture)
            continue;
        due = m_shared->ledger.used(picture.name) || due;
        if (m_delivery)
            m_delivery(picture.url, *picture.picture);
    }
    if (due)
        timesDue();
}

std::string PicturePipeline::nameOf(const std::string& url, std::string_view suffix) {
    // Enough for the rows a long scroll passes; forgetting them all now and then costs one MD5
    // per picture near the view.
    constexpr std::size_t kDigestsKept = 4096;
    auto known = m_digests.find(url);
    if (known == m_digests.end()) {
        if (m_digests.size() >= kDigestsKept)
            m_digests.clear();
        known = m_digests.emplace(url, CacheFileName(url, "")).first;
    }
    return known->second + std::string(suffix);
}

void PicturePipeline::want(const std::vector<std::string>& urls, std::string_view suffix,
                           QSize box) {
    // The rows near the view change only every few dozen wheel lines.
    if (m_lastWish && m_lastWish->box == box && m_lastWish->suffix == suffix &&
        m_lastWish->urls == urls)
        return;
    m_lastWish = Wish{urls, std::string(suffix), box};

    // The names before the lock is taken: the workers wait for it.
    std::vector<std::string> names;
    names.reserve(urls.size());
    for (const std::string& url : urls)
        names.push_back(nameOf(url, suffix));
    const std::string folder = m_folder + "/";
    std::deque<Shared::Job> wanted;
    std::unordered_set<std::string> wished;
    int fresh = 0;  // pictures queued that were not queued before
    bool anyQueued = false;
    {
        const std::lock_guard<std::mutex> hold(m_shared->lock);
        std::unordered_map<std::string, Shared::Job> before;
        for (Shared::Job& job : m_shared->queued)
            before.emplace(job.key, std::move(job));
        for (std::size_t at = 0; at < urls.size(); ++at) {
            const std::string& url = urls[at];
            Shared::Job job;
            job.name = names[at];
            job.path = folder + job.name;
            job.key = KeyOf(job.path, box);
            if (!wished.insert(job.key).second)
                continue;
            if (m_shared->running.count(job.key) != 0 || m_shared->decodedAt.count(job.key) != 0)
                continue;
            const auto failure = m_shared->failures.find(job.key);
            if (failure != m_shared->failures.end() && failure->second.lasting)
                continue;
            if (auto earlier = before.find(job.key); earlier != before.end()) {
                wanted.push_back(std::move(earlier->second));
                before.erase(earlier);
                continue;
            }
            job.url = url;
            job.suffix = std::string(suffix);
            job.box = box;
            // From the ledger, not the disk: this runs as the grid scrolls.
            job.download = !m_shared->ledger.holds(job.name);
            if (job.download)
                job.host = PictureHost(url + job.suffix);
            if (failure != m_shared->failures.end())
                job.notBefore = m_shared->retryAt(failure->second);
            wanted.push_back(std::move(job));
            ++fresh;
        }
        // What load() waits for stays, whatever the grid wishes.
        for (auto& [key, job] : before)
            if (job.loading)
                wanted.push_front(std::move(job));
        m_shared->queued = std::move(wanted);
        m_shared->wished = std::move(wished);
        // Read under the lock: running workers take from the queue meanwhile.
        anyQueued = !m_shared->queued.empty();
    }
    m_shared->ledger.keepNearView(names);
    if (anyQueued)
        startWorkers();
    if (workingHere())
        workHereLater();
    else
        m_wishWakeUps += wakeWorkers(fresh);
}

void PicturePipeline::setRetryDelays(RetryDelays delays) {
    {
        const std::lock_guard<std::mutex> hold(m_shared->lock);
        m_shared->retry = delays;
        for (Shared::Job& job : m_shared->queued) {
            if (const auto failure = m_shared->failures.find(job.key);
                failure != m_shared->failures.end())
                job.notBefore = m_shared->retryAt(failure->second);
        }
    }
    m_shared->work.notify_all();
}

void PicturePipeline::setDeadline(std::optional<Clock::time_point> deadline) {
    {
        const std::lock_guard<std::mutex> hold(m_shared->lock);
        m_shared->deadline = deadline;
    }
    m_shared->work.notify_all();
}

std::optional<QImage> PicturePipeline::decoded(const std::string& url, std::string_view suffix,
                                               QSize box) {
    const std::string name = nameOf(url, suffix);
    const std::string key = KeyOf(m_folder + "/" + name, box);
    std::optional<QImage> picture;
    {
        const std::lock_guard<std::mutex> hold(m_shared->lock);
        const auto at = m_shared->decodedAt.find(key);
        if (at == m_shared->decodedAt.end())
            return std::nullopt;
        m_shared->decoded.splice(m_shared->decoded.begin(), m_shared->decoded, at->second);
        picture = at->second->second;
    }
    if (m_shared->ledger.used(name))
        timesDue();
    return picture;
}

bool PicturePipeline::waitForWanted(Clock::time_point deadline) {
    for (;;) {
        // Without workers the pictures are fetched and decoded here, one at a time, unless this
        // wait is itself within such a piece of work.
        bool worked = false;
        if (workingHere() && !m_workingHere) {
            Chore chore;
            {
                const std::lock_guard<std::mutex> hold(m_shared->lock);
                chore = Chore::Take(*m_shared);
            }
            if (chore.kind != Chore::Kind::None) {
                if (!m_hereDownloader)
                    m_hereDownloader = std::make_unique<PictureDownloader>(m_end);
                m_workingHere = true;
                run(chore, *m_hereDownloader);
                m_workingHere = false;
                worked = true;
            }
        }
        bool done = false;
        {
            std::unique_lock<std::mutex> hold(m_shared->lock);
            const auto left = [&] {
                // Downloads that may no longer begin are not waited for, nor are failed
                // pictures whose retry delay is not over.
                const bool mayBegin = m_shared->downloadsMayBegin();
                const Clock::time_point now = Clock::now();
                return !m_shared->running.empty() ||
                       std::any_of(m_shared->queued.begin(), m_shared->queued.end(),
                                   [&](const Shared::Job& job) {
                                       return job.notBefore <= now && (!job.download || mayBegin);
                                   });
            };
            if (!worked && left() && Clock::now() < deadline)
                m_shared->progress.wait_for(
                    hold, std::min<Clock::duration>(kEventSlice, deadline - Clock::now()));
            done = !left();
        }
        handOver();
        if (done)
            return true;
        if (Clock::now() >= deadline || Reached(m_end))
            return false;
        KeepResponsive();
    }
}

void PicturePipeline::fetchBefore(const std::vector<std::string>& urls, std::string_view suffix,
                                  QSize box, Clock::time_point deadline) {
    m_fetchBeforeDeadline = deadline;
    setDeadline(deadline);
    want(urls, suffix, box);
}

bool PicturePipeline::waitForFetchBefore() {
    const bool done = waitForWanted(m_fetchBeforeDeadline);
    setDeadline(std::nullopt);
    return done;
}

std::optional<QImage> PicturePipeline::load(const std::string& url, std::string_view suffix,
                                            QSize box) {
    if (std::optional<QImage> kept = decoded(url, suffix, box))
        return kept;
    startWorkers();
    if (workingHere())
        return loadHere(url, suffix, box);
    Shared::Job job;
    job.url = url;
    job.suffix = std::string(suffix);
    job.name = nameOf(url, suffix);
    job.path = m_folder + "/" + job.name;
    job.key = KeyOf(job.path, box);
    job.box = box;
    job.download = true;  // FetchPictureInto takes the file that is there
    job.host = PictureHost(url + job.suffix);
    job.loading = std::make_shared<Shared::Loading>();
    const std::shared_ptr<Shared::Loading> loading = job.loading;
    const std::string name = job.name;
    {
        const std::lock_guard<std::mutex> hold(m_shared->lock);
        // The same picture on its way already (a click while its window waits for it): nothing,
        // as a second download into one file would be.
        if (m_shared->running.count(job.key) != 0 ||
            std::any_of(
                m_shared->queued.begin(), m_shared->queued.end(),
                [&](const Shared::Job& queued) { return queued.loading && queued.key == job.key; }))
            return std::nullopt;
        m_shared->queued.push_front(std::move(job));
    }
    m_shared->work.notify_one();
    // A worker fetches and decodes it, and the eviction its file may bring is done there too;
    // meanwhile events are dispatched here as during any download.
    for (;;) {
        bool done = false;
        {
            std::unique_lock<std::mutex> hold(m_shared->lock);
            done = m_shared->progress.wait_for(hold, kEventSlice, [&] { return loading->done; });
        }
        // The program ended meanwhile (the window was closed from an event dispatched here):
        // nothing is shown, and the download under way ends at its next wait.
        if (Reached(m_end))
            return std::nullopt;
        if (done)
            break;
        KeepResponsive();
    }
    if (loading->error)
        std::rethrow_exception(loading->error);
    if (loading->picture && m_shared->ledger.used(name))
        timesDue();
    return loading->picture;
}

std::optional<QImage> PicturePipeline::loadHere(const std::string& url, std::string_view suffix,
                                                QSize box) {
    const std::string name = nameOf(url, suffix);
    const std::string path = m_folder + "/" + name;
    PictureFetch how;
    how.ledger = &m_shared->ledger;
    how.end = m_end;
    {
        const std::lock_guard<std::mutex> hold(m_shared->lock);
        how.deadline = m_shared->deadline;
    }
    const PictureCacheLedger::Hold held(&m_shared->ledger, name);
    if (!FetchPictureInto(url, suffix, path, how))
        return std::nullopt;
    QImage picture = DecodeCacheFile(m_shared->ledger, name, path, box);
    {
        const std::lock_guard<std::mutex> hold(m_shared->lock);
        m_shared->keep(KeyOf(path, box), picture);
    }
    if (m_shared->ledger.used(name))
        timesDue();
    return picture;
}

int PicturePipeline::downloadsBegun() const {
    const std::lock_guard<std::mutex> hold(m_shared->lock);
    return m_shared->downloadsBegun;
}

int PicturePipeline::wishWakeUps() const {
    return m_wishWakeUps;
}

void PicturePipeline::pruneCache(const std::vector<std::string>& imageUrls) {
    // A thread of its own, not a worker: the workers may all be busy with downloads that take
    // their time, and the start waits for the pruning.
    if (m_pruner.joinable())
        m_pruner.join();  // one that the program's end left to complete
    {
        const std::lock_guard<std::mutex> hold(m_shared->lock);
        m_shared->pruned = false;
    }
    try {
        m_pruner = std::thread([shared = m_shared, imageUrls] {
            shared->ledger.prune(imageUrls);
            {
                const std::lock_guard<std::mutex> hold(shared->lock);
                shared->pruned = true;
            }
            shared->progress.notify_all();
        });
    } catch (const std::system_error&) {
        m_shared->ledger.prune(imageUrls);  // no thread to be had: here and now
        return;
    }
    for (;;) {
        {
            std::unique_lock<std::mutex> hold(m_shared->lock);
            if (m_shared->progress.wait_for(hold, kEventSlice, [&] { return m_shared->pruned; }))
                break;
        }
        // At the end it completes before the pipeline is gone (see the destructor).
        if (Reached(m_end))
            return;
        KeepResponsive();
    }
    m_pruner.join();
}

const PictureCacheLedger& PicturePipeline::cache() const {
    return m_shared->ledger;
}
