// The time resolving a host name adds to a request: ResolveHost for a name in the hosts file
// and for one a local DNS server (dnsmasq) answers, beside the system's blocking getaddrinfo
// asked as `getent ahosts` asks it, and a numeric address (no lookup at all) as the floor.
// Needs the resolvers of tests/e2e/with-resolvers.sh around it; resolve_cost.sh runs it there.
#include <benchmark/benchmark.h>
#include <netdb.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include "services/http/host_resolver.h"

namespace {

// Names set up by with-resolvers.sh.
const char* const kNames[] = {"hosts.zorvia.test", "deals.zorvia.test", "127.0.0.1"};
const char* const kLabels[] = {"hosts_file", "dnsmasq", "numeric"};

void ResolveHostCost(benchmark::State& state) {
    const std::string name = kNames[state.range(0)];
    state.SetLabel(kLabels[state.range(0)]);
    for (auto _ : state) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        benchmark::DoNotOptimize(ResolveHost(name, 80, AddressFamilies::Both, deadline, nullptr));
    }
}
BENCHMARK(ResolveHostCost)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BlockingGetaddrinfoCost(benchmark::State& state) {
    const std::string name = kNames[state.range(0)];
    state.SetLabel(kLabels[state.range(0)]);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG | AI_V4MAPPED;
    for (auto _ : state) {
        addrinfo* result = nullptr;
        if (::getaddrinfo(name.c_str(), "80", &hints, &result) != 0)
            throw std::runtime_error("not resolved: " + name);
        ::freeaddrinfo(result);
    }
}
BENCHMARK(BlockingGetaddrinfoCost)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
