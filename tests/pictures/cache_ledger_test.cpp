// The picture cache's cap: how big it is, what one listing at start finds, and which pictures
// go when a new one would pass the cap.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "deals/picture_cache.h"
#include "deals/picture_cache_cap.h"
#include "deals/picture_cache_ledger.h"
#include "services/http/http_client.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

struct CapCase {
    const char* name;
    const char* setting;  // ZORVIA_CACHE_MAX_MIB, null when unset
    std::optional<std::uint64_t> freeBytes;
    std::uint64_t cap;
};

TEST(PictureCacheCap, IsTheSettingElse256MiBAndAtMostATenthOfTheFreeSpace) {
    const CapCase cases[] = {
        {"unset, plenty of space", nullptr, 100 * 1024 * kMiB, 256 * kMiB},
        {"unset, free space unknown", nullptr, std::nullopt, 256 * kMiB},
        {"unset, 1 GiB free", nullptr, 1024 * kMiB, 1024 * kMiB / 10},
        {"unset, a full disk", nullptr, 0, 0},
        {"set: wins over the free space", "1024", 1024 * kMiB, 1024 * kMiB},
        {"set small", "64", 100 * 1024 * kMiB, 64 * kMiB},
        {"set to nothing but the view", "0", 100 * 1024 * kMiB, 0},
        {"set to 1 TiB, the most", "1048576", std::nullopt, 1048576 * kMiB},
        {"beyond 1 TiB: ignored", "1048577", std::nullopt, 256 * kMiB},
        {"far beyond: ignored", "99999999999999999999999", std::nullopt, 256 * kMiB},
        {"empty: ignored", "", 1024 * kMiB, 1024 * kMiB / 10},
        {"negative: ignored", "-5", std::nullopt, 256 * kMiB},
        {"a unit: ignored", "64M", std::nullopt, 256 * kMiB},
        {"blank around: ignored", " 64", std::nullopt, 256 * kMiB},
    };
    for (const CapCase& c : cases)
        EXPECT_EQ(PictureCacheCapBytes(c.setting, c.freeBytes), c.cap) << c.name;
}

TEST(PictureCacheCap, FreeSpaceIsThatOfTheNearestFolderThatExists) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string root = folder.path().toStdString();
    const std::optional<std::uint64_t> here = FreeSpaceFor(root);
    ASSERT_TRUE(here.has_value());
    // The library's own reading of the same file system, a moment apart: within a few MiB.
    const std::uint64_t reference = fs::space(root).available;
    EXPECT_NEAR(static_cast<double>(*here), static_cast<double>(reference), 64.0 * kMiB);
    const std::optional<std::uint64_t> below = FreeSpaceFor(root + "/not/made/yet/image");
    ASSERT_TRUE(below.has_value());
    EXPECT_NEAR(static_cast<double>(*below), static_cast<double>(*here), 64.0 * kMiB);
}

class Ledger : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_root.isValid());
        m_folder = m_root.path().toStdString() + "/image";
        fs::create_directories(m_folder);
    }

    // A picture file of `bytes` bytes, last modified `age` seconds ago.
    void Put(const std::string& name, std::size_t bytes, int age = 0) const {
        const std::string path = m_folder + "/" + name;
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << std::string(bytes, 'j');
        struct timespec times[2] = {};
        times[0].tv_sec = times[1].tv_sec = ::time(nullptr) - age;
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    // A download that completes: the ledger makes room, then the file takes its name.
    void Arrive(PictureCacheLedger& ledger, const std::string& name, std::size_t bytes) const {
        ledger.admit(name, bytes);
        std::ofstream(m_folder + "/" + name, std::ios::binary) << std::string(bytes, 'j');
    }
    bool Exists(const std::string& name) const { return fs::exists(m_folder + "/" + name); }
    std::uint64_t BytesOnDisk() const {
        std::uint64_t total = 0;
        for (const auto& entry : fs::recursive_directory_iterator(m_folder))
            if (entry.is_regular_file())
                total += entry.file_size();
        return total;
    }

    QTemporaryDir m_root;
    std::string m_folder;
};

TEST_F(Ledger, OneListingGivesSizesAndAnOrderOfUseByModificationTime) {
    Put("b_250x250.jpg", 300, 30);
    Put("a_250x250.jpg", 100, 60);
    Put("c_310x310.jpg", 200, 10);
    Put("sub/d_250x250.jpg", 50, 40);
    Put("notes.txt", 1000, 90);      // not a picture
    Put("e_250x250.JPG", 1000, 90);  // nor this: pruning never lists it either
    // What a download killed half-way leaves: never a picture, deleted at every start.
    Put("f_250x250.part.jpg", 700, 5);
    fs::create_symlink(m_folder + "/notes.txt", m_folder + "/link_250x250.jpg");

    const PictureCacheLedger ledger(m_folder, PictureCacheLedger::kNoCap);
    // The picture in a subfolder is not the program's: the cap neither counts nor evicts it.
    EXPECT_EQ(ledger.orderOfUse(),
              (std::vector<std::string>{"a_250x250.jpg", "b_250x250.jpg", "c_310x310.jpg"}));
    EXPECT_EQ(ledger.bytes(), 600u);
    EXPECT_TRUE(Exists("sub/d_250x250.jpg"));
    EXPECT_FALSE(Exists("f_250x250.part.jpg"));
    EXPECT_TRUE(fs::is_symlink(m_folder + "/link_250x250.jpg"));
    EXPECT_TRUE(Exists("notes.txt"));
}

TEST_F(Ledger, ANewPictureEvictsTheLeastRecentlyUsedButNeverOneNearTheViewOrHeld) {
    // Six pictures of 100 bytes under a cap of 600: full.
    for (int i = 0; i < 6; ++i)
        Put("p" + std::to_string(i) + ".jpg", 100, 60 - i);
    PictureCacheLedger ledger(m_folder, 600);
    EXPECT_EQ(ledger.bytes(), 600u);

    ledger.used("p0.jpg");                       // shown again: now the most recent
    ledger.keepNearView({"p1.jpg", "new.jpg"});  // on screen
    {
        const PictureCacheLedger::Hold reading(&ledger, "p2.jpg");  // a worker reads it
        Arrive(ledger, "new.jpg", 250);
        // 250 bytes to find: p3, p4 and p5 go, least recently used first, the rest stay.
        EXPECT_EQ(ledger.orderOfUse(),
                  (std::vector<std::string>{"p1.jpg", "p2.jpg", "p0.jpg", "new.jpg"}));
    }
    for (const char* gone : {"p3.jpg", "p4.jpg", "p5.jpg"})
        EXPECT_FALSE(Exists(gone)) << gone;
    for (const char* kept : {"p0.jpg", "p1.jpg", "p2.jpg", "new.jpg"})
        EXPECT_TRUE(Exists(kept)) << kept;
    EXPECT_EQ(ledger.bytes(), 550u);
    EXPECT_EQ(BytesOnDisk(), 550u);

    // Once the view has moved on, p1 is the least recently used picture and goes first.
    ledger.keepNearView({"new.jpg", "next.jpg"});
    Arrive(ledger, "next.jpg", 100);
    EXPECT_EQ(ledger.orderOfUse(),
              (std::vector<std::string>{"p2.jpg", "p0.jpg", "new.jpg", "next.jpg"}));
    EXPECT_FALSE(Exists("p1.jpg"));
    EXPECT_LE(BytesOnDisk(), 600u);

    // Pictures near the view stay even when they alone pass the cap.
    ledger.keepNearView({"p2.jpg", "p0.jpg", "new.jpg", "next.jpg", "big.jpg"});
    Arrive(ledger, "big.jpg", 500);
    EXPECT_EQ(ledger.bytes(), 1050u);
    EXPECT_EQ(ledger.count(), 5u);
}

// A worker may still hold a picture that has left the view when the next one arrives: the cap
// is passed for as long as the hold lasts, and holds again when it ends, without waiting for
// another download.
TEST_F(Ledger, TheCapHoldsAgainWhenTheLastHoldEnds) {
    for (int i = 0; i < 3; ++i)
        Put("p" + std::to_string(i) + ".jpg", 100, 60 - i);
    PictureCacheLedger ledger(m_folder, 300);
    ledger.keepNearView({"new.jpg"});
    {
        const PictureCacheLedger::Hold first(&ledger, "p0.jpg");
        const PictureCacheLedger::Hold second(&ledger, "p0.jpg");
        const PictureCacheLedger::Hold other(&ledger, "p1.jpg");
        Arrive(ledger, "new.jpg", 250);
        // p2 went; the held two stay, past the cap.
        EXPECT_EQ(ledger.orderOfUse(), (std::vector<std::string>{"p0.jpg", "p1.jpg", "new.jpg"}));
        EXPECT_EQ(ledger.bytes(), 450u);
    }
    EXPECT_EQ(ledger.orderOfUse(), (std::vector<std::string>{"new.jpg"}));
    EXPECT_FALSE(Exists("p0.jpg"));
    EXPECT_FALSE(Exists("p1.jpg"));
    EXPECT_EQ(BytesOnDisk(), 250u);
}

TEST_F(Ledger, RoomIsLeftForThePartialFilesOfTheOtherDownloads) {
    // While three downloads run, the first to complete leaves room for the two others' partial
    // files, each counted as large as the largest picture so far: the folder stays under the cap.
    for (int i = 0; i < 6; ++i)
        Put("p" + std::to_string(i) + ".jpg", 100, 60 - i);
    PictureCacheLedger ledger(m_folder, 600);
    {
        const PictureCacheLedger::Download first(&ledger), second(&ledger), third(&ledger);
        Arrive(ledger, "new.jpg", 100);
        EXPECT_EQ(ledger.bytes(), 400u);
        EXPECT_EQ(ledger.orderOfUse(),
                  (std::vector<std::string>{"p3.jpg", "p4.jpg", "p5.jpg", "new.jpg"}));
    }
    Arrive(ledger, "alone.jpg", 100);  // nothing else under way: no room kept
    EXPECT_EQ(ledger.bytes(), 500u);
}

TEST_F(Ledger, ARestartKeepsTheOrderOfUse) {
    for (int i = 0; i < 4; ++i)
        Put("p" + std::to_string(i) + ".jpg", 100, 600 - i);
    {
        PictureCacheLedger ledger(m_folder, PictureCacheLedger::kNoCap);
        const fs::file_time_type before = fs::last_write_time(m_folder + "/p0.jpg");
        EXPECT_TRUE(ledger.used("p1.jpg")) << "the first time due asks for writeTimes";
        EXPECT_FALSE(ledger.used("p0.jpg")) << "one due already";
        EXPECT_FALSE(ledger.used("p1.jpg")) << "shown again within the minute";
        // Showing a picture never waits on the disk: the times are written later, by a worker.
        EXPECT_EQ(fs::last_write_time(m_folder + "/p0.jpg"), before);
        ledger.writeTimes();
        EXPECT_NE(fs::last_write_time(m_folder + "/p0.jpg"), before);
    }
    // The pictures shown come after those that were not, in the order they were shown (on a
    // file system that keeps times finer than a second).
    const PictureCacheLedger restarted(m_folder, PictureCacheLedger::kNoCap);
    const std::vector<std::string> order = restarted.orderOfUse();
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order[0], "p2.jpg");
    EXPECT_EQ(order[1], "p3.jpg");
    EXPECT_EQ(std::set<std::string>(order.begin() + 2, order.end()),
              (std::set<std::string>{"p0.jpg", "p1.jpg"}));
}

// Files in subfolders are not the program's pictures (it writes only into the folder itself):
// however old, the cap leaves them alone and does not count them, so they cannot push the
// program's own pictures out either.
TEST_F(Ledger, TheCapNeverDeletesNorCountsAFileInASubfolder) {
    Put("sub/oldest_250x250.jpg", 400, 600);
    Put("sub/deeper/old.jpg", 400, 500);
    for (int i = 0; i < 3; ++i)
        Put("p" + std::to_string(i) + ".jpg", 100, 60 - i);
    PictureCacheLedger ledger(m_folder, 300);
    EXPECT_EQ(ledger.bytes(), 300u);
    Arrive(ledger, "new.jpg", 100);
    EXPECT_TRUE(Exists("sub/oldest_250x250.jpg"));
    EXPECT_TRUE(Exists("sub/deeper/old.jpg"));
    EXPECT_FALSE(Exists("p0.jpg")) << "the least recently used of the program's own goes";
    EXPECT_EQ(ledger.orderOfUse(), (std::vector<std::string>{"p1.jpg", "p2.jpg", "new.jpg"}));
    {
        const PictureCacheLedger::Download another(&ledger);  // makes room for its partial file
    }
    EXPECT_TRUE(Exists("sub/oldest_250x250.jpg"));
    // Pruning still takes a subfolder's stray picture, as it always did.
    ledger.prune({});
    EXPECT_FALSE(Exists("sub/oldest_250x250.jpg"));
    EXPECT_FALSE(Exists("sub/deeper/old.jpg"));
}

// The pruning lists the folder when it prunes: what came in after the listing at start is
// judged too, a stray picture deleted and a listed one counted from then on.
TEST_F(Ledger, PruningListsTheFolderWhenItPrunes) {
    const std::string listed = "http://img.example.com/listed.jpg";
    PictureCacheLedger ledger(m_folder, PictureCacheLedger::kNoCap);
    Put("0123456789abcdef0123456789abcdef_250x250.jpg", 300);
    Put(CacheFileName(listed, kTilePictureSuffix), 200);
    Put("sub/" + CacheFileName(listed, kDetailsPictureSuffix), 50);
    ledger.prune({listed});
    EXPECT_FALSE(Exists("0123456789abcdef0123456789abcdef_250x250.jpg"));
    EXPECT_TRUE(Exists(CacheFileName(listed, kTilePictureSuffix)));
    EXPECT_TRUE(Exists("sub/" + CacheFileName(listed, kDetailsPictureSuffix)));
    EXPECT_TRUE(ledger.holds(CacheFileName(listed, kTilePictureSuffix)));
    EXPECT_EQ(ledger.bytes(), 200u);
}

TEST_F(Ledger, PruningComesFirstThenTheCap) {
    const std::string listed = "http://img.example.com/listed.jpg";
    const std::string alsoListed = "http://img.example.com/also.jpg";
    Put(CacheFileName(listed, kTilePictureSuffix), 300, 50);
    Put(CacheFileName(listed, kDetailsPictureSuffix), 300, 10);
    Put(CacheFileName(alsoListed, kTilePictureSuffix), 300, 20);
    Put("0123456789abcdef0123456789abcdef_250x250.jpg", 300, 5);  // a deal gone from the feed
    PictureCacheLedger ledger(m_folder, 700);
    ledger.prune({listed, alsoListed});
    // The stray picture goes however recent; then the oldest listed one, for the cap.
    EXPECT_FALSE(Exists("0123456789abcdef0123456789abcdef_250x250.jpg"));
    EXPECT_FALSE(Exists(CacheFileName(listed, kTilePictureSuffix)));
    EXPECT_EQ(ledger.orderOfUse(),
              (std::vector<std::string>{CacheFileName(alsoListed, kTilePictureSuffix),
                                        CacheFileName(listed, kDetailsPictureSuffix)}));
    EXPECT_EQ(BytesOnDisk(), 600u);
}

TEST_F(Ledger, NeitherPruningNorTheCapDeletesADownloadUnderWay) {
    // A download of this run holds its file: its partial file is neither a leftover nor a
    // stray picture, and its final name is not evicted the moment it arrives.
    const std::string path = m_folder + "/0123456789abcdef0123456789abcdef_250x250.jpg";
    Put("old_250x250.jpg", 100, 50);
    const PictureDownloadClaim claim(path);
    ASSERT_TRUE(claim.claimed());
    std::ofstream(PartialFileName(path)) << "half a picture";
    PictureCacheLedger ledger(m_folder, 0);
    ledger.prune({});
    EXPECT_TRUE(fs::exists(PartialFileName(path)));
    EXPECT_FALSE(Exists("old_250x250.jpg"));
    std::ofstream(path) << "a whole picture";
    PictureCacheLedger restarted(m_folder, 0);
    restarted.prune({});
    EXPECT_TRUE(fs::exists(path));
}

}  // namespace
