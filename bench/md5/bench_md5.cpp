// MD5 of the same bytes: ours against OpenSSL's through EVP, in blocks of 16 KiB and as one buffer.
#include "support/BenchPair.h"

#include "KLIB/klib_md5.h"

#include <openssl/evp.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

std::vector<u8> randomBytes(std::size_t size)
{
    std::vector<u8> bytes(size);
    std::mt19937_64 generator(20);
    for (std::size_t i = 0; i < size; i += 8) {
        const u64 word = generator();
        std::memcpy(bytes.data() + i, &word, std::min<std::size_t>(8, size - i));
    }
    return bytes;
}

void oursInChunks(const std::vector<u8>& bytes, std::size_t chunk, u8 digest[16])
{
    T_KLIB_MD5_CTX context;
    benchmark::DoNotOptimize(klib_MD5Init(&context));
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
        const std::size_t take = std::min(chunk, bytes.size() - at);
        benchmark::DoNotOptimize(klib_MD5Update(&context, bytes.data() + at, static_cast<u32>(take)));
    }
    benchmark::DoNotOptimize(klib_MD5Final(digest, &context));
}

void peerInChunks(EVP_MD_CTX* context, const std::vector<u8>& bytes, std::size_t chunk, u8 digest[16])
{
    unsigned size = 0;
    EVP_DigestInit_ex(context, EVP_md5(), nullptr);
    for (std::size_t at = 0; at < bytes.size(); at += chunk)
        EVP_DigestUpdate(context, bytes.data() + at, std::min(chunk, bytes.size() - at));
    EVP_DigestFinal_ex(context, digest, &size);
}

// range(0): chunk size handed to each update call, 0 for the whole buffer at once.
void BM_Md5(benchmark::State& state)
{
    const std::vector<u8> bytes = randomBytes(bench::inputSize(64u << 20, 256u << 10));
    const std::size_t chunk = state.range(0) > 0 ? static_cast<std::size_t>(state.range(0)) : bytes.size();
    EVP_MD_CTX* peerContext = EVP_MD_CTX_new();
    u8 ours[16] = {};
    u8 peer[16] = {};
    // One untimed round each first: the peer sets itself up on its first call.
    oursInChunks(bytes, chunk, ours);
    peerInChunks(peerContext, bytes, chunk, peer);
    bench::PairTimer timer;
    for (auto _ : state)
        timer.run([&] { oursInChunks(bytes, chunk, ours); }, [&] { peerInChunks(peerContext, bytes, chunk, peer); });
    EVP_MD_CTX_free(peerContext);
    if (std::memcmp(ours, peer, sizeof ours) != 0)
        state.SkipWithError("the digests differ");
    timer.report(state, static_cast<double>(bytes.size()));
}

} // namespace

BENCHMARK(BM_Md5)->ArgName("chunk")->Arg(16 << 10)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
