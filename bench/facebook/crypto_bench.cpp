// Base64 and the authenticated encryption of bridge answers. Answers carry images as base64 inside URLs
// and can reach megabytes, so both are measured at 1 MiB (bytes/s are of the plaintext or raw bytes).
//
//   facebook_bench --benchmark_filter='Base64|Crypto'
#include "facebook/FBCrypto.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace {

// 1 << 20 is 1,048,576 bytes, used both as a benchmark argument and in the byte counts.
constexpr int64_t kMiB = 1 << 20;

// Fills n bytes with (i * 131 + 7) truncated to a byte, so every run sees the same input: i = 0
// gives 7, i = 1 gives 138, i = 2 gives 269 mod 256 = 13; because 131 is odd, each run of 256
// bytes holds every byte value once.
std::shared_ptr<NSData> pattern(int64_t n) {
    auto data = NSData::dataWithLength(static_cast<NSUInteger>(n));
    for (int64_t i = 0; i < n; ++i) data->mutableBytes()[i] = static_cast<uint8_t>(i * 131 + 7);
    return data;
}

void BM_Base64Encode(benchmark::State& state) {
    auto data = pattern(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(FBBase64Encode(*data));
    // Bytes are counted from the raw input, not from the encoded text, which is about a third
    // longer.
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Base64Encode)->Arg(kMiB);

void BM_Base64Decode(benchmark::State& state) {
    // Encoding happens once before the loop, so only decoding is timed, and throughput is still
    // reported against the raw length.
    const std::string text = FBBase64Encode(*pattern(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(FBBase64Decode(text));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Base64Decode)->Arg(kMiB);

// A function-local static, so the context is built on the first call and then shared by both
// crypto benchmarks.
const auto& crypto() {
    static const auto c = FBCrypto::initWithMasterKey("AQABAgMEBQYHCAkKCwwNDg8=");
    return c;
}

void BM_CryptoEncrypt(benchmark::State& state) {
    auto plain = pattern(state.range(0));
    auto ad = NSData::dataWithString("com.example.photo:1234567890:bridge:share:20140410");
    for (auto _ : state) benchmark::DoNotOptimize(crypto()->encrypt(*plain, ad));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
// The 1024-byte and 1 MiB arguments separate the fixed cost of each call from the cost that grows
// per byte.
BENCHMARK(BM_CryptoEncrypt)->Arg(1024)->Arg(kMiB);

void BM_CryptoDecrypt(benchmark::State& state) {
    auto ad = NSData::dataWithString("com.example.photo:1234567890:bridge:share:20140410");
    // The message is made once with the same associated data the loop passes to decrypt, and the
    // result of encrypt is dereferenced on the assumption that it succeeded.
    const std::string message = *crypto()->encrypt(*pattern(state.range(0)), ad);
    for (auto _ : state) benchmark::DoNotOptimize(crypto()->decrypt(message, ad));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CryptoDecrypt)->Arg(1024)->Arg(kMiB);

}  // namespace
