#pragma once
// Deal pictures from URL to decoded image. The owner says which pictures it wants, most wanted
// first; the pipeline looks in the picture cache, downloads what is missing (a few at a time per
// host, never two downloads into one file), decodes on worker threads of its own for the box the
// picture goes into, keeps a bounded set of decoded pictures, and hands each one over on the
// owner's thread. Nothing here is global: the owner makes one, and its destruction stops the
// workers and joins them.

#include <QImage>
#include <QObject>
#include <QSize>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "pictures/cached_picture.h"

class PicturePipeline : public QObject {
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;

    // Downloads at the same time to one host, as browsers allow.
    static constexpr int kConnectionsPerHost = 6;
    // kConnectionsPerHost, or the environment variable ZORVIA_PICTURE_CONNECTIONS (1 to 6) when
    // set, which the latency benchmark uses to compare the start with one download at a time.
    static int ConnectionsPerHost();

    // Pictures are cached in and decoded from cacheFolder. Workers start with the first wish.
    explicit PicturePipeline(std::string cacheFolder, QObject* parent = nullptr);
    // Nothing new begins; downloads under way end at their next wait once the program is closing
    // (AntiFreeze::Quitting) or by their own limits; every worker is joined.
    ~PicturePipeline() override;
    PicturePipeline(const PicturePipeline&) = delete;
    PicturePipeline& operator=(const PicturePipeline&) = delete;

    // Where pictures go: called on the pipeline's thread with the URL each was asked for.
    using Delivery = std::function<void(const std::string& url, const QImage& picture)>;
    void setDelivery(Delivery delivery) { m_delivery = std::move(delivery); }

    // The pictures wanted now (URL + suffix, decoded for box), most wanted first. Wishes of
    // before that have not begun are dropped unless wished again; what is under way goes on.
    // A picture decoded already is not handed over again (see decoded()), and one whose
    // download or decoding failed is not tried again by this pipeline.
    void want(const std::vector<std::string>& urls, std::string_view suffix, QSize box);
    // Downloads end by this point, and none begins too close to it to connect; nullopt: only
    // their own limits. A wish whose download could not begin in time waits, untried, for a
    // later deadline.
    void setDeadline(std::optional<Clock::time_point> deadline);

    // The picture from the set of decoded ones, if it is there.
    std::optional<QImage> decoded(const std::string& url, std::string_view suffix, QSize box);

    // Waits until every picture wanted has been handed over or has failed, until the deadline,
    // or until the program is closing; pictures are handed over meanwhile. Returns true when
    // nothing wanted is left.
    bool waitForWanted(Clock::time_point deadline);

    // The picture here and now, on the calling thread: the cached file decoded, or downloaded
    // first (blocking; AntiFreeze keeps events flowing). Nothing when the download fails or, with
    // KeepPlaceholder, the file does not decode; with Report the decoder's error is thrown. The
    // file that does not decode is deleted either way.
    std::optional<QImage> load(const std::string& url, std::string_view suffix, QSize box,
                               BadCachedPicture onBadPicture);

    // How many downloads this pipeline has begun, for tests and benchmarks.
    int downloadsBegun() const;

private:
    struct Shared;

    void startWorkers();
    void handOver();  // on the pipeline's thread: every finished picture to the delivery

    std::string m_folder;
    std::shared_ptr<Shared> m_shared;
    std::vector<std::thread> m_workers;
    Delivery m_delivery;
};
