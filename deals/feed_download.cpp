#include "deals/feed_download.h"

#include <exception>
#include <thread>

#include "deals/vendor_service.h"
#include "services/http/body_pipe.h"

FeedDeals FetchFeedDeals(HttpClient& client, const StartBudget& budget,
                         const RegionalSettings& settings) {
    BodyPipe pipe;
    FeedDeals feed;
    std::exception_ptr readFailure;
    std::thread reader([&] {
        try {
            feed = ReadFeedDeals([&pipe] { return pipe.next(); }, settings);
        } catch (...) {
            readFailure = std::current_exception();
        }
        // What still comes is dropped: the request never waits for a reader that is done.
        pipe.stopReading();
    });
    std::exception_ptr fetchFailure;
    try {
        FetchDealFeed(client, budget, pipe);
    } catch (...) {
        fetchFailure = std::current_exception();
    }
    // Whole or cut short, the body ends here; a half is read to its end and then thrown away.
    pipe.end();
    reader.join();
    if (fetchFailure)
        std::rethrow_exception(fetchFailure);
    if (readFailure)
        std::rethrow_exception(readFailure);
    return feed;
}
