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
#include <set>

#include "app/application.h"
#include "app/start_budget.h"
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
    EXPECT_EQ(last, 6) << "two rows in view";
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
    // either name, and none is tried again by the same pipeline.
    const std::vector<std::string> urls = UrlsOf(NumberedDeals(8, server().baseUrl() + "/pic"));
    CannedReply held;
    held.body = MakeJpeg(250, 250, 5);
    held.holdUntilReleased = true;
    server().setFallback(held);

    PicturePipeline pipeline(cacheDir());
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(800);
    pipeline.setDeadline(deadline);
    pipeline.want(urls, kTilePictureSuffix, TItemPanel::kDealPictureSize);
    // The wait ends with the downloads, at the deadline: those not begun are not waited for.
    EXPECT_TRUE(pipeline.waitForWanted(Clock::now() + std::chrono::seconds(30)));
    EXPECT_GE(Clock::now(), deadline);
    const int begun = pipeline.downloadsBegun();
    EXPECT_GE(begun, PicturePipeline::kConnectionsPerHost);
    EXPECT_LT(begun, static_cast<int>(urls.size())) << "none begins once the deadline has passed";
    EXPECT_EQ(static_cast<int>(server().requests().size()), begun);
    for (const std::string& url : urls) {
        const std::string path = CacheFilePath(url, kTilePictureSuffix);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !PictureDownloadInFlight(path); }, 30000));
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_FALSE(std::filesystem::exists(PartialFileName(path)));
    }
    // Without a deadline, those never begun come; those that ran out of time stay failed.
    server().release();
    pipeline.setDeadline(std::nullopt);
    pipeline.want(urls, kTilePictureSuffix, TItemPanel::kDealPictureSize);
    EXPECT_TRUE(pipeline.waitForWanted(Clock::now() + std::chrono::seconds(30)));
    EXPECT_EQ(pipeline.downloadsBegun(), static_cast<int>(urls.size()));
    for (const std::string& url : urls)
        EXPECT_EQ(server().hits(PictureTarget(url)), 1) << "never asked for twice";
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
    StartLimits limits;
    limits.pictures = std::chrono::milliseconds(300);
    SetStartLimitsForTesting(limits);
    serveFeed(FeedDocumentText(deals));
    TfrmZORMain& w = open(true);
    SetStartLimitsForTesting(StartLimits());
    // The background downloads of the rows near the view are under way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server().requestsFor("/pic/").size() > 6; }, 10000));
    const Clock::time_point closing = Clock::now();
    w.close();
    window.reset();
    EXPECT_LT(Clock::now() - closing, std::chrono::seconds(2));
    for (const FeedDealValues& deal : deals) {
        const std::string path = CacheFilePath(deal.imagefile, kTilePictureSuffix);
        EXPECT_FALSE(PictureDownloadInFlight(path)) << "every worker has ended";
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_FALSE(std::filesystem::exists(PartialFileName(path)));
    }
    AntiFreeze::SetQuitting(false);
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
