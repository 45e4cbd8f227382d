#include "deals/picture_cache_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>

#include "services/http/http_client.h"
#include "services/md5.h"

namespace {

// Cache files whose download is under way. The user interface keeps running while a download
// waits, so a click can ask for the same picture again, and the start fetches several pictures
// at once on worker threads; a second download into the same file would truncate the first
// one's output under it. Never destroyed: a worker still downloading when the process ends must
// not find the set gone.
struct InFlightSet {
    std::mutex lock;
    std::set<std::string> paths;
};

InFlightSet& DownloadsInFlight() {
    static auto* downloads = new InFlightSet;
    return *downloads;
}

}  // namespace

std::string CacheFileName(const std::string& url, std::string_view suffix) {
    std::string name = MD5Print(MD5String(url));
    name += suffix;
    return name;
}

bool DownloadHolds(const std::string& path) {
    InFlightSet& downloads = DownloadsInFlight();
    const std::lock_guard<std::mutex> hold(downloads.lock);
    return downloads.paths.count(path) != 0;
}

PictureDownloadClaim::PictureDownloadClaim(std::string path) : m_path(std::move(path)) {
    InFlightSet& downloads = DownloadsInFlight();
    const std::lock_guard<std::mutex> hold(downloads.lock);
    m_claimed = downloads.paths.insert(m_path).second;
}

PictureDownloadClaim::~PictureDownloadClaim() {
    if (!m_claimed)
        return;
    InFlightSet& downloads = DownloadsInFlight();
    const std::lock_guard<std::mutex> hold(downloads.lock);
    downloads.paths.erase(m_path);
}

bool DeleteCacheFileUnlessDownloading(const std::string& path) {
    InFlightSet& downloads = DownloadsInFlight();
    const std::lock_guard<std::mutex> hold(downloads.lock);
    // A download claims its file before it creates the partial one, and the claim is looked at
    // under the same lock as the file is deleted: no download loses its file here.
    if (downloads.paths.count(path) != 0)
        return false;
    for (const std::string& claimed : downloads.paths)
        if (PartialFileName(claimed) == path)
            return false;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return errno == ENOENT;
    if (!S_ISREG(info.st_mode))
        return false;
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}
