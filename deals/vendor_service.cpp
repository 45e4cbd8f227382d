#include "deals/vendor_service.h"

#include <cstdlib>
#include <exception>

#include "deals/start_budget.h"
#include "services/http/http_client.h"
#include "services/http/reply_reader.h"
#include "services/number_text.h"

namespace {

constexpr char kDefaultServiceBaseUrl[] = "http://127.0.0.1:8787";
constexpr char kFallbackVersion[] = "3.0.0.0";
// A longer reply cannot be a version text of ours ("3.0.0.0" followed by a line end, an error
// page served with status 200); it is treated as if the service had said nothing new.
constexpr std::size_t kLongestVersionText = 7;

}  // namespace

std::string ServiceBaseUrlFrom(const char* setting) {
    if (!setting || !*setting)
        return kDefaultServiceBaseUrl;
    // Every path is appended with its own leading "/", so a setting written with a trailing one
    // ("http://host:8787/") must not double it.
    std::string url = setting;
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    return url.empty() ? std::string(kDefaultServiceBaseUrl) : url;
}

std::string ServiceBaseUrl() {
    // Read once: every request of a run goes to the same service.
    static const std::string url = ServiceBaseUrlFrom(std::getenv("ZORVIA_SERVICE_URL"));
    return url;
}

std::string FetchServiceVersion(const StartBudget& budget, const ProgramEnd& end) {
    std::string version;
    try {
        HttpClient client(end);
        // A silent or endless service costs the start ten seconds and a kilobyte at most.
        client.Limits.Deadline = budget.versionDeadline();
        client.Limits.MaxTextBytes = kLongestVersionReply;
        ApplySystemProxy(client);
        Disconnect(client);
        version = FetchText(client, ServiceBaseUrl() + kVersionPath);
        Disconnect(client);
    } catch (...) {
        return kFallbackVersion;
    }
    return VersionFromReply(std::move(version));
}

std::string VersionFromReply(std::string reply) {
    if (reply.size() > kLongestVersionText)
        return kFallbackVersion;
    // An error word or a captive portal's page ("error", "OK", "<html>") would sort above every
    // real version and send each start to the updater; only digits and dots make a version.
    if (reply.find_first_not_of("0123456789.") != std::string::npos)
        return kFallbackVersion;
    return reply;
}

namespace {

// The client's limits for one request, put back as they were when it ends however it ends.
class LimitsForOneRequest {
public:
    LimitsForOneRequest(HttpClient& client, const HttpLimits& limits)
        : m_client(client), m_usual(client.Limits) {
        client.Limits = limits;
    }
    ~LimitsForOneRequest() { m_client.Limits = m_usual; }
    LimitsForOneRequest(const LimitsForOneRequest&) = delete;
    LimitsForOneRequest& operator=(const LimitsForOneRequest&) = delete;

private:
    HttpClient& m_client;
    HttpLimits m_usual;
};

}  // namespace

std::string FetchDealFeed(HttpClient& client, const StartBudget& budget) {
    std::string text;
    StringSink sink(text);
    FetchDealFeed(client, budget, sink);
    return text;
}

void FetchDealFeed(HttpClient& client, const StartBudget& budget, BodySink& into) {
    // The feed alone keeps the start's deadline: a sales count asked later on the same client
    // has the usual limits.
    HttpLimits limits = client.Limits;
    limits.Deadline = budget.feedDeadline();
    const LimitsForOneRequest feedLimits(client, limits);
    Disconnect(client);
    FetchText(client, ServiceBaseUrl() + kDealFeedPath, into);
    Disconnect(client);
}

int32_t FetchSalesNum(HttpClient& client, const std::string& num_iid, int32_t fallback) {
    // The id goes into the address exactly as the feed gave it: the service expects it raw.
    const std::string url = ServiceBaseUrl() + kSalesCountPath + num_iid;
    const std::string body = FetchText(client, url);
    return ReadSalesCount(body).value_or(fallback);
}
