#pragma once
// What the picture pipeline needs of the network, kept below it: a worker's own downloader, the
// host a download counts against, and whether the program is on its way out.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "deals/picture_cache.h"

class HttpClient;

// One worker's picture downloads on a client of its own (with the user's proxy), so that a
// server that keeps the connection open serves the next picture without a new connection. Each
// request goes out as the only request of a fresh client would: no cookies from earlier replies.
class PictureDownloader {
public:
    PictureDownloader();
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

// True once the program is closing: every network wait gives up at its next slice.
bool ProgramClosing();
// On the user-interface thread while the responsiveness hook is in force, dispatches the
// pending events; elsewhere does nothing.
void KeepResponsive();
