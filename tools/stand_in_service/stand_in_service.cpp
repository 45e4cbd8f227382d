// zorvia-vendor: a stand-in for the deal vendor's web service and the marketplace pages, for
// running and testing ZorviaII on one machine. See --help.
#include <httplib.h>
#include <signal.h>

#include <QGuiApplication>
#include <QString>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "catalogue.h"
#include "misbehaviour.h"
#include "pictures.h"
#include "services/date_time.h"

namespace {

// Printed to standard output for --help. When the arguments do not parse, it goes to standard
// error with exit code 2.
constexpr char kUsage[] =
    "usage: zorvia-vendor [options]\n"
    "  --host ADDRESS     address to listen on (default 127.0.0.1)\n"
    "  --port N           port to listen on (default 8787; 0 picks a free one)\n"
    "  --port-file FILE   write the port in use to FILE once listening\n"
    "  --version TEXT     the version text served, byte for byte (default 3.0.0.0)\n"
    "  --feed FILE        serve the bytes of FILE as the deal feed instead of the catalogue\n"
    "  --hold-feed FILE   hold every feed reply while FILE exists (at most 60 s)\n"
    "  --log FILE         log each answered request to FILE instead of the standard output\n"
    "  --log-headers      log the request headers too\n"
    "  --tls-cert FILE    serve HTTPS with this certificate chain (PEM; with --tls-key), and\n"
    "                     write https:// links; every completed handshake is logged\n"
    "  --tls-key FILE     the certificate's private key (PEM)\n"
    "  --misbehave MODE   answer as a hostile or broken network would; MODE is one of\n"
    "                     silent-version, silent-feed, slow-feed (one byte a second),\n"
    "                     silent-pictures, silent-sales, endless-chunked (the version reply),\n"
    "                     folded-headers (40,000 before the feed), feed-line-breaks (CR LF\n"
    "                     and a header line in some deals' picture URL and item id),\n"
    "                     hostile-item-urls (files, desktop entries, other schemes and\n"
    "                     options as item addresses), version-error-word (\"error\"),\n"
    "                     repeated-scans (every third deal's pictures: 2 MB progressive\n"
    "                     files repeating their last scan), cut-sales (sales counts that\n"
    "                     announce 4 bytes and end after 2)\n"
    "  --picture-bytes N  answer every picture outside the catalogue (/pic/NAME.jpg_250x250.jpg\n"
    "                     or _310x310.jpg) with a JPEG of N bytes: a drawn picture padded with\n"
    "                     comment segments (for measuring the picture cache)\n";

// Settings from the command line; the defaults apply to every option not given.
struct Options {
    std::string host = "127.0.0.1";
    int port = 8787;
    std::string portFile;
    std::string version = "3.0.0.0";
    std::string feedFile;
    std::string holdFile;
    std::string logFile;
    bool logHeaders = false;
    std::string tlsCert;
    std::string tlsKey;
    std::optional<Misbehaviour> misbehave;
    std::size_t pictureBytes = 0;  // 0: pictures outside the catalogue are not found
};

// Reads every argument in turn and returns false on the first unknown one, a flag missing its
// value, or a value out of range. --help is handled in main only as the first argument, so
// anywhere else it fails here. A repeated option keeps its last value.
bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument as the flag's value and advances i, so the loop does not read
        // that value as a flag. Returns false when the flag is the last argument.
        auto value = [&](std::string& into) {
            if (i + 1 >= argc)
                return false;
            into = argv[++i];
            return true;
        };
        std::string number;
        if (arg == "--host") {
            if (!value(options.host))
                return false;
        } else if (arg == "--port") {
            if (!value(number))
                return false;
            try {
                size_t used = 0;
                // stoi throws on text that is not a number or does not fit an int, and the throw
                // is caught below. used catches trailing text, so "80x" parses as 80 with used 2
                // and is refused.
                options.port = std::stoi(number, &used);
                if (used != number.size() || options.port < 0 || options.port > 65535)
                    return false;
            } catch (...) {
                return false;
            }
        } else if (arg == "--port-file") {
            if (!value(options.portFile))
                return false;
        } else if (arg == "--version") {
            if (!value(options.version))
                return false;
        } else if (arg == "--feed") {
            if (!value(options.feedFile))
                return false;
        } else if (arg == "--hold-feed") {
            if (!value(options.holdFile))
                return false;
        } else if (arg == "--log") {
            if (!value(options.logFile))
                return false;
        } else if (arg == "--log-headers") {
            options.logHeaders = true;
        } else if (arg == "--tls-cert") {
            if (!value(options.tlsCert))
                return false;
        } else if (arg == "--tls-key") {
            if (!value(options.tlsKey))
                return false;
        } else if (arg == "--picture-bytes") {
            if (!value(number))
                return false;
            try {
                size_t used = 0;
                const unsigned long long bytes = std::stoull(number, &used);
                // stoull accepts a leading minus and wraps it to a huge value, so the sign is
                // refused explicitly. The cap is 2^30 bytes, 1 GiB.
                if (used != number.size() || number[0] == '-' || bytes > (1ull << 30))
                    return false;
                options.pictureBytes = static_cast<std::size_t>(bytes);
            } catch (...) {
                return false;
            }
        } else if (arg == "--misbehave") {
            std::string mode;
            if (!value(mode))
                return false;
            // An unknown mode yields an empty optional, which fails the parse.
            options.misbehave = ReadMisbehaviour(mode);
            if (!options.misbehave)
                return false;
        } else {
            return false;
        }
    }
    // Both halves of the certificate or neither; the misbehaving front speaks plain TCP only.
    if (options.tlsCert.empty() != options.tlsKey.empty())
        return false;
    return options.tlsCert.empty() || !options.misbehave;
}

// Reads the whole file as raw bytes and returns false only when it cannot be opened.
bool readFile(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream content;
    content << in.rdbuf();
    bytes = content.str();
    return true;
}

// True when the file opens for reading, so one that exists but cannot be read counts as absent.
bool fileExists(const std::string& path) {
    return std::ifstream(path).good();
}

// Request log: one line per answered request, flushed at once so that a test reading the log
// while the service runs sees every request that has been answered.
class RequestLog {
public:
    // An empty path, or one that fopen cannot open for appending, sends the log to standard
    // output.
    explicit RequestLog(const std::string& path) {
        if (!path.empty())
            m_file = std::fopen(path.c_str(), "a");
        if (!m_file)
            m_file = stdout;
    }
    void write(const std::string& text) {
        // Request threads, the TLS handshake callback and the misbehaving front all write here, so
        // the mutex keeps each line whole.
        std::lock_guard<std::mutex> lock(m_mutex);
        std::fputs(text.c_str(), m_file);
        std::fflush(m_file);
    }

private:
    std::FILE* m_file = nullptr;
    std::mutex m_mutex;
};

// The badge is the price as tenths of the list price, followed by 折. A price of 59 against 99
// gives 5.96, printed as "6.0折". A list price of zero or less gives no badge, and
// DrawProductPicture then draws none.
std::string discountBadge(const CatalogueDeal& deal) {
    if (deal.sprice <= 0)
        return {};
    char text[16];
    std::snprintf(text, sizeof text, "%.1f折", deal.price / deal.sprice * 10.0);
    return text;
}

// Wraps body in a complete UTF-8 page. Only the title is escaped here, so callers must escape the
// values they put in body.
std::string page(const std::string& title, const std::string& body) {
    return "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>" +
           EscapeMarkup(title) +
           "</title><style>body{font-family:sans-serif;margin:2em;color:#333}"
           "h1{color:#e4393c;font-size:1.4em}.price{color:#e4393c;font-size:1.6em}"
           "del{color:#999}</style></head><body>\n" +
           body + "\n<p><small>ZorviaII 演示市场 (stand-in)</small></p></body></html>\n";
}

std::string priceText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// Builds the scheme and host part of the links a reply contains. A Host header made only of
// letters, digits, dots, dashes, colons and brackets is used as sent. Otherwise the listen address
// and port are used, with an IPv6 address bracketed, so host ::1 on port 8787 gives [::1]:8787.
std::string baseOf(const httplib::Request& request, const Options& options, int port) {
    std::string host = request.get_header_value("Host");
    // Only a plain host[:port] is echoed back into links; anything else falls back to ours.
    const bool plain = !host.empty() &&
                       host.find_first_not_of(
                           "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-:[]") ==
                           std::string::npos;
    if (!plain) {
        const bool v6 = options.host.find(':') != std::string::npos;
        host = (v6 ? "[" + options.host + "]" : options.host) + ":" + std::to_string(port);
    }
    return (options.tlsCert.empty() ? "http://" : "https://") + host;
}

// Set once the server exists, for use by the stopper thread in main.
httplib::Server* g_server = nullptr;

// Counts TLS handshakes in the log ("TLS handshake"), one per connection a client opens.
void LogHandshake(const SSL* ssl, int where, int /*ret*/) {
    if ((where & SSL_CB_HANDSHAKE_DONE) == 0)
        return;
    auto* log = static_cast<RequestLog*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
    if (log != nullptr)
        log->write("TLS handshake\n");
}

}  // namespace

int main(int argc, char** argv) {
    // SIGINT and SIGTERM stop the server from a thread of their own, not from a handler; they
    // are blocked before any other thread exists so that every thread inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Over TLS the server writes through OpenSSL's socket BIO, which sends without MSG_NOSIGNAL:
    // a client that hangs up mid-reply must cost that reply, not the whole service.
    ::signal(SIGPIPE, SIG_IGN);

    Options options;
    // --help and -h are recognised only as the first argument.
    if (argc > 1 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!ParseOptions(argc, argv, options)) {
        std::fputs(kUsage, stderr);
        // Exit code 2 is for bad arguments; the failures that follow use 1.
        return 2;
    }

    std::string feedBytes;
    // The feed file is read once here, so changes to it while the service runs are not served.
    if (!options.feedFile.empty() && !readFile(options.feedFile, feedBytes)) {
        std::fprintf(stderr, "zorvia-vendor: cannot read %s\n", options.feedFile.c_str());
        return 1;
    }

    // The pictures are drawn with Qt; no window system is needed for that.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt is given only the program name, so it sees none of the service's options. qtArgc must
    // outlive gui, which holds on to it.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QGuiApplication gui(qtArgc, qtArgv);

    // The catalogue is built from the local time at start-up.
    const Catalogue catalogue(CurrentLocalDateTime());
    const auto started = std::chrono::steady_clock::now();
    // Seconds since start on the steady clock, so wall-clock changes do not move the
    // time-dependent feed and sales counts.
    auto elapsedSeconds = [started] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };

    // Every picture is drawn up front, on this thread, so the request threads only hand out bytes.
    std::map<std::string, std::string> pictures;
    // Each deal gets two pictures, keyed by the exact request path the picture route sees, such as
    // /pic/<id>.jpg_250x250.jpg.
    for (const CatalogueDeal& deal : catalogue.deals()) {
        const QString badge = QString::fromStdString(discountBadge(deal));
        for (int size : {250, 310}) {
            const QByteArray jpeg =
                EncodeJpeg(DrawProductPicture(deal.kind, deal.colour, size, badge));
            const std::string name = "/pic/" + deal.numIid + ".jpg_" + std::to_string(size) + "x" +
                                     std::to_string(size) + ".jpg";
            pictures[name] = jpeg.toStdString();
        }
    }
    // Pictures of any size for any other name: one of each size, padded.
    std::map<std::string, std::string> paddedPictures;
    // One default-kind picture per size, with a badge, padded to pictureBytes. Each is keyed by
    // "250x250" or "310x310", the same text the picture route captures in its first group.
    if (options.pictureBytes > 0) {
        for (int size : {250, 310}) {
            const QByteArray jpeg = EncodeJpeg(
                DrawProductPicture(PictureKind{}, 0x3366aa, size, QStringLiteral("1.0")));
            paddedPictures[std::to_string(size) + "x" + std::to_string(size)] =
                PaddedJpeg(jpeg.toStdString(), options.pictureBytes);
        }
    }
    try {
        // Builds and converts a sample feed once before listening. If either step throws, the
        // service stops here with exit code 1 instead of failing inside a request.
        Utf8ToGbk(catalogue.FeedXml(0, "http://h", "http://h"));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zorvia-vendor: %s\n", error.what());
        return 1;
    }

    // The log is constructed before the server, so it is destroyed after it and the pointer stored
    // in the TLS context stays valid for the server's whole life.
    RequestLog log(options.logFile);
    std::unique_ptr<httplib::Server> serverOwner;
    if (options.tlsCert.empty()) {
        serverOwner = std::make_unique<httplib::Server>();
    } else {
        // Each TLS context gets the log and the handshake callback, then the certificate chain and
        // key. A false return here leaves the server invalid, which is checked just below.
        serverOwner = std::make_unique<httplib::SSLServer>([&](SSL_CTX& ctx) {
            SSL_CTX_set_app_data(&ctx, &log);
            SSL_CTX_set_info_callback(&ctx, LogHandshake);
            return SSL_CTX_use_certificate_chain_file(&ctx, options.tlsCert.c_str()) == 1 &&
                   SSL_CTX_use_PrivateKey_file(&ctx, options.tlsKey.c_str(), SSL_FILETYPE_PEM) ==
                       1 &&
                   SSL_CTX_check_private_key(&ctx) == 1;
        });
        if (!serverOwner->is_valid()) {
            std::fprintf(stderr, "zorvia-vendor: cannot use the certificate %s with the key %s\n",
                         options.tlsCert.c_str(), options.tlsKey.c_str());
            return 1;
        }
    }
    httplib::Server& server = *serverOwner;
    g_server = &server;
    // The route handlers capture port by reference, so after binding below they build links with
    // the port actually in use, including when --port 0 let the system pick it.
    int port = options.port;

    server.Get("/software/zor_version.php", [&](const httplib::Request&, httplib::Response& res) {
        // The version text goes out byte for byte, with no newline added.
        res.set_content(options.version, "text/plain");
    });

    // Shared by the feed handler's threads: the mutex gives each feed reply its own visit number,
    // counting from 1.
    std::mutex cookieMutex;
    unsigned visits = 0;
    server.Get(
        "/software/zor2_items.php", [&](const httplib::Request& req, httplib::Response& res) {
            // Polls every 20 ms on the request thread until the hold file is gone or 60 seconds
            // pass. Visit numbers are given after the hold, in the order replies are released.
            if (!options.holdFile.empty()) {
                const auto holdUntil = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                while (fileExists(options.holdFile) && std::chrono::steady_clock::now() < holdUntil)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            {
                std::lock_guard<std::mutex> lock(cookieMutex);
                res.set_header("Set-Cookie",
                               "zorvia_visit=" + std::to_string(++visits) + "; path=/; HttpOnly");
            }
            // A feed file goes out as it is, without the GBK conversion or charset label that the
            // catalogue feed gets.
            if (!options.feedFile.empty()) {
                res.set_content(feedBytes, "text/xml");
                return;
            }
            const std::string base = baseOf(req, options, port);
            // The feed reflects the seconds elapsed since start. The same base goes to both
            // address arguments, so its links point back at this service under the name the client
            // used.
            res.set_content(Utf8ToGbk(catalogue.FeedXml(elapsedSeconds(), base, base)),
                            "text/xml; charset=GBK");
        });

    server.Get("/software/zor2_item.php", [&](const httplib::Request& req, httplib::Response& res) {
        // Answers the deal's sales count at this moment as a bare number. An unknown num_iid gets
        // 404.
        const CatalogueDeal* deal = catalogue.find(req.get_param_value("num_iid"));
        if (!deal) {
            res.status = 404;
            res.set_content("unknown item", "text/plain");
            return;
        }
        res.set_content(std::to_string(Catalogue::SalesAfter(*deal, elapsedSeconds())),
                        "text/plain");
    });

    // Only the 250x250 and 310x310 sizes match this route; other picture paths get the server's
    // plain 404. Catalogue pictures are looked up by full path first, so a known id is never
    // answered with a padded picture. Without --picture-bytes the padded map is empty, and any
    // other name gets 404.
    server.Get(R"(/pic/[^/]+\.jpg_(250x250|310x310)\.jpg)",
               [&](const httplib::Request& req, httplib::Response& res) {
                   const auto found = pictures.find(req.path);
                   if (found != pictures.end()) {
                       res.set_content(found->second, "image/jpeg");
                       return;
                   }
                   const auto padded = paddedPictures.find(req.matches[1]);
                   if (padded == paddedPictures.end()) {
                       res.status = 404;
                       return;
                   }
                   res.set_content(padded->second, "image/jpeg");
               });

    server.Get("/market/item/item.htm", [&](const httplib::Request& req, httplib::Response& res) {
        const std::string id = req.get_param_value("id");
        const CatalogueDeal* deal = catalogue.find(id);
        std::string body;
        // An unknown id still answers 200, with a page saying the item has been taken down.
        if (deal) {
            const std::string base = baseOf(req, options, port);
            // Every value taken from the catalogue or the request is escaped. The picture link
            // uses base, so it follows the scheme and host of the request.
            body = "<h1>" + EscapeMarkup(deal->fullTitle) + "</h1>\n<p><img src=\"" + base +
                   "/pic/" + deal->numIid + ".jpg_310x310.jpg\" width=\"310\" height=\"310\"></p>" +
                   "<p class=\"price\">¥" + priceText(deal->price) + " <del>¥" +
                   priceText(deal->sprice) + "</del></p><p>已售 " +
                   std::to_string(Catalogue::SalesAfter(*deal, elapsedSeconds())) + " / " +
                   std::to_string(deal->stock) + " 件 · 卖家 " + EscapeMarkup(deal->nick) +
                   "</p>\n<p>宝贝编号 " + EscapeMarkup(deal->numIid) + "</p>";
        } else {
            body = "<h1>宝贝不存在</h1><p>编号 " + EscapeMarkup(id) + " 的宝贝已下架。</p>";
        }
        res.set_content(page(deal ? deal->shortTitle : "宝贝不存在", body),
                        "text/html; charset=utf-8");
    });

    server.Get("/market/shop/view_shop.htm",
               [&](const httplib::Request& req, httplib::Response& res) {
                   // Lists the deals whose seller nick equals shop_nick exactly. An unknown or
                   // empty nick gives an empty list.
                   const std::string nick = req.get_param_value("shop_nick");
                   std::string body = "<h1>" + EscapeMarkup(nick) + " 的店铺</h1>\n<ul>\n";
                   for (const CatalogueDeal& deal : catalogue.deals())
                       if (deal.nick == nick)
                           body += "<li>" + EscapeMarkup(deal.shortTitle) + " — ¥" +
                                   priceText(deal.price) + "</li>\n";
                   body += "</ul>";
                   res.set_content(page(nick + " 的店铺", body), "text/html; charset=utf-8");
               });

    auto chat = [&](const httplib::Request& req, httplib::Response& res) {
        std::string who = req.get_param_value("touid");
        const std::string site = "cnmarket";
        // Strips the site prefix from touid when it starts with it. compare on a shorter string is
        // nonzero, so short ids stay as they are.
        if (who.compare(0, site.size(), site) == 0)
            who = who.substr(site.size());
        const std::string body = "<h1>和 " + EscapeMarkup(who) + " 聊天</h1>\n<p>关于宝贝 " +
                                 EscapeMarkup(req.get_param_value("gid")) +
                                 "：您好，欢迎光临，有什么可以帮您？</p>";
        res.set_content(page("网页聊天", body), "text/html; charset=utf-8");
    };
    // Registered both with and without the trailing slash, since each route pattern must match the
    // whole path.
    server.Get("/market/chat/webchat/", chat);
    server.Get("/market/chat/webchat", chat);

    server.Get("/", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(
            page("zorvia-vendor",
                 "<h1>zorvia-vendor</h1><ul><li><a href=\"/software/zor_version.php\">版本</a></li>"
                 "<li><a href=\"/software/zor2_items.php\">团购列表 (GBK)</a></li></ul>"),
            "text/html; charset=utf-8");
    });

    // Runs after every answered request and writes one line of method, target and status. With
    // --log-headers, each request header follows on its own indented line.
    server.set_logger([&](const httplib::Request& req, const httplib::Response& res) {
        std::string line = req.method + " " + req.target + " " + std::to_string(res.status) + "\n";
        if (options.logHeaders)
            for (const auto& [name, value] : req.headers)
                // cpp-httplib files the connection's addresses among the headers; they were
                // never sent by the client.
                if (name != "REMOTE_ADDR" && name != "REMOTE_PORT" && name != "LOCAL_ADDR" &&
                    name != "LOCAL_PORT")
                    line.append("    ").append(name).append(": ").append(value).append("\n");
        log.write(line);
    });

    // Misbehaving, the service itself listens on a loopback port of its own, behind a front
    // that takes the requested port.
    std::optional<MisbehavingFront> front;
    // The backend listens on any free loopback port. The front gets the backend's port and the
    // log, and the port its Listen returns on the requested address becomes the advertised port. A
    // backend that could not bind leaves port at -1, and the service exits below.
    if (options.misbehave) {
        const int backend = server.bind_to_any_port("127.0.0.1");
        front.emplace(*options.misbehave, backend,
                      [&log](const std::string& line) { log.write(line); });
        port = backend > 0 ? front->Listen(options.host, options.port) : -1;
    } else if (options.port == 0) {
        // With port 0 the system picks a free port, and the one chosen is what links and the port
        // file use.
        port = server.bind_to_any_port(options.host);
    } else if (!server.bind_to_port(options.host, options.port)) {
        port = -1;
    }
    if (port <= 0) {
        std::fprintf(stderr, "zorvia-vendor: cannot listen on %s:%d\n", options.host.c_str(),
                     options.port);
        return 1;
    }
    if (!options.portFile.empty()) {
        // Written under a temporary name and then renamed into place, so a process polling for the
        // port file never reads it half-written.
        const std::string temporary = options.portFile + ".part";
        std::ofstream(temporary) << port << "\n";
        std::rename(temporary.c_str(), options.portFile.c_str());
    }
    // Flushed at once so that a parent reading a pipe sees the line before the first request.
    std::printf("zorvia-vendor: listening on %s://%s:%d\n",
                options.tlsCert.empty() ? "http" : "https", options.host.c_str(), port);
    std::fflush(stdout);

    // Waits for SIGINT or SIGTERM, which stay blocked in every thread and so arrive only here. It
    // stops the front first, then the server, which makes the listen calls below return.
    std::thread stopper([&stopSignals, &front] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        if (front)
            front->Stop();
        if (g_server)
            g_server->stop();
    });
    stopper.detach();

    // With a front, the server runs on a thread of its own while the front runs here. Once both
    // return, stdio is flushed by hand because _Exit skips that and runs no destructors.
    if (front) {
        std::thread service([&server] { server.listen_after_bind(); });
        front->Run();
        service.join();
        // Connections the front still holds (silent ones, endless ones) end with the process.
        std::fflush(nullptr);
        std::_Exit(0);
    }
    // Without a front, the server runs on this thread until the stopper calls stop.
    server.listen_after_bind();
    return 0;
}
