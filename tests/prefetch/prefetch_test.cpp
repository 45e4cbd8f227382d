// The deal pictures' pipeline and the grid it feeds: whatever order the answers come in and
// however they fail, each tile shows its own picture or its placeholder, every file is
// downloaded once and whole, the first screen comes before the window and the rest as the view
// comes near it, and nothing outlives the pipeline.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>

#include "app/application.h"
#include "deals/picture_cache_ledger.h"
#include "deals/start_budget.h"
#include "pictures/jpeg_image.h"
#include "pictures/picture_pipeline.h"
#include "services/http/anti_freeze.h"
#include "services/http/http_client.h"
#include "window_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

LoopbackServer* g_server = nullptr;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::set<std::string> JpegFilesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".jpg")
            names.insert(entry.path().filename().string());
    return names;
}

QImage Decoded(const std::string& jpeg) {
    // As a tile decodes it: only as far as its picture box shows.
    return TJPEGImage::Decode(QByteArray::fromStdString(jpeg), TItemPanel::kDealPictureSize);
}

// The target a tile's picture is requested at.
std::string PictureTarget(const std::string& url) {
    return url.substr(url.find("/pic/")) + std::string(kTilePictureSuffix);
}

std::vector<std::string> UrlsOf(const std::vector<FeedDealValues>& deals) {
    std::vector<std::string> urls;
    for (const FeedDealValues& deal : deals)
        urls.push_back(deal.imagefile);
    return urls;
}

// The per-host limit the program reads, set for one test.
class ConnectionsOverride {
public:
    explicit ConnectionsOverride(const char* value) {
        setenv("ZORVIA_PICTURE_CONNECTIONS", value, 1);
    }
    ~ConnectionsOverride() { unsetenv("ZORVIA_PICTURE_CONNECTIONS"); }
};

using PicturePipelineTest = WindowTest;

// What each missing picture gets from the server, in turn.
enum class Answer { Quick, Slow, NotFound, HangUp, Stalls };

TEST_F(PicturePipelineTest, AnswersInAnyOrderNeverPutAPictureInAnotherDealsCell) {
    server().release();  // nothing is held; the slow answers take their time instead
    const std::string base = server().baseUrl() + "/pic";
    std::vector<FeedDealValues> deals = NumberedDeals(40, base);
    deals[7].imagefile = deals[2].imagefile;   // one file serves two tiles
    deals[13].imagefile = deals[4].imagefile;  // the same for a picture that fails
    const size_t kCached = 21;                 // already in the cache: never requested

    std::vector<std::string> served(deals.size());
    std::vector<bool> expectPicture(deals.size(), false);
    for (size_t i = 0; i < deals.size(); ++i) {
        if (i == 7 || i == 13)
            continue;  // served through deal 2's and deal 4's entries
        served[i] = MakeJpeg(250, 250, static_cast<int>(i));
        CannedReply reply;
        reply.body = served[i];
        switch (static_cast<Answer>(i % 5)) {
            case Answer::Quick:
                expectPicture[i] = true;
                break;
            case Answer::Slow:
                // Earlier deals answer later, so the files arrive against the feed's order.
                reply.delayMs = static_cast<int>(400 - 9 * i);
                expectPicture[i] = true;
                break;
            case Answer::NotFound:
                reply = CannedReply{};
                reply.status = 404;
                reply.body = "<html>no such picture</html>";
                break;
            case Answer::HangUp:
                reply = CannedReply{};
                reply.hangUp = true;
                break;
            case Answer::Stalls:
                reply.pauseMidBodyMs = 150;  // half the file, a pause, then the rest
                expectPicture[i] = true;
                break;
        }
        server().setReply(PictureTarget(deals[i].imagefile), reply);
    }
    expectPicture[7] = expectPicture[2];
    expectPicture[13] = expectPicture[4];
    served[7] = served[2];
    served[13] = served[4];

    // One picture in the cache already, a stray file and a listed deal's larger picture.
    const std::string cachedPicture = MakeJpeg(250, 250, 1000);
    std::ofstream(CacheFilePath(deals[kCached].imagefile, kTilePictureSuffix), std::ios::binary)
        << cachedPicture;
    served[kCached] = cachedPicture;
    expectPicture[kCached] = true;
    const std::string stray = cacheDir() + "/0123456789abcdef0123456789abcdef_250x250.jpg";
    std::ofstream(stray) << "x";
    const std::string keep310 = CacheFilePath(deals[3].imagefile, kDetailsPictureSuffix);
    std::ofstream(keep310) << "x";
    serveFeed(FeedDocumentText(deals));

    TfrmZORMain& w = open(true);
    // A hang-up may pass, so its picture is tried again after a while: not within this test,
    // whose subject is the first answers (retries have tests of their own).
    w.pictures().setRetryDelays({std::chrono::hours(1), std::chrono::hours(1)});
    ASSERT_EQ(w.grid().dealCount(), static_cast<int>(deals.size()));
    EXPECT_EQ(
        JpegFilesIn(cacheDir()).count(CacheFileName(deals[3].imagefile, kDetailsPictureSuffix)),
        1u);
    EXPECT_EQ(JpegFilesIn(cacheDir()).count("0123456789abcdef0123456789abcdef_250x250.jpg"), 0u)
        << "the stray file pruned";

    // The view moves down a row at a time while the answers come in, so tiles are bound to
    // other deals with their pictures on the way.
    QScrollBar& bar = *w.ScrollBox1->verticalScrollBar();
    for (int row = 0; bar.value() < bar.maximum(); ++row) {
        bar.setValue(row * TDealGrid::kStep);
        QTest::qWait(40);
    }
    // Back up to the top, each deal waited for in turn.
    std::set<std::string> expectedFiles{CacheFileName(deals[3].imagefile, kDetailsPictureSuffix)};
    for (size_t i = 0; i < deals.size(); ++i) {
        SCOPED_TRACE("deal " + std::to_string(i));
        TItemPanel* tile = ScrollToDeal(w, static_cast<int>(i));
        ASSERT_NE(tile, nullptr);
        EXPECT_EQ(tile->Imagefile(), deals[i].imagefile);
        const std::string path = CacheFilePath(deals[i].imagefile, kTilePictureSuffix);
        if (expectPicture[i]) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return tile->DealImage->hasPicture(); }, 10000));
            EXPECT_EQ(tile->DealImage->picture(), Decoded(served[i]));
            EXPECT_EQ(ReadAll(path), served[i]) << "the whole file, written once";
            expectedFiles.insert(CacheFileName(deals[i].imagefile, kTilePictureSuffix));
        } else {
            QTest::qWait(20);
            EXPECT_FALSE(tile->DealImage->hasPicture());
            EXPECT_FALSE(std::filesystem::exists(path)) << "tried again at the next start";
        }
        // Every shown tile holds its own deal's picture or none, wherever the others are.
        for (TItemPanel* shown : w.tiles()) {
            const int deal = w.grid().dealOf(shown);
            if (shown->DealImage->hasPicture()) {
                EXPECT_EQ(shown->DealImage->picture(), Decoded(served[static_cast<size_t>(deal)]))
                    << "deal " << deal;
            }
        }
        const int hits = server().hits(PictureTarget(deals[i].imagefile));
        EXPECT_EQ(hits, i == kCached ? 0 : 1) << "each missing file is asked for once";
    }
    EXPECT_EQ(JpegFilesIn(cacheDir()), expectedFiles);
    EXPECT_EQ(w.ImageUrlList, UrlsOf(deals));
}

// Before the window is shown only the pictures of the deals in view at the top are fetched;
// once it is up, those about a screen further follow; the rest never, until the view comes near.
TEST_F(PicturePipelineTest, AColdStartFetchesTheFirstScreenBeforeTheWindow) {
    server().release();
    const std::vector<FeedDealValues> deals = NumberedDeals(60, server().baseUrl() + "/pic");
    CannedReply jpeg;
    jpeg.body = MakeJpeg(250, 250, 9);
    server().setFallback(jpeg);
    serveFeed(FeedDocumentText(deals));

    TfrmZORMain& w = open();
    const auto [first, last] = w.grid().dealsInView();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 9) << "two rows in view, and the top edge of the third";
    std::set<std::string> asked;
    for (const RecordedRequest& request : server().requestsFor("/pic/"))
        asked.insert(request.target);
    std::set<std::string> firstScreen;
    for (int i = first; i < last; ++i)
        firstScreen.insert(PictureTarget(deals[static_cast<size_t>(i)].imagefile));
    EXPECT_EQ(asked, firstScreen);
    for (int i = first; i < last; ++i)
        EXPECT_TRUE(w.grid().tileOf(i)->DealImage->hasPicture()) << i;

    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // About a screen below the view follows in the background.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return server().hits(PictureTarget(deals[11].imagefile)) == 1; }, 10000));
    QTest::qWait(200);
    for (size_t i = 30; i < deals.size(); ++i)
        EXPECT_EQ(server().hits(PictureTarget(deals[i].imagefile)), 0) << "never near the view";

    // Far down, the deals there are fetched, and their tiles show them.
    TItemPanel* far = ScrollToDeal(w, 54);
    ASSERT_NE(far, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return far->DealImage->hasPicture(); }, 10000));
    for (const FeedDealValues& deal : deals)
        EXPECT_LE(server().hits(PictureTarget(deal.imagefile)), 1) << "never fetched twice";
}

TEST_F(PicturePipelineTest, NoMoreThanTheLimitPerHostAtOnce) {
    // Every answer is held: the downloads under way pile up at the server until let go.
    const std::vector<std::string> urls = UrlsOf(NumberedDeals(10, server().baseUrl() + "/pic"));
    CannedReply held;
    held.body = MakeJpeg(250, 250, 3);
    held.holdUntilReleased = true;
    server().setFallback(held);

    for (const char* limit : {"", "1", "3"}) {
        SCOPED_TRACE(std::string("ZORVIA_PICTURE_CONNECTIONS=") + limit);
        std::unique_ptr<ConnectionsOverride> override;
        if (limit[0] != '\0')
            override = std::make_unique<ConnectionsOverride>(limit);
        const int expected =
            limit[0] == '\0' ? PicturePipeline::kConnectionsPerHost : limit[0] - '0';
        for (const std::string& url : urls)
            std::filesystem::remove(CacheFilePath(url, kTilePictureSuffix));
        server().clearRequests();
        server().hold();

        PicturePipeline pipeline(cacheDir());
        std::map<std::string, int> delivered;
        pipeline.setDelivery([&](const std::string& url, const QImage&) { ++delivered[url]; });
        pipeline.want(urls, kTilePictureSuffix, TItemPanel::kDealPictureSize);
        ASSERT_TRUE(QTest::qWaitFor([&] { return server().heldCount() == expected; }, 30000));
        // Held answers do not free a connection, so no further request may come in.
        QTest::qWait(100);
        EXPECT_EQ(server().heldCount(), expected);
        EXPECT_EQ(static_cast<int>(server().requests().size()), expected);
        server().release();
        EXPECT_TRUE(pipeline.waitForWanted(Clock::now() + std::chrono::seconds(30)));
        EXPECT_EQ(pipeline.downloadsBegun(), static_cast<int>(urls.size()));
        for (const std::string& url : urls) {
            EXPECT_TRUE(std::filesystem::exists(CacheFilePath(url, kTilePictureSuffix)));
            EXPECT_EQ(server().hits(PictureTarget(url)), 1);
            EXPECT_EQ(delivered[url], 1) << "handed over once";
            EXPECT_TRUE(pipeline.decoded(url, kTilePictureSuffix, TItemPanel::kDealPictureSize));
        }
    }
}

TEST_F(PicturePipelineTest, OutOfTimeTheDownloadsEndWithTheDeadlineAndLeaveNoFile) {
    // Every picture is held past the deadline: the downloads end with it, leaving nothing under
    // either name. Running out of time may pass, so those are tried again (here at once) once
    // downloads may begin again.
    const std::vector<std::string> urls = UrlsOf(NumberedDeals(8, server().baseUrl() + "/pic"));
    CannedReply held;
    held.body = MakeJpeg(250, 250, 5);
    held.holdUntilReleased = true;
    server().setFallback(held);

    PicturePipeline pipeline(cacheDir());
    pipeline.setRetryDelays({std::chrono::milliseconds(0), std::chrono::milliseconds(0)});
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(800);
    pipeline.setDeadline(deadline);
    pipeline.want(urls, kTilePictureSuffix, TItemPanel::kDealPictureSize);
    // The wait ends with the downloads, at the deadline: those not begun are not waited for.
    EXPECT_TRUE(pipeline.waitForWanted(Clock::now() + std::chrono::seconds(30)));
    EXPECT_GE(Clock::now(), deadline);
    const int begun = pipeline.downloadsBegun();
    EXPECT_GE(begun, PicturePipeline::kConnectionsPerHost);
    EXPECT_LT(begun, static_cast<int>(urls.size())) << "none begins once the deadline has passed";
    std::set<std::string> outOfTime;
    for (const RecordedRequest& request : server().requests())
        outOfTime.insert(request.target);
    EXPECT_EQ(static_cast<int>(outOfTime.size()), begun);
    for (const std::string& url : urls) {
        const std::string path = CacheFilePath(url, kTilePictureSuffix);
        // No download holds the file any more: as the cache's eviction sees it, nothing is there.
        EXPECT_TRUE(DeleteCacheFileUnlessDownloading(path));
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_FALSE(std::filesystem::exists(PartialFileName(path)));
    }
    // Without a deadline, those never begun come, and those that ran out of time come back.
    server().release();
    pipeline.setDeadline(std::nullopt);
    pipeline.want(urls, kTilePictureSuffix, TItemPanel::kDealPictureSize);
    EXPECT_TRUE(pipeline.waitForWanted(Clock::now() + std::chrono::seconds(30)));
    EXPECT_EQ(pipeline.downloadsBegun(), static_cast<int>(urls.size()) + begun);
    for (const std::string& url : urls) {
        EXPECT_EQ(server().hits(PictureTarget(url)), outOfTime.count(PictureTarget(url)) ? 2 : 1);
        EXPECT_TRUE(std::filesystem::exists(CacheFilePath(url, kTilePictureSuffix)));
    }
}

TEST(PictureRetryDelays, DoubleFromTheFirstUpToTheLongest) {
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    const PicturePipeline::RetryDelays usual;
    const std::pair<int, milliseconds> cases[] = {
        {1, seconds(5)},  {2, seconds(10)},  {3, seconds(20)},  {4, seconds(40)},
        {5, seconds(80)}, {6, seconds(160)}, {7, seconds(300)}, {1000, seconds(300)},
    };
    for (const auto& [failures, delay] : cases)
        EXPECT_EQ(usual.after(failures), delay) << failures << " failures";
    const PicturePipeline::RetryDelays none{milliseconds(0), milliseconds(0)};
    EXPECT_EQ(none.after(1000), milliseconds(0));
}

// A picture server that fails each picture's first request: the tiles' pictures come after the
// retry, as long as the failure could pass; the others keep their placeholder and are asked
// for once in this run, however often they come back into view.
TEST_F(PicturePipelineTest, PicturesThatFailedFirstComeBackAfterTheirRetry) {
    server().release();
    const std::vector<FeedDealValues> deals = NumberedDeals(6, server().baseUrl() + "/pic");
    enum class First { Unavailable, TooManyRequests, HangUp, NotFound, NotAPicture };
    struct Case {
        First first;
        bool comesBack;
    };
    const Case cases[] = {{First::Unavailable, true},  {First::TooManyRequests, true},
                          {First::HangUp, true},       {First::NotFound, false},
                          {First::NotAPicture, false}, {First::Unavailable, true}};
    for (size_t i = 0; i < deals.size(); ++i) {
        const std::string jpeg = MakeJpeg(250, 250, static_cast<int>(i));
        const First first = cases[i].first;
        auto asked = std::make_shared<int>(0);
        server().setHandler(PictureTarget(deals[i].imagefile),
                            [=](const RecordedRequest&) -> CannedReply {
                                CannedReply reply;
                                switch (first) {
                                    case First::NotFound:
                                        reply.status = 404;
                                        return reply;
                                    case First::NotAPicture:
                                        reply.body = "<html>an error page</html>";
                                        return reply;
                                    default:
                                        break;
                                }
                                if (++*asked > 1) {
                                    reply.body = jpeg;
                                } else if (first == First::Unavailable) {
                                    reply.status = 503;
                                } else if (first == First::TooManyRequests) {
                                    reply.status = 429;
                                } else {
                                    reply.hangUp = true;
                                }
                                return reply;
                            });
    }
    serveFeed(FeedDocumentText(deals));

    TfrmZORMain& w = open();
    for (size_t i = 0; i < deals.size(); ++i) {
        EXPECT_EQ(server().hits(PictureTarget(deals[i].imagefile)), 1) << i;
        EXPECT_FALSE(w.grid().tileOf(static_cast<int>(i))->DealImage->hasPicture()) << i;
    }
    // The usual first delay is seconds; a test waits for no such thing.
    w.pictures().setRetryDelays({std::chrono::milliseconds(10), std::chrono::milliseconds(40)});
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    for (size_t i = 0; i < deals.size(); ++i) {
        if (!cases[i].comesBack)
            continue;
        TItemPanel* tile = w.grid().tileOf(static_cast<int>(i));
        EXPECT_TRUE(QTest::qWaitFor([&] { return tile->DealImage->hasPicture(); }, 10000)) << i;
        EXPECT_EQ(tile->DealImage->picture(), Decoded(MakeJpeg(250, 250, static_cast<int>(i))));
    }
    // Out of view and back, well past the retry delays: the lasting failures stay as they are.
    ScrollToDeal(w, 5);
    QTest::qWait(100);
    ScrollToDeal(w, 0);
    QTest::qWait(400);
    for (size_t i = 0; i < deals.size(); ++i) {
        EXPECT_EQ(server().hits(PictureTarget(deals[i].imagefile)), cases[i].comesBack ? 2 : 1)
            << i;
        EXPECT_EQ(w.grid().tileOf(static_cast<int>(i))->DealImage->hasPicture(), cases[i].comesBack)
            << i;
    }
}

// A picture that keeps failing is tried again while it is wished, and not once it is not.
TEST_F(PicturePipelineTest, RetriesFollowTheView) {
    server().release();
    const std::vector<std::string> urls = UrlsOf(NumberedDeals(1, server().baseUrl() + "/pic"));
    CannedReply unavailable;
    unavailable.status = 503;
    server().setFallback(unavailable);
    PicturePipeline pipeline(cacheDir());
    pipeline.setRetryDelays({std::chrono::milliseconds(5), std::chrono::milliseconds(5)});
    pipeline.want(urls, kTilePictureSuffix, TItemPanel::kDealPictureSize);
    EXPECT_TRUE(QTest::qWaitFor([&] { return server().hits(PictureTarget(urls[0])) >= 3; }, 10000));

    pipeline.want({}, kTilePictureSuffix, TItemPanel::kDealPictureSize);  // out of view
    EXPECT_TRUE(pipeline.waitForWanted(Clock::now() + std::chrono::seconds(30)));
    const int whileAway = server().hits(PictureTarget(urls[0]));
    QTest::qWait(600);
    EXPECT_EQ(server().hits(PictureTarget(urls[0])), whileAway) << "tried out of view";

    pipeline.want(urls, kTilePictureSuffix, TItemPanel::kDealPictureSize);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return server().hits(PictureTarget(urls[0])) > whileAway; }, 10000));
}

// Scrolling through more pictures than the cap holds: the cache never passes its cap, the
// pictures wished (those in and near the view) always keep their files, and the least recently
// shown go first.
TEST_F(PicturePipelineTest, ScrollingPastTheCapEvictsTheLeastRecentlyShownNeverThoseInView) {
    server().release();
    const std::vector<std::string> urls = UrlsOf(NumberedDeals(24, server().baseUrl() + "/pic"));
    std::uint64_t largest = 0;
    for (size_t i = 0; i < urls.size(); ++i) {
        CannedReply jpeg;
        jpeg.body = MakeJpeg(250, 250, static_cast<int>(i));
        largest = std::max<std::uint64_t>(largest, jpeg.body.size());
        server().setReply(PictureTarget(urls[i]), jpeg);
    }
    const std::uint64_t cap = 5 * largest;
    const auto bytesOnDisk = [&] {
        std::uint64_t total = 0;
        for (const auto& entry : std::filesystem::directory_iterator(cacheDir()))
            total += entry.file_size();
        return total;
    };
    PicturePipeline pipeline(cacheDir(), cap, nullptr, nullptr);
    std::set<std::string> shown;
    pipeline.setDelivery([&](const std::string& url, const QImage&) { shown.insert(url); });
    // Three pictures in view at a time, moving down one by one.
    for (size_t first = 0; first + 3 <= urls.size(); ++first) {
        SCOPED_TRACE("view from " + std::to_string(first));
        const std::vector<std::string> view(urls.begin() + static_cast<long>(first),
                                            urls.begin() + static_cast<long>(first) + 3);
        pipeline.want(view, kTilePictureSuffix, TItemPanel::kDealPictureSize);
        EXPECT_TRUE(pipeline.waitForWanted(Clock::now() + std::chrono::seconds(30)));
        for (const std::string& url : view) {
            EXPECT_TRUE(shown.count(url)) << url;
            EXPECT_TRUE(std::filesystem::exists(CacheFilePath(url, kTilePictureSuffix)));
        }
        EXPECT_LE(pipeline.cache().bytes(), cap);
        EXPECT_EQ(bytesOnDisk(), pipeline.cache().bytes());
    }
    // The most recently shown are still there; the first ones went long ago.
    EXPECT_TRUE(std::filesystem::exists(CacheFilePath(urls.back(), kTilePictureSuffix)));
    for (size_t i = 0; i < 10; ++i)
        EXPECT_FALSE(std::filesystem::exists(CacheFilePath(urls[i], kTilePictureSuffix))) << i;
}

// Closing the program while pictures download in the background: the pipeline goes within the
// close bound, the downloads under way end at their next wait, and no half picture is left
// under a cache name, nor its partial file.
TEST_F(PicturePipelineTest, ClosingWhileDownloadsRunEndsWithinTheCloseBound) {
    server().release();
    const std::vector<FeedDealValues> deals = NumberedDeals(30, server().baseUrl() + "/pic");
    // Pictures that arrive a byte at a time and would take minutes.
    server().setFallback(TrickleReply(
        "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(100000, 'x'), 5));
    StartBudget::Limits limits;
    limits.pictures = std::chrono::milliseconds(300);
    serveFeed(FeedDocumentText(deals));
    TfrmZORMain& w = open(true, limits);
    // The background downloads of the rows near the view are under way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server().requestsFor("/pic/").size() > 6; }, 10000));
    const Clock::time_point closing = Clock::now();
    w.close();
    window.reset();
    EXPECT_LT(Clock::now() - closing, std::chrono::seconds(2));
    for (const FeedDealValues& deal : deals) {
        const std::string path = CacheFilePath(deal.imagefile, kTilePictureSuffix);
        EXPECT_TRUE(DeleteCacheFileUnlessDownloading(path)) << "every worker has ended";
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_FALSE(std::filesystem::exists(PartialFileName(path)));
    }
}

}  // namespace

LoopbackServer& TestServer() {
    return *g_server;
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    unsetenv("ZORVIA_PICTURE_CONNECTIONS");
    const std::string home = UsePrivateHome("zorvia-prefetch-home-");

    LoopbackServer server;
    g_server = &server;
    setenv("ZORVIA_SERVICE_URL", server.baseUrl().c_str(), 1);

    ZorviaApplication app(argc, argv);
    AntiFreeze hook;  // as in the program: waits dispatch events on this thread
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    g_server = nullptr;
    RemoveFolder(home);
    return result;
}
