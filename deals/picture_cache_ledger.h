#pragma once
// What the picture cache holds, kept in memory so that no picture costs a look at the disk:
// each picture file's size, the order in which the pictures were last used, and a cap on their
// total. Made from one listing of the folder at start; downloads, eviction, pruning and deleted
// bad pictures keep it up to date. Safe to use from any thread.
//
// Names are file names in the folder itself (CacheFileName), where the program keeps its
// pictures. Files in subfolders are none of the cap's business: they are neither counted nor
// ever evicted (only pruning, which lists the folder afresh, deletes those).

#include <chrono>
#include <cstdint>
#include <limits>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class PictureCacheLedger {
public:
    static constexpr std::uint64_t kNoCap = std::numeric_limits<std::uint64_t>::max();

    // Lists the ".jpg" files of folder and keeps the regular ones: their sizes, and an order of
    // use seeded from their modification times, oldest first (the file of a picture shown is
    // touched, see used(), so a restart keeps the order of the last run).
    // The partial files that downloads of an earlier run left beside their final names are
    // never pictures: they are deleted on the way, unless a download of this run holds them.
    PictureCacheLedger(std::string folder, std::uint64_t capBytes);
    PictureCacheLedger(const PictureCacheLedger&) = delete;
    PictureCacheLedger& operator=(const PictureCacheLedger&) = delete;

    const std::string& folder() const { return m_folder; }
    std::uint64_t capBytes() const { return m_cap; }
    // What the pictures listed here take, in bytes of file size.
    std::uint64_t bytes() const;
    std::size_t count() const;
    bool holds(const std::string& name) const;
    // The names from the least to the most recently used.
    std::vector<std::string> orderOfUse() const;

    // A tile or the details window shows the picture: it becomes the most recently used. Its
    // file's modification time follows, at most once a minute, for the next start's order; that
    // is written by writeTimes(), never here, so that the thread that paints never waits on the
    // disk. True when this made a time due where none was, the moment to have writeTimes() run.
    bool used(const std::string& name);
    // Writes the modification times that used() made due (a file that cannot be touched only
    // loses its place at the next start). Touches the disk: called on a worker.
    void writeTimes();
    // The pictures in or near the view, never evicted; each call replaces the last one's.
    void keepNearView(const std::vector<std::string>& names);

    // Keeps a picture from eviction while it is downloaded or read; a null ledger holds nothing.
    // When the last hold of a picture ends, pictures go until the cap holds again.
    class Hold {
    public:
        Hold(PictureCacheLedger* ledger, std::string name);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        PictureCacheLedger* m_ledger;
        std::string m_name;
    };

    // Counts a download under way for as long as it lives, and makes room for its partial file
    // when it begins (as large as the largest picture so far); a null ledger counts nothing.
    class Download {
    public:
        explicit Download(PictureCacheLedger* ledger);
        ~Download();
        Download(const Download&) = delete;
        Download& operator=(const Download&) = delete;

    private:
        PictureCacheLedger* m_ledger;
    };

    // A download of `bytes` is complete and about to take the name: the least recently used
    // pictures are deleted until it fits under the cap, together with room for the partial
    // files of the other downloads under way (each as large as the largest picture so far), so
    // that the folder as a whole stays under the cap. None in or near the view, held, or being
    // downloaded goes; if those alone pass the cap, it is passed. Then the new picture is
    // counted as the most recently used.
    void admit(const std::string& name, std::uint64_t bytes);
    // The file is gone: deleted as a bad picture, or lost before it took its name.
    void forget(const std::string& name);
    // A picture file that came into the folder unknown to the ledger (not by a download of this
    // run) is counted from now on, as the least recently used: nothing says when it was last
    // shown. True when a regular file of that name is in the folder (counted before or now).
    // Touches the disk: called on a worker.
    bool learn(const std::string& name);

    // The start's pruning: the folder is listed now, subfolders included, and every ".jpg" whose
    // bare name is neither the 250 nor the 310 name of a listed URL is deleted (a file that
    // cannot be deleted stays, and so does a download under way). A picture of a listed URL that
    // came into the folder unknown to the ledger is counted from now on. Then the least recently
    // used go until the rest fit under the cap. Touches the disk: called on a worker.
    void prune(const std::vector<std::string>& imageUrls);

private:
    using Clock = std::chrono::steady_clock;
    struct Entry {
        std::string name;
        std::uint64_t bytes = 0;
        std::optional<Clock::time_point> touched;  // by used(), in this run
    };
    using Order = std::list<Entry>;

    std::string pathOf(const std::string& name) const { return m_folder + "/" + name; }
    // Deletes least recently used pictures, other than `keep`, until `incoming` more bytes fit
    // under the cap or nothing more may go. With m_lock held.
    void makeRoom(std::uint64_t incoming, const std::string& keep);
    void erase(Order::iterator at);  // with m_lock held

    const std::string m_folder;
    const std::uint64_t m_cap;
    mutable std::mutex m_lock;
    Order m_order;  // least recently used first
    std::unordered_map<std::string, Order::iterator> m_at;
    std::uint64_t m_bytes = 0;
    std::unordered_set<std::string> m_nearView;
    std::unordered_map<std::string, int> m_held;
    int m_downloads = 0;
    std::uint64_t m_largest = 0;          // of the pictures listed or admitted
    std::vector<std::string> m_timesDue;  // names whose file's time used() made due
};
