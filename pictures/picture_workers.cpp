// The pipeline's workers: the threads it starts, the work they take, and the same work done on
// the owner's thread where no thread could be made.
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <system_error>

#include "pictures/jpeg_image.h"
#include "pictures/picture_pipeline_shared.h"
#include "services/file_utils.h"

namespace {

using picture_pipeline::DecodeCacheFile;

}  // namespace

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
