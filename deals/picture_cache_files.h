#pragma once
// The picture cache's files as both its downloads and its ledger see them: what a picture's file
// is called, how large one may grow, which files a download under way holds, and deleting a file
// without taking one from under a download. Everything that names, claims or deletes a cache
// file comes through here.

#include <cstddef>
#include <string>
#include <string_view>

inline constexpr std::string_view kTilePictureSuffix = "_250x250.jpg";
inline constexpr std::string_view kDetailsPictureSuffix = "_310x310.jpg";

// The largest picture file a download may write; a larger reply fails like any failed download.
inline constexpr std::size_t kMaxPictureFileBytes = 16 * 1024 * 1024;

// The name of url's picture file in the cache folder: MD5Print(MD5String(url)) + suffix.
std::string CacheFileName(const std::string& url, std::string_view suffix);

// True while a download holds the cache file at path (see PictureDownloadClaim).
bool DownloadHolds(const std::string& path);

// Deletes the regular file at path unless a download holds it, as its cache file or as that
// file's partial file. True when no such file is left there. Links and folders are left alone
// (false).
bool DeleteCacheFileUnlessDownloading(const std::string& path);

// Marks the cache file at path as being downloaded for as long as it exists, unless another
// download holds it already (claimed() false): lookups of that file meanwhile get nothing and
// start no download of their own. Every download holds one.
class PictureDownloadClaim {
public:
    explicit PictureDownloadClaim(std::string path);
    ~PictureDownloadClaim();
    PictureDownloadClaim(const PictureDownloadClaim&) = delete;
    PictureDownloadClaim& operator=(const PictureDownloadClaim&) = delete;

    bool claimed() const { return m_claimed; }

private:
    std::string m_path;
    bool m_claimed = false;
};
