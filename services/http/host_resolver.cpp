#include "services/http/host_resolver.h"

#include <netdb.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include "services/errors.h"
#include "services/http/anti_freeze.h"
#include "services/http/socket_stream.h"
#include "services/http/wait_slices.h"
#include "services/program_end.h"
#include "services/text_utils.h"

using namespace wait_slices;

namespace {

PeerAddress LoopbackPeer(int port) {
    PeerAddress peer;
    auto* in = reinterpret_cast<sockaddr_in*>(&peer.address);
    in->sin_family = AF_INET;
    in->sin_port = htons(static_cast<uint16_t>(port));
    in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    peer.length = sizeof(sockaddr_in);
    return peer;
}

[[noreturn]] void ThrowResolverFailure(int gaiCode) {
    throw ZorviaError("Socket Error # " + std::to_string(gaiCode) + "\n" + ::gai_strerror(gaiCode));
}

// The IPv4 and IPv6 addresses of a getaddrinfo result, in its order.
std::vector<PeerAddress> PeersOf(const addrinfo* result) {
    std::vector<PeerAddress> peers;
    for (const addrinfo* node = result; node != nullptr; node = node->ai_next) {
        if (node->ai_addr == nullptr)
            continue;
        if (node->ai_family != AF_INET && node->ai_family != AF_INET6)
            continue;
        if (node->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        PeerAddress peer;
        std::memcpy(&peer.address, node->ai_addr, node->ai_addrlen);
        peer.length = node->ai_addrlen;
        peers.push_back(peer);
    }
    return peers;
}

// One lookup handed to glibc: the request and everything it points to, which glibc's thread
// reads and writes until the lookup has ended.
struct Lookup {
    Lookup(const std::string& host, int port, AddressFamilies families)
        : name(host), service(std::to_string(port)) {
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_protocol = IPPROTO_TCP;
        hints.ai_flags = AI_NUMERICSERV;
        if (families == AddressFamilies::Both) {
            // Every family the machine has an address of (loopback aside), as getent asks.
            hints.ai_family = AF_UNSPEC;
            hints.ai_flags |= AI_ADDRCONFIG | AI_V4MAPPED;
        } else {
            hints.ai_family = AF_INET;
        }
        request.ar_name = name.c_str();
        request.ar_service = service.c_str();
        request.ar_request = &hints;
    }
    ~Lookup() {
        if (request.ar_result != nullptr)
            ::freeaddrinfo(request.ar_result);
    }
    Lookup(const Lookup&) = delete;
    Lookup& operator=(const Lookup&) = delete;

    bool running() { return ::gai_error(&request) == EAI_INPROGRESS; }

    std::string name;
    std::string service;
    addrinfo hints{};
    gaicb request{};
};

// Lookups given up while glibc's thread was still working on them. glibc writes into a lookup
// until it ends and cannot be told to stop, so the lookup's memory is kept until then and freed
// by a later resolution that finds it ended. There are never more than glibc runs at once (its
// pool has a fixed number of threads; lookups still queued are cancelled, not kept), and each
// ends within the resolver's own time-outs.
//
// This is process-wide state because glibc's pool is: the lookups outlive the call that started
// them. The keeper is made once and never destroyed, since a lookup may still be running while
// the process exits and must find its memory there until the very end (it stays reachable, so
// leak checkers do not count it).
class AbandonedLookups {
public:
    static AbandonedLookups& Keeper() {
        static auto* keeper = new AbandonedLookups;
        return *keeper;
    }

    // Takes the lookup over; should that fail (no memory), it stays with the caller.
    void Keep(std::unique_ptr<Lookup>& lookup) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        ReapLocked();
        m_lookups.reserve(m_lookups.size() + 1);
        m_lookups.push_back(std::move(lookup));
    }

    void Reap() {
        const std::lock_guard<std::mutex> lock(m_mutex);
        ReapLocked();
    }

private:
    void ReapLocked() {
        std::erase_if(m_lookups, [](const std::unique_ptr<Lookup>& l) { return !l->running(); });
    }

    std::mutex m_mutex;
    std::vector<std::unique_ptr<Lookup>> m_lookups;
};

// Owns a lookup from its start: if the caller leaves before it has ended, a lookup still queued
// is cancelled and freed, and one that glibc is working on goes to the keeper.
class LookupInFlight {
public:
    explicit LookupInFlight(std::unique_ptr<Lookup> lookup) : m_lookup(std::move(lookup)) {
        gaicb* list[] = {&m_lookup->request};
        const int rc = ::getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr);
        if (rc != 0) {
            m_lookup.reset();
            ThrowResolverFailure(rc);
        }
    }
    ~LookupInFlight() {
        if (m_lookup == nullptr || !m_lookup->running())
            return;
        if (::gai_cancel(&m_lookup->request) != EAI_NOTCANCELED)
            return;
        try {
            AbandonedLookups::Keeper().Keep(m_lookup);
        } catch (...) {
            // Out of memory: better a lookup's few hundred bytes lost than freed under glibc.
            (void)m_lookup.release();
        }
    }
    LookupInFlight(const LookupInFlight&) = delete;
    LookupInFlight& operator=(const LookupInFlight&) = delete;

    // Waits for the end of the lookup in slices: events are dispatched between them on the
    // user-interface thread, and the program's end is noticed on every thread.
    void Await(Clock::time_point deadline, const ProgramEnd* end) {
        const gaicb* list[] = {&m_lookup->request};
        ThrowIfReached(end);
        while (m_lookup->running()) {
            const int left = MsUntil(deadline);
            if (left == 0)
                throw ZorviaError(kConnectTimedOut);
            const int slice = Sooner(left, AntiFreeze::ConnectSliceMs);
            const timespec wait{slice / 1000, (slice % 1000) * 1000000L};
            // Returns as soon as the lookup ends; a signal or the slice's end just go round.
            ::gai_suspend(list, 1, &wait);
            if (m_lookup->running())
                AntiFreeze::BetweenSlices(end);
        }
    }

    gaicb& request() { return m_lookup->request; }

private:
    std::unique_ptr<Lookup> m_lookup;
};

// A numeric address as glibc reads one, or an empty list for a name.
std::vector<PeerAddress> NumericAddress(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* result = nullptr;
    const std::string service = std::to_string(port);
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &result) != 0)
        return {};
    std::vector<PeerAddress> peers = PeersOf(result);
    ::freeaddrinfo(result);
    return peers;
}

}  // namespace

std::vector<PeerAddress> ResolveHost(const std::string& host, int port, AddressFamilies families,
                                     Clock::time_point deadline, const ProgramEnd* end,
                                     const ResolverSettings& /*settings*/) {
    // "localhost." is the same name with its root written out.
    if (EqualsIgnoringCase(host, "localhost") || EqualsIgnoringCase(host, "localhost."))
        return {LoopbackPeer(port)};
    if (std::vector<PeerAddress> numeric = NumericAddress(host, port); !numeric.empty())
        return numeric;
    // glibc would read an empty name as "no host" and a NUL as its end.
    if (host.empty() || host.find('\0') != std::string::npos)
        ThrowResolverFailure(EAI_NONAME);

    AbandonedLookups::Keeper().Reap();
    LookupInFlight lookup(std::make_unique<Lookup>(host, port, families));
    lookup.Await(deadline, end);
    const int rc = ::gai_error(&lookup.request());
    if (rc != 0)
        ThrowResolverFailure(rc);
    std::vector<PeerAddress> peers = PeersOf(lookup.request().ar_result);
    if (peers.empty())
        ThrowResolverFailure(EAI_NONAME);
    return peers;
}
