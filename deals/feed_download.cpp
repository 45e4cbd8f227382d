#include "deals/feed_download.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "deals/start_budget.h"
#include "deals/vendor_service.h"
#include "services/errors.h"
#include "services/http/anti_freeze.h"
#include "services/http/body_pipe.h"
#include "services/http/http_client.h"
#include "services/http/socket_stream.h"
#include "services/program_end.h"

namespace {

using Clock = std::chrono::steady_clock;

// The longest the calling thread waits for the reading before it looks at the deadline, the
// program's end and the pending events again.
constexpr std::chrono::milliseconds kWaitSlice{50};

// What the reading thread hands back, and the calling thread's waits for it.
class ReadingOutcome {
public:
    void finish(FeedDeals feed, std::exception_ptr failure) {
        const std::lock_guard<std::mutex> hold(m_lock);
        m_feed = std::move(feed);
        m_failure = std::move(failure);
        m_finished = true;
        m_changed.notify_all();
    }

    // Until the reading has finished, dispatching events between slices. Throws ZorviaError
    // ("Read timed out.") at the deadline and ZorviaError(kProgramClosing) once `end` is reached.
    void waitFinished(Clock::time_point deadline, const ProgramEnd* end) {
        std::unique_lock<std::mutex> hold(m_lock);
        while (!m_finished) {
            if (Reached(end))
                throw ZorviaError(kProgramClosing);
            const Clock::time_point now = Clock::now();
            if (now >= deadline)
                throw ZorviaError(kReadTimedOut);
            if (waitSlice(hold, deadline - now > kWaitSlice ? now + kWaitSlice : deadline))
                break;
            AntiFreeze::BetweenSlices(end);
            hold.lock();
        }
    }

    // Until a reading asked to stop has finished, dispatching events between slices. It gives up
    // soon; should it not, the program's end still comes, through the events served here or,
    // where those cannot end it, through the start-up's last resort.
    void waitStopped() {
        std::unique_lock<std::mutex> hold(m_lock);
        while (!m_finished) {
            if (waitSlice(hold, Clock::now() + kWaitSlice))
                break;
            AntiFreeze::DispatchPendingEvents();
            hold.lock();
        }
    }

    FeedDeals take() {
        const std::lock_guard<std::mutex> hold(m_lock);
        if (m_failure)
            std::rethrow_exception(m_failure);
        return std::move(m_feed);
    }

private:
    // True when the reading finished within the slice (the lock still held); otherwise the lock
    // is let go, so that events may be dispatched without it.
    bool waitSlice(std::unique_lock<std::mutex>& hold, Clock::time_point until) {
        if (m_changed.wait_until(hold, until, [this] { return m_finished; }))
            return true;
        hold.unlock();
        return false;
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_finished = false;
    FeedDeals m_feed;
    std::exception_ptr m_failure;
};

// The thread that reads the pipe, or none when the system could not make one.
std::optional<std::jthread> StartReading(const FeedReader& read, BodyPipe& pipe,
                                         ReadingOutcome& outcome) {
    try {
        return std::jthread([&read, &pipe, &outcome](const std::stop_token& stop) {
            FeedDeals feed;
            std::exception_ptr failure;
            try {
                feed = read([&pipe] { return pipe.next(); }, stop);
            } catch (...) {
                failure = std::current_exception();
            }
            // What still comes is dropped: the request never waits for a reader that is done.
            pipe.stopReading();
            outcome.finish(std::move(feed), failure);
        });
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

// The body fetched whole, then read on the calling thread, for want of a thread to read it as it
// comes. The reading is still on the request's clock: it is handed the body in slices, and
// before each one the calling thread's events are dispatched and the deadline and the program's
// end looked at; once either has come, the reading is asked to stop and handed no more.
FeedDeals FetchAndReadHere(HttpClient& client, const StartBudget& budget, const FeedReader& read,
                           Clock::time_point deadline) {
    constexpr std::size_t kSliceBytes = 64 * 1024;
    const std::string body = FetchDealFeed(client, budget);
    std::stop_source stop;
    const char* givenUp = nullptr;
    std::size_t at = 0;
    const FeedPieces slices = [&]() -> std::string_view {
        AntiFreeze::DispatchPendingEvents();
        if (Reached(client.end()))
            givenUp = kProgramClosing;
        else if (Clock::now() >= deadline)
            givenUp = kReadTimedOut;
        if (givenUp) {
            stop.request_stop();
            return {};
        }
        const std::string_view slice = std::string_view(body).substr(at, kSliceBytes);
        at += slice.size();
        return slice;
    };
    try {
        FeedDeals feed = read(slices, stop.get_token());
        if (givenUp)
            throw ZorviaError(givenUp);
        return feed;
    } catch (...) {
        // A body cut short by the clock reads as a broken one: the clock is what is said.
        if (givenUp)
            throw ZorviaError(givenUp);
        throw;
    }
}

}  // namespace

FeedDeals FetchFeedDeals(HttpClient& client, const StartBudget& budget,
                         const RegionalSettings& settings) {
    return FetchFeedDeals(client, budget,
                          [&settings](const FeedPieces& pieces, std::stop_token stop) {
                              return ReadFeedDeals(pieces, settings, std::move(stop));
                          });
}

FeedDeals FetchFeedDeals(HttpClient& client, const StartBudget& budget, const FeedReader& read) {
    const Clock::time_point deadline = budget.feedDeadline();
    BodyPipe pipe(client.end(), deadline);
    ReadingOutcome outcome;
    std::optional<std::jthread> reader = StartReading(read, pipe, outcome);
    if (!reader)
        return FetchAndReadHere(client, budget, read, deadline);
    std::exception_ptr failure;
    try {
        FetchDealFeed(client, budget, pipe);
    } catch (...) {
        failure = std::current_exception();
    }
    // Whole or cut short, the body ends here.
    pipe.end();
    if (!failure) {
        try {
            outcome.waitFinished(deadline, client.end());
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure) {
        // Nothing of the feed is kept: what the reading still does is wasted.
        reader->request_stop();
        outcome.waitStopped();
        reader->join();
        std::rethrow_exception(failure);
    }
    reader->join();
    return outcome.take();
}
