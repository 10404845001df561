// Reverse look-ups in their hard cases: a full cache that every new address
// must make room in, with a resolver that fails at once (processor time of
// the whole process per look-up, workers included), and the Begin of 1,000
// look-ups of distinct addresses against a resolver that hangs, with 16
// workers and room in the queue for the rest.
#include "platform/net/reverse_lookup.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace {

using namespace nivlor;
using namespace std::chrono_literals;

constexpr std::size_t kCacheEntries = 4096;
constexpr std::size_t kStartedLookUps = 1000;

ReverseLookupLimits Limits(std::chrono::milliseconds wait) {
    ReverseLookupLimits limits;
    limits.m_wait = wait;
    limits.m_keep = 300s;
    return limits;
}

// Distinct addresses from 10.0.0.0 on, in network byte order.
std::uint32_t NthAddress(std::uint32_t n) {
    const std::uint32_t dwHost = 0x0a000000u + n;
    return ((dwHost & 0xffu) << 24) | ((dwHost & 0xff00u) << 8) | ((dwHost >> 8) & 0xff00u) |
           (dwHost >> 24);
}

// A resolver that holds every caller until released; its state outlives the
// look-up for workers still inside it.
class CHangingResolver {
public:
    ~CHangingResolver() { Release(); }

    CReverseLookup::Resolver Make() const {
        return [pState = m_pState](std::uint32_t) {
            std::unique_lock lock(pState->m_mutex);
            pState->m_released.wait(lock, [&] { return pState->m_bReleased; });
            return std::string();
        };
    }
    void Release() {
        std::lock_guard lock(m_pState->m_mutex);
        m_pState->m_bReleased = true;
        m_pState->m_released.notify_all();
    }

private:
    struct State {
        std::mutex m_mutex;
        std::condition_variable m_released;
        bool m_bReleased = false;
    };
    std::shared_ptr<State> m_pState = std::make_shared<State>();
};

void BM_ReverseLookupFullCacheNewAddress(benchmark::State& state) {
    CReverseLookup lookup([](std::uint32_t) { return std::string(); }, kCacheEntries);
    std::uint32_t nNext = 0;
    while (nNext < kCacheEntries)
        lookup.LookUp(NthAddress(nNext++), Limits(2000ms));
    for (auto _ : state)
        benchmark::DoNotOptimize(lookup.LookUp(NthAddress(nNext++), Limits(2000ms)));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReverseLookupFullCacheNewAddress)->MeasureProcessCPUTime()->UseRealTime();

void BM_ReverseLookupBeginHanging(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto pResolver = std::make_unique<CHangingResolver>();
        auto pLookup =
            std::make_unique<CReverseLookup>(pResolver->Make(), kCacheEntries, 16, kStartedLookUps);
        state.ResumeTiming();
        for (std::uint32_t n = 0; n < kStartedLookUps; ++n)
            benchmark::DoNotOptimize(pLookup->Begin(NthAddress(n), Limits(200ms)));
        state.PauseTiming();
        pResolver->Release();
        pLookup.reset();
        pResolver.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kStartedLookUps);
}
BENCHMARK(BM_ReverseLookupBeginHanging)->MeasureProcessCPUTime()->UseRealTime();

} // namespace
