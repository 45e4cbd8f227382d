// The picture cache's cap at work: what a new picture costs when the cache is full (the least
// recently used picture is deleted to make room), what showing a picture costs the ledger, and
// what the one listing at start costs. The files are real, in the system's temporary folder.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "deals/picture_cache_ledger.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

struct Folder {
    fs::path path;
    explicit Folder(const std::string& purpose) {
        path = fs::temp_directory_path() /
               ("zorvia-eviction-" + purpose + "-" + std::to_string(::getpid()));
        fs::create_directories(path);
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    void put(const std::string& name, const std::string& bytes) const {
        std::ofstream(path / name, std::ios::binary) << bytes;
    }
};

std::string NameOf(long i) {
    return "p" + std::to_string(i) + "_250x250.jpg";
}

// A full cache of range(0) pictures of range(1) bytes each; every new picture evicts one. Only
// admit() is timed: the bookkeeping and the deletion of the least recently used file.
void BM_NewPictureEvictsTheOldest(benchmark::State& state) {
    const long pictures = state.range(0);
    const std::string bytes(static_cast<size_t>(state.range(1)), 'j');
    Folder folder("admit");
    for (long i = 0; i < pictures; ++i)
        folder.put(NameOf(i), bytes);
    PictureCacheLedger ledger(folder.path.string(),
                              static_cast<std::uint64_t>(pictures) * bytes.size());
    ledger.keepNearView({});
    long next = pictures;
    for (auto _ : state) {
        const std::string name = NameOf(next++);
        const Clock::time_point start = Clock::now();
        ledger.admit(name, bytes.size());
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        // The download's rename, outside the timing.
        folder.put(name, bytes);
    }
    state.counters["pictures"] = static_cast<double>(ledger.count());
    state.counters["MiB"] = static_cast<double>(ledger.bytes()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_NewPictureEvictsTheOldest)
    ->Args({256, 1 << 20})  // 256 MiB of 1 MiB pictures, the default cap
    ->Args({10000, 16 << 10})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(2000);

// The same without the files' deletion: what the ledger itself costs per picture.
void BM_LedgerBookkeepingOnly(benchmark::State& state) {
    const long pictures = state.range(0);
    Folder folder("bookkeeping");
    PictureCacheLedger ledger(folder.path.string(), PictureCacheLedger::kNoCap);
    for (long i = 0; i < pictures; ++i)
        ledger.admit(NameOf(i), 1);
    long next = 0;
    for (auto _ : state) {
        // Forgetting the oldest and admitting a new one: eviction without the file system.
        ledger.forget(NameOf(next));
        ledger.admit(NameOf(next + pictures), 1);
        ++next;
    }
}
BENCHMARK(BM_LedgerBookkeepingOnly)->Arg(10000)->Unit(benchmark::kNanosecond);

// A tile shows a picture: it becomes the most recently used (its file is touched at most once
// a minute, so in a steady scroll almost never).
void BM_PictureShown(benchmark::State& state) {
    Folder folder("shown");
    PictureCacheLedger ledger(folder.path.string(), PictureCacheLedger::kNoCap);
    const long pictures = 10000;
    std::vector<std::string> names;
    for (long i = 0; i < pictures; ++i) {
        names.push_back(NameOf(i));
        ledger.admit(names.back(), 1);
    }
    size_t next = 0;
    for (auto _ : state) {
        ledger.used(names[next]);
        next = (next + 7919) % names.size();
    }
}
BENCHMARK(BM_PictureShown)->Unit(benchmark::kNanosecond);

// The listing at start of a cache of range(0) pictures: sizes, times and the order of use.
void BM_ListingAtStart(benchmark::State& state) {
    Folder folder("listing");
    for (long i = 0; i < state.range(0); ++i)
        folder.put(NameOf(i), "x");
    for (auto _ : state) {
        const PictureCacheLedger ledger(folder.path.string(), PictureCacheLedger::kNoCap);
        benchmark::DoNotOptimize(ledger.bytes());
    }
}
BENCHMARK(BM_ListingAtStart)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
