#pragma once
// What the picture pipeline needs of the network, kept below it: a worker's own downloader, the
// host a download counts against, and keeping the user interface responsive while it waits.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "deals/picture_cache.h"

class HttpClient;
class ProgramEnd;

// One worker's picture downloads on a client of its own (with the user's proxy), so that a
// server that keeps the connection open serves the next picture without a new connection. Each
// request goes out as the only request of a fresh client would: no cookies from earlier replies.
// A download under way gives up at its next wait once `end` (if any) is reached.
class PictureDownloader {
public:
    explicit PictureDownloader(const ProgramEnd* end);
    ~PictureDownloader();
    PictureDownloader(const PictureDownloader&) = delete;
    PictureDownloader& operator=(const PictureDownloader&) = delete;

    // FetchPictureInto on this downloader's client (whatever how.client says).
    std::optional<std::string> fetch(const std::string& url, std::string_view suffix,
                                     const std::string& path, PictureFetch how,
                                     DownloadFailure* failure);

private:
    std::unique_ptr<HttpClient> m_client;
};

// "host:port" that the download of url (with its suffix) goes to, as a limit per host counts
// it; "" when the URL cannot be read (the download fails at once anyway).
std::string PictureHost(const std::string& url);

// On the user-interface thread while the responsiveness hook is in force, dispatches the
// pending events; elsewhere does nothing.
void KeepResponsive();
