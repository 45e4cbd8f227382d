#include "deals/picture_cache.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

#include "deals/picture_cache_folder.h"
#include "deals/picture_cache_ledger.h"
#include "services/file_utils.h"
#include "services/http/http_client.h"
#include "services/http/request_failure.h"
#include "services/http/request_url.h"
#include "services/program_end.h"

namespace {

std::string ExecutableFolder() {
    if (QCoreApplication::instance())
        return QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString();
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return ".";
    return exe.parent_path().string();
}

}  // namespace

std::string ImageCacheDir() {
    return ChooseImageCacheDir(ExecutableFolder(), std::getenv("XDG_CACHE_HOME"), UserHomeFolder());
}

namespace {

// Downloads whose partial file was lost are made again this many times at most.
constexpr int kDownloadsOfALostFile = 3;

// A file that could not be written may pass as well as a failed request may.
DownloadFailure FailureOf(const std::exception_ptr& error) {
    return RequestFailureMayPass(error) ? DownloadFailure::Passing : DownloadFailure::Lasting;
}

bool CanBeRequested(const std::string& url) {
    try {
        ReadRequestUrl(url);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

std::optional<std::string> FetchPictureInto(const std::string& url, std::string_view suffix,
                                            const std::string& path, const PictureFetch& how,
                                            DownloadFailure* failure) {
    const auto fail = [failure](DownloadFailure why) -> std::optional<std::string> {
        if (failure)
            *failure = why;
        return std::nullopt;
    };
    if (failure)
        *failure = DownloadFailure::None;
    // While its download is under way a picture has no file under its name yet, and a second
    // download would write into the same partial file.
    if (DownloadHolds(path))
        return fail(DownloadFailure::Passing);
    if (IsFile(path))
        return path;
    const std::string source = url + std::string(suffix);
    if (!CanBeRequested(source))
        return fail(DownloadFailure::Lasting);

    // Every picture download keeps the same bounds, on whichever thread and client it runs.
    HttpLimits limits;
    limits.MaxFileBytes = kMaxPictureFileBytes;
    if (how.deadline) {
        if (std::chrono::steady_clock::now() >= *how.deadline)
            return fail(DownloadFailure::Passing);  // none begins once the deadline has passed
        limits.Deadline = *how.deadline;
    }
    std::unique_ptr<HttpClient> own;
    HttpClient* client = how.client;
    if (client == nullptr) {
        own = how.end != nullptr ? std::make_unique<HttpClient>(*how.end)
                                 : std::make_unique<HttpClient>();
        ApplySystemProxy(*own);
        client = own.get();
    }
    client->Limits = limits;

    const PictureDownloadClaim mark(path);
    if (!mark.claimed())  // another thread started the same download just now
        return fail(DownloadFailure::Passing);
    const std::string name = path.substr(path.rfind('/') + 1);
    const PictureCacheLedger::Hold held(how.ledger, name);
    const PictureCacheLedger::Download underWay(how.ledger);
    for (int download = 1;; ++download) {
        bool whole = false;  // the body was complete: a failure after it lost the file
        FileFetchSteps steps;
        steps.beforeRename = [&](std::uint64_t bytes) {
            whole = true;
            if (how.ledger)
                how.ledger->admit(name, bytes);
            if (how.beforeRename)
                how.beforeRename();
        };
        bool fetched = false;
        try {
            fetched = FetchToFile(*client, source, path, &steps);
        } catch (const std::exception&) {
            // The file could not be created (a folder that cannot be made, no permission): the
            // picture stays missing like after a failed download, and is tried again later.
            return fail(DownloadFailure::Passing);
        }
        if (fetched && IsFile(path))
            return path;
        if (whole && how.ledger)
            how.ledger->forget(name);
        if (!whole)
            return fail(FailureOf(steps.failure));
        if (download == kDownloadsOfALostFile || Reached(client->end()))
            return fail(DownloadFailure::Passing);
    }
}
