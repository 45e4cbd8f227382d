/*
 * Gives each worker its own HttpClient with the system proxy: fetch clears that client's cookies
 * and routes FetchPictureInto through it, PictureHost turns a URL into its "host:port" key, and
 * KeepResponsive forwards to AntiFreeze's event dispatch.
 */
#include "deals/picture_download.h"

#include <QCoreApplication>

#include "deals/picture_cache.h"
#include "services/http/anti_freeze.h"
#include "services/http/cookie_jar.h"
#include "services/http/http_client.h"
#include "services/http/request_url.h"

PictureDownloader::PictureDownloader(const ProgramEnd* end)
    : m_client(end != nullptr ? std::make_unique<HttpClient>(*end)
                              : std::make_unique<HttpClient>()) {
    ApplySystemProxy(*m_client);
}

PictureDownloader::~PictureDownloader() = default;

std::optional<std::string> PictureDownloader::fetch(const std::string& url, std::string_view suffix,
                                                    const std::string& path, PictureFetch how,
                                                    DownloadFailure* failure) {
    // Cleared before each request, so no cookie from an earlier reply goes out with it.
    m_client->cookies().Clear();
    how.client = m_client.get();
    return FetchPictureInto(url, suffix, path, how, failure);
}

std::string PictureHost(const std::string& url) {
    try {
        const RequestUrl target = ReadRequestUrl(url);
        return target.host + ":" + std::to_string(target.port);
    } catch (...) {
        return {};
    }
}

void KeepResponsive() {
    AntiFreeze::DispatchPendingEvents();
}
