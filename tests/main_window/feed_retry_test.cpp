// A feed that could not be had: the status bar says so, and while the window has no deals it is
// tried again until the service answers, which fills the grid and prunes the cache then.
#include <QLabel>
#include <QStatusBar>
#include <filesystem>
#include <fstream>

#include "window_fixture.h"

namespace {

using std::chrono::milliseconds;

class FeedRetry : public WindowTest {
protected:
    static QString statusText(const TfrmZORMain& w) { return w.StatusText->text(); }
    static QString notice() { return QString::fromUtf8(TfrmZORMain::kFeedRetryNotice); }
    static void quickRetries(TfrmZORMain& w) {
        w.setFeedRetryDelays({milliseconds(50), milliseconds(200)});
    }
};

TEST_F(FeedRetry, AServiceThatComesBackFillsTheGridAndThenPrunes) {
    std::ofstream(cacheDir() + "/stray_250x250.jpg") << "x";
    server().stopListening();
    TfrmZORMain& w = open(true);
    EXPECT_EQ(w.grid().dealCount(), 0);
    EXPECT_TRUE(w.feedRetryPending());
    EXPECT_TRUE(statusText(w).startsWith(notice())) << statusText(w).toStdString();
    EXPECT_GT(statusText(w).size(), notice().size()) << "the failure's own message follows";
    EXPECT_EQ(w.StatusText->accessibleName(), statusText(w));
    quickRetries(w);
    // Tries that fail prune nothing.
    QTest::qWait(300);
    EXPECT_TRUE(std::filesystem::exists(cacheDir() + "/stray_250x250.jpg"));
    EXPECT_TRUE(w.feedRetryPending());

    ASSERT_TRUE(server().resumeListening());
    serveFeed(FeedDocumentText(NumberedDeals(7)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.grid().dealCount() == 7; }, 5000));
    EXPECT_TRUE(statusText(w).isEmpty());
    EXPECT_TRUE(w.StatusText->accessibleName().isEmpty());
    EXPECT_FALSE(w.feedRetryPending());
    EXPECT_FALSE(std::filesystem::exists(cacheDir() + "/stray_250x250.jpg"));
    EXPECT_EQ(w.ImageUrlList.size(), 7u);
    // The first screen's tiles are bound as at a start, and the rows beyond it follow.
    EXPECT_GE(w.tiles().size(), 6u);
    // Done: no further request goes out.
    const int asked = server().hits(kDealFeedPath);
    QTest::qWait(300);
    EXPECT_EQ(server().hits(kDealFeedPath), asked);
}

// What may pass is tried again; what would come the same way next time is only reported.
TEST_F(FeedRetry, OnlyFailuresThatMayPassAreTriedAgain) {
    struct Case {
        const char* name;
        int status;  // 0: a 200 reply with the body
        const char* body;
        bool retried;
        const char* message;  // how what follows the notice begins, when it is known
    };
    const Case cases[] = {
        {"service unavailable", 503, "", true, "HTTP/1.1 503 "},
        {"too many requests", 429, "", true, "HTTP/1.1 429 "},
        {"request time-out", 408, "", true, "HTTP/1.1 408 "},
        {"not found", 404, "", false, "HTTP/1.1 404 "},
        {"forbidden", 403, "", false, "HTTP/1.1 403 "},
        {"an error page", 0, "<html><body>Bad gateway<br></body></html>", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CannedReply reply;
        reply.status = c.status == 0 ? 200 : c.status;
        reply.body = c.body;
        server().setReply(kDealFeedPath, reply);
        TfrmZORMain& w = open(true);
        EXPECT_EQ(w.feedRetryPending(), c.retried);
        EXPECT_TRUE(statusText(w).startsWith(notice())) << statusText(w).toStdString();
        if (c.message) {
            EXPECT_TRUE(statusText(w).startsWith(notice() + QString::fromLatin1(c.message)))
                << statusText(w).toStdString();
        }
        quickRetries(w);
        QTest::qWait(150);
        EXPECT_EQ(server().hits(kDealFeedPath) > 1, c.retried);
        endProgram();
        server().clearRequests();
    }
}

// A feed read whole that holds no deal is no failure: nothing is said, nothing tried again.
TEST_F(FeedRetry, AFeedWithoutDealsIsNoFailure) {
    serveFeed("<deals/>");
    TfrmZORMain& w = open(true);
    EXPECT_TRUE(statusText(w).isEmpty());
    EXPECT_FALSE(w.feedRetryPending());
}

// Once the program is ending nothing is said or tried.
TEST_F(FeedRetry, ClosingTheWindowEndsTheTries) {
    server().stopListening();
    TfrmZORMain& w = open(true);
    quickRetries(w);
    w.close();
    EXPECT_FALSE(w.feedRetryPending());
    QTest::qWait(150);
    EXPECT_EQ(server().hits(kDealFeedPath), 0);
}

}  // namespace
