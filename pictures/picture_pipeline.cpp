#include "pictures/picture_pipeline.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <system_error>

#include "deals/picture_cache_cap.h"
#include "pictures/picture_pipeline_shared.h"
#include "services/program_end.h"

namespace {

using picture_pipeline::DecodeCacheFile;
using picture_pipeline::kEventSlice;
using picture_pipeline::KeyOf;
using picture_pipeline::kWorkers;

}  // namespace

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
