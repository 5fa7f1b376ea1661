// The tool's own CRC-32 beside zlib's, over the largest image body (800 KiB).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "dialog/crc32.h"

namespace {

const std::vector<unsigned char>& Body() {
    static const std::vector<unsigned char> body = [] {
        std::vector<unsigned char> bytes(819200);
        std::mt19937 random(42);
        for (auto& b : bytes) b = static_cast<unsigned char>(random());
        return bytes;
    }();
    return body;
}

void BM_SkyliftCrc32(benchmark::State& state) {
    const auto& body = Body();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            skylift::Crc32(static_cast<std::uint32_t>(body.size()), body.data()));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

void BM_ZlibCrc32(benchmark::State& state) {
    const auto& body = Body();
    for (auto _ : state) {
        benchmark::DoNotOptimize(crc32(0L, body.data(), static_cast<uInt>(body.size())));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

BENCHMARK(BM_SkyliftCrc32);
BENCHMARK(BM_ZlibCrc32);

}  // namespace

BENCHMARK_MAIN();
