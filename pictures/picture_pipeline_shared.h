#pragma once
// What the picture pipeline's owner and its workers share, and the pieces of work the workers
// take: for the pipeline's own files only (picture_pipeline.cpp, picture_workers.cpp).

#include <QImage>
#include <QSize>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "deals/picture_cache.h"
#include "deals/picture_cache_ledger.h"
#include "deals/picture_download.h"
#include "pictures/picture_pipeline.h"

namespace picture_pipeline {

using Clock = PicturePipeline::Clock;

// Workers: enough for the downloads to one host and a decoder beside them.
inline constexpr int kWorkers = PicturePipeline::kConnectionsPerHost + 1;
// Decoded pictures kept: more than the tiles near the view, about 11 MB of tile pictures.
inline constexpr size_t kDecodedKept = 64;
// Less time than this before the deadline, and a download is not begun.
inline constexpr std::chrono::milliseconds kLeastTimeForADownload{100};
// Between two looks at the pictures, a waiting thread dispatches events this often at least.
inline constexpr std::chrono::milliseconds kEventSlice{20};

// One picture: a cache file decoded for a box.
std::string KeyOf(const std::string& path, QSize box);

// The cache file `name` at path decoded for the box it goes into: only what the box shows is
// decoded, so a picture claiming a huge size costs no more. A file that does not decode is
// deleted and taken off the ledger, then the decoder's JpegError is rethrown: an existing file
// is trusted, so a bad one (an error page served with status 200, a download cut short) would
// fail at every start, and without it the next request downloads the picture again. A file that
// cannot be read (ZorviaError) is left alone.
QImage DecodeCacheFile(PictureCacheLedger& ledger, const std::string& name, const std::string& path,
                       QSize box);

}  // namespace picture_pipeline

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
        picture_pipeline::Clock::time_point notBefore{};  // a retry waits for its delay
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
        picture_pipeline::Clock::time_point at{};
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
    std::optional<picture_pipeline::Clock::time_point> deadline;
    int perHost = kConnectionsPerHost;
    int downloadsBegun = 0;
    bool stop = false;
    bool pruned = false;    // the pruning under way is complete
    bool timesDue = false;  // the ledger has file times to write

    // A download that could not even connect before the deadline is not begun: it waits, untried,
    // for a later one.
    bool downloadsMayBegin() const {
        return !deadline ||
               picture_pipeline::Clock::now() + picture_pipeline::kLeastTimeForADownload <
                   *deadline;
    }

    // A failed picture may be tried again from this point.
    picture_pipeline::Clock::time_point retryAt(const Failure& failure) const {
        return failure.at + retry.after(failure.times);
    }

    // The first queued job that may run now: one whose retry delay is over, a decoding always,
    // a download while its host has a free connection and the deadline has not passed.
    bool takeNext(Job& next) {
        const picture_pipeline::Clock::time_point now = picture_pipeline::Clock::now();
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
        while (decoded.size() > picture_pipeline::kDecodedKept) {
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
        failure.at = picture_pipeline::Clock::now();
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
