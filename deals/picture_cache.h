#pragma once
// The on-disk cache of deal pictures: $XDG_CACHE_HOME/zorvia/image (or a writable "image"
// folder beside the program, see picture_cache_folder.h), files named by the MD5 of the picture
// URL plus the size suffix.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "deals/picture_cache_files.h"

class HttpClient;
class ProgramEnd;

// ChooseImageCacheDir for the running program and user: where the start-up keeps the pictures.
std::string ImageCacheDir();

// Why a picture download failed, as far as trying it again goes.
enum class DownloadFailure {
    None,
    // It may pass: no connection, a read failure or a time-out, a status 408, 429 or 5xx, a
    // file that could not be written, or another download of the same file under way.
    Passing,
    // It will not pass in this run: any other refused status (a 4xx, a redirect), a picture
    // beyond kMaxPictureFileBytes, or an address that cannot be requested.
    Lasting,
};

class PictureCacheLedger;

// How a picture is downloaded; every member may be left out.
struct PictureFetch {
    // No download begins at or after it, and one under way ends by it.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    // The client to download on (its Limits are set to the picture limits); one of its own
    // otherwise, handed `end`.
    HttpClient* client = nullptr;
    // The program's end, which ends the download at its next wait once it is reached.
    const ProgramEnd* end = nullptr;
    // The cache's ledger: room is made for the new file, and the file counted, before it takes
    // its name; it is held meanwhile.
    PictureCacheLedger* ledger = nullptr;
    // Called when the whole picture is in its partial file, just before it takes its name.
    std::function<void()> beforeRename;
};

// Makes sure the picture is in the cache file at path (CacheFileName(url, suffix) in the cache
// folder): an existing file is trusted, otherwise url + suffix is downloaded into it, as `how`
// says. Returns the path when a file is there afterwards; nullopt when the download failed, the
// file could not be created, or a download of the same file is already under way. A download
// killed half-way leaves only a partial file (see PartialFileName), which the next start
// removes; one whose partial file is lost before it takes its name (deleted by someone else) is
// made again. When it fails, *failure (if given) says whether that may pass.
// Safe to call from any thread; of two calls for one path at the same time only one downloads,
// the other gets nullopt.
std::optional<std::string> FetchPictureInto(const std::string& url, std::string_view suffix,
                                            const std::string& path, const PictureFetch& how = {},
                                            DownloadFailure* failure = nullptr);
