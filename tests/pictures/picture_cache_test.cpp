// The picture cache against a real HTTP server on loopback, through the picture pipeline as the
// tiles (wishes handed over from worker threads) and the details window (a load there and then)
// use it: downloads, reuse, failed and bad downloads, bad cached files, a cache folder that
// cannot be made, overlapping requests, and the start's pruning beside a download.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "deals/picture_cache.h"
#include "jpeg_fixtures.h"
#include "loopback_server.h"
#include "pictures/jpeg_image.h"
#include "pictures/picture_pipeline.h"
#include "services/http/anti_freeze.h"
#include "services/http/http_client.h"
#include "views/picture_box.h"

namespace fs = std::filesystem;

namespace {

// A tile's way, as the main window does it: a picture decoded already shows at once; otherwise
// the pipeline is told the picture is wanted, and what it hands over for that URL goes into the
// box. A picture that does not come leaves the box as it was.
void ShowTilePicture(PicturePipeline& pictures, const std::string& url, std::string_view suffix,
                     TImage& box) {
    if (const auto kept = pictures.decoded(url, suffix, box.size())) {
        box.setPicture(*kept);
        return;
    }
    pictures.setDelivery([&](const std::string& delivered, const QImage& picture) {
        if (delivered == url)
            box.setPicture(picture);
    });
    pictures.want({url}, suffix, box.size());
    EXPECT_TRUE(
        pictures.waitForWanted(std::chrono::steady_clock::now() + std::chrono::seconds(30)));
    pictures.setDelivery(nullptr);
}

// The details window's way: the picture loaded there and then, shown when it comes; a bad file
// throws.
void ShowDetailsPicture(PicturePipeline& pictures, const std::string& url, std::string_view suffix,
                        TImage& box) {
    if (const auto picture = pictures.load(url, suffix, box.size()))
        box.setPicture(*picture);
}

// A failure that may pass is tried again a few seconds later while its picture is wanted; the
// requests a test counts are its own.
void NoRetriesWithinTheTest(PicturePipeline& pictures) {
    pictures.setRetryDelays({std::chrono::hours(1), std::chrono::hours(1)});
}

const QRgb kRed = qRgb(230, 20, 20);
const QRgb kBlue = qRgb(20, 20, 230);

std::string FlatJpeg(QRgb colour, int size = 250) {
    QImage picture(size, size, QImage::Format_RGB32);
    picture.fill(colour);
    const QByteArray bytes = EncodeJpeg(picture, JpegKind::Baseline);
    return bytes.toStdString();
}

bool LooksLike(const QImage& picture, QRgb colour) {
    if (picture.size() != QSize(250, 250))
        return false;
    const QRgb got = picture.pixel(125, 125);
    return std::abs(qRed(got) - qRed(colour)) < 10 && std::abs(qGreen(got) - qGreen(colour)) < 10 &&
           std::abs(qBlue(got) - qBlue(colour)) < 10;
}

QImage Placeholder() {
    QImage placeholder(8, 8, QImage::Format_ARGB32);
    placeholder.fill(qRgb(255, 0, 255));
    return placeholder;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> FilesBelow(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; ++it)
        if (it->is_regular_file())
            files.push_back(it->path().filename().string());
    return files;
}

int ClosedPort() {
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

class CacheTest : public testing::Test {
protected:
    void SetUp() override {
        // An image server answers a missing picture with an HTML page.
        m_server.setFallback({.status = 404,
                              .body = "<html><body>not here</body></html>",
                              .headers = {"Content-Type: image/jpeg"}});
        ASSERT_TRUE(m_folder.isValid());
        m_cacheDir = m_folder.path().toStdString() + "/image";
    }

    // Picture URLs as the feed gives them; the server answers url + suffix.
    std::string Url(const std::string& name) const {
        return m_server.baseUrl() + "/bao/" + name + ".jpg";
    }
    static std::string Target(const std::string& name, std::string_view suffix) {
        return "/bao/" + name + ".jpg" + std::string(suffix);
    }
    // The cache file of url + suffix.
    std::string Path(const std::string& url, std::string_view suffix) const {
        return m_cacheDir + "/" + CacheFileName(url, suffix);
    }
    void Serve(const std::string& name, std::string_view suffix, CannedReply reply) {
        reply.headers.push_back("Content-Type: image/jpeg");
        m_server.setReply(Target(name, suffix), std::move(reply));
    }

    QTemporaryDir m_folder;
    std::string m_cacheDir;
    LoopbackServer m_server;
};

TEST_F(CacheTest, DownloadsOncePerSizeAndTrustsTheCachedFileAfterwards) {
    Serve("shared", kTilePictureSuffix, {200, FlatJpeg(kRed)});
    Serve("shared", kDetailsPictureSuffix, {200, FlatJpeg(kBlue)});

    // Two deals listing the same picture URL: one download, one file, both tiles show it.
    PicturePipeline pictures(m_cacheDir);
    TImage firstTile, secondTile;
    ShowTilePicture(pictures, Url("shared"), kTilePictureSuffix, firstTile);
    ShowTilePicture(pictures, Url("shared"), kTilePictureSuffix, secondTile);
    EXPECT_TRUE(LooksLike(firstTile.picture(), kRed));
    EXPECT_TRUE(LooksLike(secondTile.picture(), kRed));
    EXPECT_EQ(m_server.hits(Target("shared", kTilePictureSuffix)), 1);
    EXPECT_TRUE(fs::is_regular_file(Path(Url("shared"), kTilePictureSuffix)));

    // The server's picture changes; at the next start the cached file is still the one shown.
    Serve("shared", kTilePictureSuffix, {200, FlatJpeg(kBlue)});
    PicturePipeline nextStart(m_cacheDir);
    TImage laterTile;
    ShowTilePicture(nextStart, Url("shared"), kTilePictureSuffix, laterTile);
    EXPECT_TRUE(LooksLike(laterTile.picture(), kRed));
    EXPECT_EQ(m_server.hits(Target("shared", kTilePictureSuffix)), 1);
    EXPECT_EQ(nextStart.downloadsBegun(), 0);

    // The details size is a file of its own.
    TImage details;
    ShowDetailsPicture(nextStart, Url("shared"), kDetailsPictureSuffix, details);
    EXPECT_TRUE(LooksLike(details.picture(), kBlue));
    EXPECT_EQ(m_server.hits(Target("shared", kDetailsPictureSuffix)), 1);

    const std::vector<std::string> files = FilesBelow(m_cacheDir);
    const std::vector<std::string> expected = {CacheFileName(Url("shared"), kTilePictureSuffix),
                                               CacheFileName(Url("shared"), kDetailsPictureSuffix)};
    EXPECT_EQ(std::set<std::string>(files.begin(), files.end()),
              std::set<std::string>(expected.begin(), expected.end()));
    EXPECT_EQ(files.size(), 2u);
}

struct FailedDownload {
    const char* name;
    CannedReply reply;
    bool refused;  // nobody listens on the port
    DownloadFailure kind;
};

void PrintTo(const FailedDownload& c, std::ostream* out) {
    *out << c.name;
}

class FailedDownloads : public CacheTest, public testing::WithParamInterface<FailedDownload> {};

TEST_P(FailedDownloads, LeaveNoFileAndTheBoxAsItWasAndSayWhetherTheyMayPass) {
    const FailedDownload& c = GetParam();
    const std::string url =
        c.refused ? "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/bao/gone.jpg"
                  : Url("gone");
    if (!c.refused)
        Serve("gone", kTilePictureSuffix, c.reply);

    PicturePipeline pictures(m_cacheDir);
    NoRetriesWithinTheTest(pictures);
    TImage newTile;
    TImage shownBefore;
    shownBefore.setPicture(Placeholder());
    // The tiles' way: a download, whose failure is not asked again at once by a second tile.
    EXPECT_NO_THROW(ShowTilePicture(pictures, url, kTilePictureSuffix, newTile));
    EXPECT_NO_THROW(ShowTilePicture(pictures, url, kTilePictureSuffix, shownBefore));
    EXPECT_EQ(pictures.downloadsBegun(), 1);
    // The details window's way: a download each time, and no error.
    EXPECT_NO_THROW(ShowDetailsPicture(pictures, url, kTilePictureSuffix, newTile));
    EXPECT_NO_THROW(ShowDetailsPicture(pictures, url, kTilePictureSuffix, shownBefore));
    DownloadFailure kind = DownloadFailure::None;
    EXPECT_EQ(FetchPictureInto(url, kTilePictureSuffix, Path(url, kTilePictureSuffix), {}, &kind),
              std::nullopt);
    EXPECT_EQ(kind, c.kind);
    EXPECT_FALSE(newTile.hasPicture());
    EXPECT_EQ(shownBefore.picture(), Placeholder());
    EXPECT_FALSE(fs::exists(Path(url, kTilePictureSuffix)));
    EXPECT_TRUE(FilesBelow(m_cacheDir).empty());
    if (!c.refused) {
        EXPECT_EQ(m_server.hits(Target("gone", kTilePictureSuffix)), 4);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, FailedDownloads,
    testing::Values(
        FailedDownload{"not_found",
                       {.status = 404, .body = "<html>404</html>"},
                       false,
                       DownloadFailure::Lasting},
        FailedDownload{"forbidden", {.status = 403}, false, DownloadFailure::Lasting},
        FailedDownload{"redirect", {.status = 302}, false, DownloadFailure::Lasting},
        FailedDownload{"request_timeout", {.status = 408}, false, DownloadFailure::Passing},
        FailedDownload{"too_many_requests", {.status = 429}, false, DownloadFailure::Passing},
        FailedDownload{
            "server_error", {.status = 500, .body = "oops"}, false, DownloadFailure::Passing},
        FailedDownload{"unavailable", {.status = 503}, false, DownloadFailure::Passing},
        FailedDownload{"hang_up_without_reply", {.hangUp = true}, false, DownloadFailure::Passing},
        // Half a picture is a failed download, fetched again next time.
        FailedDownload{"short_of_its_length", LyingLengthReply(1000, 600), false,
                       DownloadFailure::Passing},
        FailedDownload{"beyond_16_MiB",
                       {.body = std::string(kMaxPictureFileBytes + 1, 'j')},
                       false,
                       DownloadFailure::Lasting},
        // A reply the client cannot delimit, or no HTTP reply at all, comes the same way again.
        FailedDownload{"coding_never_asked_for",
                       RawReply("HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n"
                                "4\r\njpeg\r\n0\r\n\r\n"),
                       false, DownloadFailure::Lasting},
        FailedDownload{"not_a_reply", RawReply("SSH-2.0-OpenSSH_9.2\r\n"), false,
                       DownloadFailure::Lasting},
        FailedDownload{"connection_refused", {}, true, DownloadFailure::Passing}),
    [](const testing::TestParamInfo<FailedDownload>& info) {
        return std::string(info.param.name);
    });

struct BadPicture {
    const char* name;
    std::string bytes;
};

void PrintTo(const BadPicture& c, std::ostream* out) {
    *out << c.name;
}

class BadPictures : public CacheTest, public testing::WithParamInterface<BadPicture> {};

TEST_P(BadPictures, AreDeletedAndTheBoxKeepsItsPlaceholder) {
    const std::string url = Url("bad");
    const std::string path = Path(url, kTilePictureSuffix);
    Serve("bad", kTilePictureSuffix, {200, FlatJpeg(kRed)});

    // A bad file already in the cache: trusted, so no download; it fails and is removed.
    WriteFile(path, GetParam().bytes);
    PicturePipeline pictures(m_cacheDir);
    TImage tile;
    tile.setPicture(Placeholder());
    EXPECT_NO_THROW(ShowTilePicture(pictures, url, kTilePictureSuffix, tile));
    EXPECT_EQ(tile.picture(), Placeholder());
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(m_server.hits(Target("bad", kTilePictureSuffix)), 0);

    // The details window reports it, and the file is removed all the same.
    WriteFile(path, GetParam().bytes);
    TImage details;
    details.setPicture(Placeholder());
    EXPECT_THROW(ShowDetailsPicture(pictures, url, kTilePictureSuffix, details), JpegError);
    EXPECT_EQ(details.picture(), Placeholder());
    EXPECT_FALSE(fs::exists(path));

    // Served bad with status 200 at the next start: downloaded, fails, removed, and not asked
    // for again in that run.
    Serve("bad", kTilePictureSuffix, {200, GetParam().bytes});
    {
        PicturePipeline nextStart(m_cacheDir);
        EXPECT_NO_THROW(ShowTilePicture(nextStart, url, kTilePictureSuffix, tile));
        EXPECT_NO_THROW(ShowTilePicture(nextStart, url, kTilePictureSuffix, tile));
        EXPECT_EQ(tile.picture(), Placeholder());
        EXPECT_FALSE(fs::exists(path));
        EXPECT_EQ(m_server.hits(Target("bad", kTilePictureSuffix)), 1);
    }

    // Since nothing bad was left behind, the start after fetches the good picture.
    Serve("bad", kTilePictureSuffix, {200, FlatJpeg(kRed)});
    PicturePipeline startAfter(m_cacheDir);
    ShowTilePicture(startAfter, url, kTilePictureSuffix, tile);
    EXPECT_TRUE(LooksLike(tile.picture(), kRed));
    EXPECT_EQ(m_server.hits(Target("bad", kTilePictureSuffix)), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, BadPictures,
    testing::Values(BadPicture{"html_error_page",
                               "<html><head><title>Error</title></head><body>Picture not "
                               "found</body></html>"},
                    BadPicture{"empty", ""}),
    [](const testing::TestParamInfo<BadPicture>& info) { return std::string(info.param.name); });

struct Uncreatable {
    const char* name;
    // Makes the cache folder (or the file in it) impossible to create; gets the test's
    // temporary folder and the picture URL, returns the cache folder to use.
    std::function<std::string(const std::string& root, const std::string& url)> prepare;
};

void PrintTo(const Uncreatable& c, std::ostream* out) {
    *out << c.name;
}

class UncreatableFiles : public CacheTest, public testing::WithParamInterface<Uncreatable> {};

TEST_P(UncreatableFiles, LeaveThePlaceholderWithoutRaising) {
    const std::string url = Url("nowhere");
    Serve("nowhere", kTilePictureSuffix, {200, FlatJpeg(kRed)});
    const std::string folder = GetParam().prepare(m_folder.path().toStdString(), url);

    PicturePipeline pictures(folder);
    NoRetriesWithinTheTest(pictures);
    TImage tile, details;
    tile.setPicture(Placeholder());
    details.setPicture(Placeholder());
    EXPECT_NO_THROW(ShowTilePicture(pictures, url, kTilePictureSuffix, tile));
    std::optional<QImage> loaded;
    EXPECT_NO_THROW(loaded = pictures.load(url, kTilePictureSuffix, details.size()));
    EXPECT_FALSE(loaded.has_value());
    EXPECT_EQ(tile.picture(), Placeholder());
    EXPECT_EQ(details.picture(), Placeholder());
    EXPECT_EQ(FetchPictureInto(url, kTilePictureSuffix,
                               folder + "/" + CacheFileName(url, kTilePictureSuffix)),
              std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, UncreatableFiles,
    testing::Values(Uncreatable{"folder_below_a_file",
                                [](const std::string& root, const std::string&) {
                                    WriteFile(root + "/plain-file", "not a folder");
                                    return root + "/plain-file/image";
                                }},
                    Uncreatable{"folder_where_the_file_goes",
                                [](const std::string& root, const std::string& url) {
                                    fs::create_directories(root + "/image/" +
                                                           CacheFileName(url, kTilePictureSuffix));
                                    return root + "/image";
                                }}),
    [](const testing::TestParamInfo<Uncreatable>& info) { return std::string(info.param.name); });

TEST_F(CacheTest, ASecondRequestDuringADownloadOfTheSameFileIsSkipped) {
    // The user interface runs while the details window's download waits; a click in that time
    // may ask for the same picture. The half-written file must be neither read nor written a
    // second time.
    Serve("slow", kDetailsPictureSuffix, {.body = FlatJpeg(kRed), .pauseMidBodyMs = 600});
    Serve("other", kDetailsPictureSuffix, {200, FlatJpeg(kBlue)});
    const std::string path = Path(Url("slow"), kDetailsPictureSuffix);

    PicturePipeline pictures(m_cacheDir);
    AntiFreeze pumping;
    bool nestedRan = false;
    std::optional<QImage> nestedOther;
    TImage nestedBox;
    nestedBox.setPicture(Placeholder());
    QTimer::singleShot(150, [&] {
        nestedRan = true;
        ShowDetailsPicture(pictures, Url("slow"), kDetailsPictureSuffix, nestedBox);
        nestedOther = pictures.load(Url("other"), kDetailsPictureSuffix, nestedBox.size());
    });

    TImage box;
    ShowDetailsPicture(pictures, Url("slow"), kDetailsPictureSuffix, box);

    ASSERT_TRUE(nestedRan) << "no events were dispatched while the download waited";
    EXPECT_EQ(nestedBox.picture(), Placeholder());
    ASSERT_TRUE(nestedOther.has_value()) << "another file downloads meanwhile";
    EXPECT_TRUE(LooksLike(*nestedOther, kBlue));
    EXPECT_TRUE(LooksLike(box.picture(), kRed));
    EXPECT_EQ(m_server.hits(Target("slow", kDetailsPictureSuffix)), 1);
    EXPECT_TRUE(LooksLike(TJPEGImage::DecodeFile(QString::fromStdString(path)), kRed));
    // Once the download is over the file is served from the cache again.
    PicturePipeline nextStart(m_cacheDir);
    TImage again;
    ShowDetailsPicture(nextStart, Url("slow"), kDetailsPictureSuffix, again);
    EXPECT_TRUE(LooksLike(again.picture(), kRed));
    EXPECT_EQ(m_server.hits(Target("slow", kDetailsPictureSuffix)), 1);
}

// Where no thread can be made for the workers (a limit on the user's processes), the pictures
// still come: fetched and decoded on the owner's thread, from its event loop or while it waits
// for them, rather than waiting out the deadline for workers that do not exist.
TEST_F(CacheTest, WithoutWorkerThreadsThePicturesStillCome) {
    Serve("first", kTilePictureSuffix, {200, FlatJpeg(kRed)});
    Serve("second", kTilePictureSuffix, {200, FlatJpeg(kBlue)});
    Serve("third", kTilePictureSuffix, {200, FlatJpeg(kRed)});
    Serve("details", kDetailsPictureSuffix, {200, FlatJpeg(kBlue)});
    const struct {
        const char* name;
        int workers;
    } cases[] = {{"no worker", 0}, {"a single worker", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_cacheDir);
        PicturePipeline pictures(m_cacheDir);
        pictures.limitWorkers(c.workers);
        // While the caller waits for them.
        TImage tile;
        ShowTilePicture(pictures, Url("first"), kTilePictureSuffix, tile);
        EXPECT_TRUE(LooksLike(tile.picture(), kRed));
        // From the event loop, nobody waiting.
        std::map<std::string, QImage> delivered;
        pictures.setDelivery(
            [&](const std::string& url, const QImage& picture) { delivered[url] = picture; });
        pictures.want({Url("second"), Url("third")}, kTilePictureSuffix, QSize(250, 250));
        EXPECT_TRUE(QTest::qWaitFor([&] { return delivered.size() == 2; }, 20000));
        EXPECT_TRUE(LooksLike(delivered[Url("second")], kBlue));
        EXPECT_TRUE(LooksLike(delivered[Url("third")], kRed));
        // The details window's picture and the pruning, as ever.
        TImage details;
        ShowDetailsPicture(pictures, Url("details"), kDetailsPictureSuffix, details);
        EXPECT_TRUE(LooksLike(details.picture(), kBlue));
        WriteFile(m_cacheDir + "/0123456789abcdef0123456789abcdef_250x250.jpg", "stray");
        pictures.pruneCache({Url("first"), Url("second"), Url("third"), Url("details")});
        EXPECT_EQ(FilesBelow(m_cacheDir).size(), 4u);
    }
}

// A wish is made at every line the wheel scrolls, but the rows near the view change only every
// few dozen lines: a wish the same as the last one wakes no worker, and a changed one wakes a
// worker for each picture not wished before only.
TEST_F(CacheTest, AWorkerIsWokenOnlyForAPictureNotWishedBefore) {
    for (const char* name : {"a", "b", "c"})
        WriteFile(Path(Url(name), kTilePictureSuffix), FlatJpeg(kRed));
    PicturePipeline pictures(m_cacheDir);
    const QSize box(250, 250);
    const auto wish = [&](const std::vector<std::string>& names) {
        std::vector<std::string> urls;
        for (const std::string& name : names)
            urls.push_back(Url(name));
        pictures.want(urls, kTilePictureSuffix, box);
    };
    const auto settled = [&] {
        return pictures.waitForWanted(std::chrono::steady_clock::now() + std::chrono::seconds(30));
    };
    const struct {
        std::vector<std::string> names;
        int wakeUps;  // in all, after this wish
    } steps[] = {
        {{"a"}, 1},           {{"a"}, 1},  // the same again
        {{"a", "b"}, 2},                   // one new picture, one decoded already
        {{"b", "a"}, 2},                   // the same pictures in another order
        {{"a", "b", "c"}, 3},              // one new picture
        {{"a", "b", "c"}, 3}, {{}, 3},     // out of view
    };
    for (const auto& step : steps) {
        wish(step.names);
        EXPECT_TRUE(settled());
        EXPECT_EQ(pictures.wishWakeUps(), step.wakeUps) << step.names.size() << " pictures";
    }
    EXPECT_EQ(pictures.downloadsBegun(), 0) << "every picture came from the cache";
}

// The start's pruning runs while a download that began at that moment has its whole picture in
// its partial file and is paused just before the file takes its name. The pruning must leave
// the download alone; a download whose partial file is lost all the same (deleted behind its
// back) is made again rather than given up.
TEST_F(CacheTest, PruningNeverLosesADownloadAboutToTakeItsName) {
    Serve("racing", kTilePictureSuffix, {200, FlatJpeg(kRed)});
    const std::string url = Url("racing");
    const std::string path = Path(url, kTilePictureSuffix);
    for (const bool lost : {false, true}) {
        SCOPED_TRACE(lost ? "its partial file deleted meanwhile" : "pruned meanwhile");
        fs::remove(path);
        m_server.clearRequests();
        std::mutex lock;
        std::condition_variable changed;
        bool paused = false;
        bool resume = false;
        int renames = 0;
        PictureFetch how;
        how.beforeRename = [&] {
            std::unique_lock<std::mutex> hold(lock);
            if (++renames > 1)
                return;  // only the first download pauses
            paused = true;
            changed.notify_all();
            changed.wait(hold, [&] { return resume; });
        };
        std::optional<std::string> result;
        DownloadFailure kind = DownloadFailure::Lasting;
        std::thread download(
            [&] { result = FetchPictureInto(url, kTilePictureSuffix, path, how, &kind); });
        {
            std::unique_lock<std::mutex> hold(lock);
            changed.wait(hold, [&] { return paused; });
        }
        EXPECT_TRUE(fs::exists(PartialFileName(path)));
        // The start's pruning, its listing made now, against a feed that no longer lists the
        // picture.
        PicturePipeline(m_cacheDir).pruneCache({});
        EXPECT_TRUE(fs::exists(PartialFileName(path))) << "the pruning took a download under way";
        if (lost)
            fs::remove(PartialFileName(path));
        {
            const std::lock_guard<std::mutex> hold(lock);
            resume = true;
        }
        changed.notify_all();
        download.join();

        EXPECT_EQ(result, path);
        EXPECT_EQ(kind, DownloadFailure::None);
        EXPECT_TRUE(LooksLike(TJPEGImage::DecodeFile(QString::fromStdString(path)), kRed));
        EXPECT_FALSE(fs::exists(PartialFileName(path)));
        EXPECT_EQ(m_server.hits(Target("racing", kTilePictureSuffix)), lost ? 2 : 1);
    }
}

struct NameCase {
    std::string url;
    const char* digest;
};

TEST(CacheNames, AreTheUrlDigestInLowerCaseHexPlusTheSizeSuffix) {
    const NameCase cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"http://img.example.com/bao/uploaded/i1/T1abc_0123.jpg",
         "499790d22f97a5638445a34e27df5106"},
        // GBK bytes in the URL are digested exactly as received.
        {"http://img.example.com/\xc9\xcc\xc6\xb7.jpg", "d0239d38eb98b4962f5e71f32111e390"},
    };
    // By default the cache is the user's: $XDG_CACHE_HOME/zorvia/image (a writable image
    // folder beside the test program, left by an older build, would be taken instead).
    QTemporaryDir userCache;
    ASSERT_TRUE(userCache.isValid());
    const QByteArray savedCacheHome = qgetenv("XDG_CACHE_HOME");
    const bool hadCacheHome = qEnvironmentVariableIsSet("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(userCache.path()));
    const std::string beside =
        QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString() + "/image";
    const std::string folder = fs::is_directory(beside) && ::access(beside.c_str(), W_OK) == 0
                                   ? beside
                                   : userCache.path().toStdString() + "/zorvia/image";
    EXPECT_EQ(ImageCacheDir(), folder);
    for (const NameCase& c : cases) {
        EXPECT_EQ(CacheFileName(c.url, kTilePictureSuffix), std::string(c.digest) + "_250x250.jpg");
        EXPECT_EQ(CacheFileName(c.url, kDetailsPictureSuffix),
                  std::string(c.digest) + "_310x310.jpg");
    }
    if (hadCacheHome)
        qputenv("XDG_CACHE_HOME", savedCacheHome);
    else
        qunsetenv("XDG_CACHE_HOME");
}

}  // namespace
