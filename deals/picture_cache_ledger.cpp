#include "deals/picture_cache_ledger.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <tuple>

#include "deals/picture_cache_files.h"
#include "services/file_utils.h"
#include "services/md5.h"

namespace {

// Listed paths begin with the folder as the listing writes it: with one "/" after it and no
// doubled separators.
std::string ListedFolder(const std::string& folder) {
    std::string listed;
    for (const char ch : folder + "/") {
        if (ch == '/' && !listed.empty() && listed.back() == '/')
            continue;
        listed += ch;
    }
    return listed;
}

bool IsLeftoverPartialFile(const std::string& name) {
    // Downloads write "<name>.part.jpg" beside "<name>.jpg" in the folder itself.
    constexpr std::string_view kPartial = ".part.jpg";
    return name.find('/') == std::string::npos && name.size() > kPartial.size() &&
           name.compare(name.size() - kPartial.size(), kPartial.size(), kPartial) == 0;
}

std::string BareName(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// The digest a picture's file is named by (CacheFileName with either suffix), or none for a
// name that is not a picture's.
std::optional<std::string> DigestNamed(const std::string& bareName) {
    for (const std::string_view suffix : {kTilePictureSuffix, kDetailsPictureSuffix}) {
        if (bareName.size() > suffix.size() &&
            std::string_view(bareName).substr(bareName.size() - suffix.size()) == suffix)
            return bareName.substr(0, bareName.size() - suffix.size());
    }
    return std::nullopt;
}

// Between two touches of a file shown again and again, at least this long.
constexpr std::chrono::minutes kTouchInterval{1};

}  // namespace

PictureCacheLedger::PictureCacheLedger(std::string folder, std::uint64_t capBytes)
    : m_folder(std::move(folder)), m_cap(capBytes) {
    struct Listed {
        std::string name;
        std::uint64_t bytes;
        struct timespec modified;
    };
    std::vector<Listed> listed;
    const std::string prefix = ListedFolder(m_folder);
    for (const std::string& path : ListFilesByExt(m_folder, "jpg")) {
        if (path.compare(0, prefix.size(), prefix) != 0)
            continue;
        std::string name = path.substr(prefix.size());
        // The program keeps its pictures in the folder itself; what lies in a subfolder was put
        // there by someone else, and the cap neither counts it nor deletes it.
        if (name.find('/') != std::string::npos)
            continue;
        if (IsLeftoverPartialFile(name)) {
            DeleteCacheFileUnlessDownloading(pathOf(name));
            continue;
        }
        // Links and other non-files named "*.jpg" are none of the cache's business.
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        listed.push_back({std::move(name), static_cast<std::uint64_t>(info.st_size), info.st_mtim});
    }
    std::sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
        return std::tie(a.modified.tv_sec, a.modified.tv_nsec, a.name) <
               std::tie(b.modified.tv_sec, b.modified.tv_nsec, b.name);
    });
    for (Listed& file : listed) {
        m_bytes += file.bytes;
        m_largest = std::max(m_largest, std::min<std::uint64_t>(file.bytes, kMaxPictureFileBytes));
        m_order.push_back({std::move(file.name), file.bytes, std::nullopt});
        m_at.emplace(m_order.back().name, std::prev(m_order.end()));
    }
}

std::uint64_t PictureCacheLedger::bytes() const {
    const std::lock_guard<std::mutex> hold(m_lock);
    return m_bytes;
}

std::size_t PictureCacheLedger::count() const {
    const std::lock_guard<std::mutex> hold(m_lock);
    return m_order.size();
}

bool PictureCacheLedger::holds(const std::string& name) const {
    const std::lock_guard<std::mutex> hold(m_lock);
    return m_at.count(name) != 0;
}

std::vector<std::string> PictureCacheLedger::orderOfUse() const {
    const std::lock_guard<std::mutex> hold(m_lock);
    std::vector<std::string> names;
    names.reserve(m_order.size());
    for (const Entry& entry : m_order)
        names.push_back(entry.name);
    return names;
}

bool PictureCacheLedger::used(const std::string& name) {
    const std::lock_guard<std::mutex> hold(m_lock);
    const auto at = m_at.find(name);
    if (at == m_at.end())
        return false;
    m_order.splice(m_order.end(), m_order, at->second);
    const Clock::time_point now = Clock::now();
    Entry& entry = *at->second;
    if (entry.touched && now - *entry.touched < kTouchInterval)
        return false;
    entry.touched = now;
    m_timesDue.push_back(name);
    return m_timesDue.size() == 1;
}

void PictureCacheLedger::writeTimes() {
    std::vector<std::string> due;
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        due.swap(m_timesDue);
    }
    // The file's modification time is the order of use that the next start reads; a file
    // that cannot be touched (evicted meanwhile) only loses its place there.
    for (const std::string& name : due)
        ::utimensat(AT_FDCWD, pathOf(name).c_str(), nullptr, 0);
}

void PictureCacheLedger::keepNearView(const std::vector<std::string>& names) {
    std::unordered_set<std::string> nearView(names.begin(), names.end());
    const std::lock_guard<std::mutex> hold(m_lock);
    m_nearView.swap(nearView);
}

PictureCacheLedger::Hold::Hold(PictureCacheLedger* ledger, std::string name)
    : m_ledger(ledger), m_name(std::move(name)) {
    if (!m_ledger)
        return;
    const std::lock_guard<std::mutex> hold(m_ledger->m_lock);
    ++m_ledger->m_held[m_name];
}

PictureCacheLedger::Hold::~Hold() {
    if (!m_ledger)
        return;
    const std::lock_guard<std::mutex> hold(m_ledger->m_lock);
    const auto at = m_ledger->m_held.find(m_name);
    if (--at->second != 0)
        return;
    m_ledger->m_held.erase(at);
    // A picture admitted while this one was held may have passed the cap: room is made now
    // rather than at the next download, which may never come.
    m_ledger->makeRoom(0, std::string());
}

PictureCacheLedger::Download::Download(PictureCacheLedger* ledger) : m_ledger(ledger) {
    if (!m_ledger)
        return;
    const std::lock_guard<std::mutex> hold(m_ledger->m_lock);
    ++m_ledger->m_downloads;
    // Its partial file will take room too: as much as the largest picture so far, made now so
    // that the folder as a whole stays under the cap while the partial files grow.
    m_ledger->makeRoom(static_cast<std::uint64_t>(m_ledger->m_downloads) * m_ledger->m_largest,
                       std::string());
}

PictureCacheLedger::Download::~Download() {
    if (!m_ledger)
        return;
    const std::lock_guard<std::mutex> hold(m_ledger->m_lock);
    --m_ledger->m_downloads;
}

void PictureCacheLedger::admit(const std::string& name, std::uint64_t bytes) {
    const std::lock_guard<std::mutex> hold(m_lock);
    if (const auto at = m_at.find(name); at != m_at.end())
        erase(at->second);  // an earlier file of the name, replaced
    m_largest = std::max(m_largest, bytes);
    // Room for the partial files of the other downloads under way as well (pictures are
    // bounded by kMaxPictureFileBytes, so this cannot overflow).
    const auto others = static_cast<std::uint64_t>(std::max(m_downloads - 1, 0));
    makeRoom(bytes + others * m_largest, name);
    m_bytes += bytes;
    m_order.push_back({name, bytes, Clock::now()});
    m_at.emplace(name, std::prev(m_order.end()));
}

void PictureCacheLedger::forget(const std::string& name) {
    const std::lock_guard<std::mutex> hold(m_lock);
    if (const auto at = m_at.find(name); at != m_at.end())
        erase(at->second);
}

bool PictureCacheLedger::learn(const std::string& name) {
    if (holds(name))
        return true;
    struct stat info {};
    if (::lstat(pathOf(name).c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    const std::lock_guard<std::mutex> hold(m_lock);
    if (m_at.count(name) != 0)  // a download counted it meanwhile
        return true;
    const auto bytes = static_cast<std::uint64_t>(info.st_size);
    m_bytes += bytes;
    m_largest = std::max(m_largest, std::min<std::uint64_t>(bytes, kMaxPictureFileBytes));
    m_order.push_front({name, bytes, std::nullopt});
    m_at.emplace(name, m_order.begin());
    return true;
}

void PictureCacheLedger::prune(const std::vector<std::string>& imageUrls) {
    // Listed now, not at start: a picture that came into the folder since (from another copy of
    // the program, or by hand) is pruned like any other.
    struct Listed {
        std::string name;  // relative to the folder
        std::string digest;
    };
    std::vector<Listed> listed;
    std::unordered_map<std::string, bool> wanted;  // a listed file's digest -> a URL has it
    const std::string prefix = ListedFolder(m_folder);
    for (std::string& path : ListFilesByExt(m_folder, "jpg")) {
        if (path.compare(0, prefix.size(), prefix) != 0)
            continue;
        std::string name = path.substr(prefix.size());
        std::optional<std::string> digest = DigestNamed(BareName(name));
        if (digest)
            wanted.emplace(*digest, false);
        listed.push_back({std::move(name), digest ? std::move(*digest) : std::string()});
    }
    // A feed may list far more deals than the cache holds pictures (100,000 against the few
    // dozen of the screens seen so far), so each URL's digest is looked for among the digests
    // the listed files are named by, rather than both names of every URL being gathered first.
    if (!wanted.empty()) {
        for (const std::string& url : imageUrls) {
            const auto found = wanted.find(MD5Print(MD5String(url)));
            if (found != wanted.end())
                found->second = true;
        }
    }
    for (const Listed& file : listed) {
        const bool kept = !file.digest.empty() && wanted[file.digest];
        if (!kept) {
            if (DeleteCacheFileUnlessDownloading(pathOf(file.name)))
                forget(file.name);
        } else if (file.name.find('/') == std::string::npos) {
            learn(file.name);  // a picture of the feed's that came in unknown is counted
        }
    }
    const std::lock_guard<std::mutex> hold(m_lock);
    makeRoom(0, std::string());
}

void PictureCacheLedger::makeRoom(std::uint64_t incoming, const std::string& keep) {
    for (auto it = m_order.begin(); it != m_order.end();) {
        if (m_bytes <= m_cap && incoming <= m_cap - m_bytes)
            return;
        const auto next = std::next(it);
        const bool kept =
            it->name == keep || m_nearView.count(it->name) != 0 || m_held.count(it->name) != 0;
        if (!kept && DeleteCacheFileUnlessDownloading(pathOf(it->name)))
            erase(it);
        it = next;
    }
}

void PictureCacheLedger::erase(Order::iterator at) {
    m_bytes -= at->bytes;
    m_at.erase(at->name);
    m_order.erase(at);
}
