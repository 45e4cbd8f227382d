#include "services/http/host_resolver.h"

#include <ares.h>
#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>

#include <QCoreApplication>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "services/errors.h"
#include "services/http/anti_freeze.h"
#include "services/http/socket_stream.h"
#include "services/http/wait_slices.h"

using namespace wait_slices;

namespace {

bool IsLocalhost(const std::string& host) {
    static const char kName[] = "localhost";
    if (host.size() != sizeof kName - 1)
        return false;
    for (std::size_t i = 0; i < host.size(); ++i) {
        char c = host[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != kName[i])
            return false;
    }
    return true;
}

PeerAddress IPv4Peer(in_addr address, int port) {
    PeerAddress peer;
    auto* in = reinterpret_cast<sockaddr_in*>(&peer.address);
    in->sin_family = AF_INET;
    in->sin_port = htons(static_cast<uint16_t>(port));
    in->sin_addr = address;
    peer.length = sizeof(sockaddr_in);
    return peer;
}

// The message the system resolver's failure of the same kind has always given.
[[noreturn]] void ThrowResolverFailure(int aresStatus) {
    int gai = EAI_FAIL;
    switch (aresStatus) {
        case ARES_ENOTFOUND:
        case ARES_ENONAME:
        case ARES_ENODATA:
        case ARES_EBADNAME:
            gai = EAI_NONAME;
            break;
        case ARES_ETIMEOUT:
        case ARES_ECONNREFUSED:
        case ARES_ESERVFAIL:
            gai = EAI_AGAIN;
            break;
        case ARES_ENOMEM:
            gai = EAI_MEMORY;
            break;
        default:
            break;
    }
    throw ZorviaError("Socket Error # " + std::to_string(gai) + "\n" + ::gai_strerror(gai));
}

void InitLibraryOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (ares_library_init(ARES_LIB_INIT_ALL) != ARES_SUCCESS)
            throw ZorviaError("Socket Error # " + std::to_string(EAI_MEMORY) + "\n" +
                              ::gai_strerror(EAI_MEMORY));
    });
}

// What the query's callback leaves behind. Lives on the resolving call's stack, and the channel
// that may call back into it is destroyed before the call returns.
struct Answer {
    bool done = false;
    int status = ARES_SUCCESS;
    std::vector<PeerAddress> addresses;
};

void OnAnswer(void* arg, int status, int /*timeouts*/, ares_addrinfo* result) {
    auto* answer = static_cast<Answer*>(arg);
    answer->done = true;
    answer->status = status;
    if (result == nullptr)
        return;
    for (ares_addrinfo_node* node = result->nodes; node != nullptr; node = node->ai_next) {
        if (node->ai_addr == nullptr)
            continue;
        if (node->ai_family != AF_INET && node->ai_family != AF_INET6)
            continue;
        if (node->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        PeerAddress peer;
        std::memcpy(&peer.address, node->ai_addr, node->ai_addrlen);
        peer.length = node->ai_addrlen;
        answer->addresses.push_back(peer);
    }
    ares_freeaddrinfo(result);
}

// One channel per resolution: its queries, sockets and timers go with it.
class Channel {
public:
    explicit Channel(const ResolverSettings& settings) {
        InitLibraryOnce();
        int rc = ares_init(&m_channel);
        if (rc != ARES_SUCCESS) {
            m_channel = nullptr;
            ThrowResolverFailure(rc);
        }
        if (!settings.NameServers.empty()) {
            rc = ares_set_servers_ports_csv(m_channel, settings.NameServers.c_str());
            if (rc != ARES_SUCCESS)
                ThrowResolverFailure(rc);
        }
    }
    // Ends every query still under way; their callbacks run now, with ARES_EDESTRUCTION.
    ~Channel() {
        if (m_channel != nullptr)
            ares_destroy(m_channel);
    }
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;
    ares_channel get() const { return m_channel; }

private:
    ares_channel m_channel = nullptr;
};

// Drives the channel until the answer is in, in slices that dispatch events on the
// user-interface thread and notice the program closing on every thread.
void AwaitAnswer(ares_channel channel, const Answer& answer, Clock::time_point deadline) {
    while (!answer.done) {
        if (AntiFreeze::Quitting())
            throw ZorviaError(kProgramClosing);
        int wait = MsUntil(deadline);
        if (wait == 0)
            throw ZorviaError(kConnectTimedOut);

        ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
        const int bits = ares_getsock(channel, sockets, ARES_GETSOCK_MAXNUM);
        pollfd polled[ARES_GETSOCK_MAXNUM];
        nfds_t count = 0;
        for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
            short events = 0;
            if (ARES_GETSOCK_READABLE(bits, i))
                events |= POLLIN;
            if (ARES_GETSOCK_WRITABLE(bits, i))
                events |= POLLOUT;
            if (events == 0)
                continue;
            polled[count++] = pollfd{sockets[i], events, 0};
        }
        timeval longest{};
        timeval until{};
        longest.tv_sec = 1;
        const timeval* resolverWait = ares_timeout(channel, &longest, &until);
        const int resolverMs =
            static_cast<int>(resolverWait->tv_sec * 1000 + (resolverWait->tv_usec + 999) / 1000);
        wait = Sooner(wait, resolverMs);
        wait = Sooner(wait, AntiFreeze::ConnectSliceMs);

        int ready = ::poll(polled, count, wait);
        if (ready < 0 && errno != EINTR)
            throw ZorviaError(SocketErrorMessage(errno));
        bool handled = false;
        for (nfds_t i = 0; ready > 0 && i < count; ++i) {
            if (polled[i].revents == 0)
                continue;
            const bool readable = (polled[i].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
            const bool writable = (polled[i].revents & POLLOUT) != 0;
            ares_process_fd(channel, readable ? polled[i].fd : ARES_SOCKET_BAD,
                            writable ? polled[i].fd : ARES_SOCKET_BAD);
            handled = true;
        }
        // Retries and the resolver's own time-outs come round without any socket being ready.
        if (!handled)
            ares_process_fd(channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
        if (!answer.done && AntiFreeze::InForce())
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

}  // namespace

std::vector<PeerAddress> ResolveHost(const std::string& host, int port, AddressFamilies families,
                                     Clock::time_point deadline, const ResolverSettings& settings) {
    if (IsLocalhost(host))
        return {IPv4Peer(in_addr{htonl(INADDR_LOOPBACK)}, port)};
    in_addr literal{};
    if (::inet_pton(AF_INET, host.c_str(), &literal) == 1)
        return {IPv4Peer(literal, port)};
    in6_addr literal6{};
    if (::inet_pton(AF_INET6, host.c_str(), &literal6) == 1) {
        PeerAddress peer;
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&peer.address);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(static_cast<uint16_t>(port));
        in6->sin6_addr = literal6;
        peer.length = sizeof(sockaddr_in6);
        return {peer};
    }

    Answer answer;
    {
        Channel channel(settings);
        ares_addrinfo_hints hints{};
        // A family of 0 asks for addresses of every family.
        hints.ai_family = families == AddressFamilies::Both ? 0 : AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        const std::string service = std::to_string(port);
        ares_getaddrinfo(channel.get(), host.c_str(), service.c_str(), &hints, OnAnswer, &answer);
        AwaitAnswer(channel.get(), answer, deadline);
    }
    if (answer.status != ARES_SUCCESS)
        ThrowResolverFailure(answer.status);
    if (answer.addresses.empty())
        ThrowResolverFailure(ARES_ENONAME);
    return answer.addresses;
}
