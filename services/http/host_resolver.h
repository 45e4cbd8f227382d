#pragma once
// Turning a host name into the addresses a connection can try, on the clock.
//
// The system's getaddrinfo cannot be bounded or abandoned: a resolver that never answers would
// hold the calling thread for as long as the system likes, and a thread started just to wait
// for it could be neither joined on time nor let go. Names therefore go to c-ares, which asks
// the same name servers and reads the same hosts file as the system (resolv.conf, /etc/hosts,
// the order nsswitch.conf gives), but whose queries run over sockets this program polls. The
// wait is sliced like a connect's (AntiFreeze): events are dispatched between slices on the
// user-interface thread, the request's deadline ends it, and so does the program closing. An
// abandoned query is simply destroyed with its channel: no thread, nothing left running.

#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <string>
#include <vector>

struct PeerAddress {
    sockaddr_storage address{};  // the port already set
    socklen_t length = 0;
    int family() const { return address.ss_family; }
};

enum class AddressFamilies {
    IPv4Only,  // what plain HTTP has always connected to
    Both,      // IPv4 and IPv6, for a caller that tries them in turn
};

struct ResolverSettings {
    // Name servers as c-ares reads them ("127.0.0.1:5353,[::1]:53"); empty: the system's.
    std::string NameServers;
};

// The addresses of host, in the order the resolver gives them, each with `port` set.
// "LOCALHOST" in any letter case, dotted IPv4 addresses and IPv6 addresses (without brackets)
// are taken as they are, without a query. Throws ZorviaError: "Socket Error # <n>" with the
// resolver's word when the name has no address or the resolver fails, "Connect timed out." at the
// deadline, "The program is closing." once AntiFreeze says so.
std::vector<PeerAddress> ResolveHost(const std::string& host, int port, AddressFamilies families,
                                     std::chrono::steady_clock::time_point deadline,
                                     const ResolverSettings& settings = ResolverSettings());
