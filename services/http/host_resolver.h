#pragma once
// Turning a host name into the addresses a connection can try, on the clock.
//
// Names go to the system's resolver, so that they resolve as every other program on the machine
// resolves them: the name service switch (nsswitch.conf) with the hosts file, DNS, and whatever
// else it names (mDNS, systemd's modules, LDAP...), in the order `getent ahosts` shows, sorted
// as glibc sorts them (RFC 6724, gai.conf). The blocking getaddrinfo cannot be bounded, so the
// lookup is handed to glibc's asynchronous interface (getaddrinfo_a), which runs it on a thread
// of glibc's own pool, and the caller waits for it in slices like a connect's (AntiFreeze):
// events are dispatched between slices on the user-interface thread, the request's deadline
// ends the wait, and so does the program's end. A lookup given up still runs to its end on
// glibc's thread (it cannot be stopped there); its memory is kept until then, and it never holds
// the process at exit.

#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <string>
#include <vector>

class ProgramEnd;

struct PeerAddress {
    sockaddr_storage address{};  // the port already set
    socklen_t length = 0;
    int family() const { return address.ss_family; }
};

enum class AddressFamilies {
    IPv4Only,  // what plain HTTP has always connected to
    Both,      // IPv4 and IPv6, for a caller that tries them in turn
};

// Nothing to choose today: names go where the system's configuration sends them. Kept as the
// place where a caller's choice about resolution would go.
struct ResolverSettings {};

// The addresses of host, in the order the system's resolver gives them, each with `port` set.
// With both families, only those the machine has addresses of are asked for (as `getent ahosts`
// does). "LOCALHOST" in any letter case is 127.0.0.1, and numeric addresses (IPv4 in the forms
// inet_aton reads, IPv6 without brackets) are taken as they are: neither asks any resolver.
// Throws ZorviaError: "Socket Error # <n>" with the resolver's word (getaddrinfo's code) when
// the name has no address or the resolver fails, "Connect timed out." at the deadline, "The
// program is closing." once `end` (if any) is reached.
std::vector<PeerAddress> ResolveHost(const std::string& host, int port, AddressFamilies families,
                                     std::chrono::steady_clock::time_point deadline,
                                     const ProgramEnd* end,
                                     const ResolverSettings& settings = ResolverSettings());
