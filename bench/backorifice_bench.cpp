/*
 * Times two searches for a Back Orifice key from a packet's first eight bytes, each on prefixes
 * that should miss and on prefixes made with a real key, then the building of the key table. Both
 * prefix sets come from fixed seeds, so the two searches get the same input in every run.
 */
#include "analysis/backorifice.h"
#include "analysis/bo_cipher.h"
#include "analysis/bo_key_table.h"

#include <array>
#include <benchmark/benchmark.h>
#include <cstring>
#include <random>
#include <vector>

namespace {

using Prefix = std::array<std::uint8_t, 8>;

// First eight bytes of ordinary UDP traffic: almost never a key's.
std::vector<Prefix> MissPrefixes() {
    std::mt19937_64 random(42);
    std::vector<Prefix> prefixes(1024);
    for (Prefix& abPrefix : prefixes) {
        const std::uint64_t qwValue = random();
        std::memcpy(abPrefix.data(), &qwValue, 8);
    }
    return prefixes;
}

// The enciphered magic of keys spread over the whole range.
std::vector<Prefix> HitPrefixes() {
    std::mt19937 random(7);
    std::vector<Prefix> prefixes(1024);
    for (Prefix& abPrefix : prefixes) {
        // The remainder keeps the key between 0 and kBoKeyCount - 1.
        const int nKey = static_cast<int>(random() % nivlor::kBoKeyCount);
        std::uint8_t abPacket[8];
        std::memcpy(abPacket, nivlor::kBoMagic, 8);
        nivlor::ApplyBoCipher(abPacket, 8, nKey);
        std::memcpy(abPrefix.data(), abPacket, 8);
    }
    return prefixes;
}

template <int (*Search)(const std::uint8_t*)>
void RunSearch(benchmark::State& state, const std::vector<Prefix>& prefixes) {
    // Called ahead of the timed loop, so that any work done by its first call stays out of the
    // figures.
    nivlor::GetBoKeyTable();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Search(prefixes[i].data()));
        // Goes round the set: after index 1023 comes 0, so the time is an average over many
        // prefixes.
        i = (i + 1) % prefixes.size();
    }
}

void BM_FindBoSeed_Miss(benchmark::State& state) {
    RunSearch<nivlor::FindBoSeed>(state, MissPrefixes());
}
void BM_FindBoSeed_Hit(benchmark::State& state) {
    RunSearch<nivlor::FindBoSeed>(state, HitPrefixes());
}
void BM_FindBoKeyExhaustive_Miss(benchmark::State& state) {
    RunSearch<nivlor::FindBoKeyExhaustive>(state, MissPrefixes());
}
void BM_FindBoKeyExhaustive_Hit(benchmark::State& state) {
    RunSearch<nivlor::FindBoKeyExhaustive>(state, HitPrefixes());
}

void BM_BoKeyTable_Build(benchmark::State& state) {
    for (auto _ : state) {
        // A new table each time round; its destruction is timed too.
        nivlor::CBoKeyTable table;
        benchmark::DoNotOptimize(&table);
    }
}

BENCHMARK(BM_FindBoSeed_Miss);
BENCHMARK(BM_FindBoSeed_Hit);
BENCHMARK(BM_FindBoKeyExhaustive_Miss)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindBoKeyExhaustive_Hit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BoKeyTable_Build)->Unit(benchmark::kMillisecond);

} // namespace
