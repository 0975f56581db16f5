// A whole Shift-JIS text to UTF-16: our buffer decoder against glibc's iconv (CP932 to UTF-16LE).
#include "support/BenchPair.h"

#include "KLIB/klib_sjis.h"
#include "KLIB/klib_status.h"

#include <iconv.h>

#include <random>
#include <vector>

namespace {

// Writes a code above 0xFF as two bytes, high byte first, and any other as one: 0x82A0 becomes
// 0x82 0xA0, 0x41 stays a single byte.
void appendCode(std::vector<u8>& text, u32 code)
{
    if (code > 0xFF)
        text.push_back(static_cast<u8>(code >> 8));
    text.push_back(static_cast<u8>(code));
}

// Japanese prose of kanji, hiragana, katakana, half-width katakana and ASCII words and numbers.
std::vector<u8> mixedText(std::size_t size)
{
    // Only points whose code takes two bytes are kept, so a draw from this table can't put a stray
    // one-byte code in a kanji's place.
    std::vector<u32> kanji;
    for (u32 point = 0x4E00; point <= 0x9FA0; ++point) {
        if (klib_unicode2sjis(point) > 0xFF)
            kanji.push_back(klib_unicode2sjis(point));
    }
    // The fixed seed, with a plain modulo instead of a library distribution, gives the same text
    // on every run, so timings stay comparable.
    std::mt19937 generator(20);
    auto pick = [&generator](u32 count) { return static_cast<u32>(generator() % count); };
    std::vector<u8> text;
    // A pass starts below size and adds at most 10 bytes (five two-byte katakana), so the 64 spare
    // bytes rule out a reallocation.
    text.reserve(size + 64);
    while (text.size() < size) {
        // The case labels are the weights: of ten draws, three go to kanji, three to hiragana, one
        // to each katakana form and two to ASCII.
        switch (pick(10)) {
        case 0:
        case 1:
        case 2: // a kanji compound
            for (u32 n = 1 + pick(3); n > 0; --n)
                appendCode(text, kanji[pick(static_cast<u32>(kanji.size()))]);
            break;
        case 3:
        case 4:
        case 5: // hiragana
            for (u32 n = 1 + pick(4); n > 0; --n)
                appendCode(text, klib_unicode2sjis(0x3041 + pick(0x53)));
            break;
        case 6: // katakana
            for (u32 n = 2 + pick(4); n > 0; --n)
                appendCode(text, klib_unicode2sjis(0x30A1 + pick(0x56)));
            break;
        case 7: // half-width katakana
            // Gives 0xA1 to 0xDF, already one-byte codes that need no conversion.
            for (u32 n = 2 + pick(4); n > 0; --n)
                appendCode(text, 0xA1 + pick(0x3F));
            break;
        default: { // an ASCII word or number and a blank, now and then a line end
            static const char* const words[] = {"MIXER", "InCh", "Fader", "Level", "-32768", "ON", "2024", "dB"};
            for (const char* c = words[pick(8)]; *c != 0; ++c)
                text.push_back(static_cast<u8>(*c));
            text.push_back(pick(8) == 0 ? '\n' : ' ');
            break;
        }
        }
    }
    return text;
}

class Iconv {
public:
    Iconv() : m_handle(iconv_open("UTF-16LE", "CP932")) {}
    ~Iconv()
    {
        if (ok())
            iconv_close(m_handle);
    }
    // A copy would close the same handle a second time.
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool ok() const { return m_handle != reinterpret_cast<iconv_t>(-1); }

    // Units written, or -1 when iconv stopped early.
    long convert(const std::vector<u8>& text, std::vector<u16>& units)
    {
        // Puts the kept handle back in its initial state, since each iteration converts the text
        // from its start.
        iconv(m_handle, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(reinterpret_cast<const char*>(text.data()));
        std::size_t inLeft = text.size();
        char* out = reinterpret_cast<char*>(units.data());
        std::size_t outLeft = units.size() * sizeof(u16);
        if (iconv(m_handle, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0)
            return -1;
        // outLeft counts bytes: with 100 units of room and 40 bytes left, 80 units were written.
        return static_cast<long>(units.size() - outLeft / sizeof(u16));
    }

private:
    iconv_t m_handle;
};

void BM_SjisToUtf16(benchmark::State& state)
{
    const std::vector<u8> text = mixedText(bench::inputSize(8u << 20, 64u << 10));
    // One unit per input byte is enough, as each one- or two-byte character here becomes a single
    // UTF-16 unit.
    std::vector<u16> ours(text.size());
    std::vector<u16> peer(text.size());
    Iconv converter;
    if (!converter.ok()) {
        state.SkipWithError("iconv knows no CP932");
        return;
    }
    std::size_t used = 0, written = 0;
    long peerWritten = 0;
    bench::PairTimer timer;
    for (auto _ : state) {
        timer.run(
            [&] {
                benchmark::DoNotOptimize(
                    klib_sjis2unicodeBuffer(text.data(), text.size(), ours.data(), ours.size(), &used, &written));
            },
            [&] { peerWritten = converter.convert(text, peer); });
    }
    // Checked after the loop, on the last iteration's results, to stay out of the timing. A failed
    // convert leaves -1, which can't match the count written.
    if (used != text.size() || peerWritten != static_cast<long>(written) ||
        !std::equal(ours.begin(), ours.begin() + static_cast<long>(written), peer.begin()))
        state.SkipWithError("the texts differ");
    timer.report(state, static_cast<double>(text.size()));
}

} // namespace

BENCHMARK(BM_SjisToUtf16)->Unit(benchmark::kMillisecond)->UseRealTime();
