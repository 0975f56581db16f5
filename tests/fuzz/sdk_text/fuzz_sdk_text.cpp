// Feeds arbitrary text to the SDK's text readers. Every reader must stay inside its text and its
// output, report counts within bounds, and what an EUI reader accepts must print back the same.
#include "text/nt_hex.h"
#include "text/nt_words.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

std::string lower(std::string text)
{
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF, which a plain char can hold for bytes from 0x80 up.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

void hexReaders(const char* text, size_t room)
{
    // The extra byte gives the vector storage even when room is 0. The readers are still told
    // room, so it is never theirs to fill.
    std::vector<uint8_t> out(room + 1);
    require(nt_hex_to_bytes(text, out.data(), room) <= room);
    require(nt_hex_to_bytes_ws(text, out.data(), room) <= room);
    require(nt_hex_to_bytes_padded(text, out.data(), room) <= room);
    if (room > 0) {
        require(nt_hex_to_bytes_with_separator(text, out.data(), room, ':') <= room);
        // The period runs from 1 to 3: a room of 5 gives 1 + 5 % 3 = 3.
        require(nt_hex_to_bytes_with_periodic_separator(text, out.data(), room, '-', 1 + room % 3) <= room);
    }
}

// The compared lengths are 17 for 12 hex digits with 5 separators and 19 for 16 digits with 3.
// Acceptance of a formatted text must mean that many characters are present, since std::string
// copies them without stopping at a NUL. The plain form is compared only after strlen finds 16.
void euiReaders(const char* text)
{
    uint8_t mac[6];
    char printed[NT_EUI64_FORMATTED_STR_SIZE];
    if (nt_eui48_from_formatted_str(mac, text) == ZUP_ERR_SUCCESS)
        require(lower(std::string(text, 17)) == nt_eui48_to_formatted_str(mac, printed));
    uint8_t eui[8];
    if (nt_eui64_from_formatted_str(eui, text) == ZUP_ERR_SUCCESS)
        require(lower(std::string(text, 19)) == nt_eui64_to_formatted_str(eui, printed));
    if (nt_eui64_from_str(eui, text) == ZUP_ERR_SUCCESS && std::strlen(text) >= 16)
        require(lower(std::string(text, 16)) == nt_eui64_to_str(eui, printed));
    (void)nt_eui48_from_str(mac, text);
}

void wordReaders(std::string text)
{
    // The word reader takes a writable pointer, so it works on a copy. The line reader later gets
    // a fresh one, unaffected by anything written here.
    std::vector<char> words(text.begin(), text.end());
    words.push_back('\0');
    char* rest = words.data();
    size_t count = 0;
    while (char* word = nt_get_next_word(rest, &rest)) {
        require(*word != '\0');
        require(rest >= words.data() && rest < words.data() + words.size());
        // Bounding the count catches a reader that keeps returning words without advancing, which
        // would otherwise loop for ever.
        require(++count <= words.size());
    }
    std::vector<char> lines(text.begin(), text.end());
    lines.push_back('\0');
    count = 0;
    for (char* line = lines.data(); line; line = nt_next_line(line))
        require(++count <= lines.size() + 1);
    // The list covers keywords with a shared beginning, one that is itself the start of others,
    // and an empty one. Four entries precede the null, so the highest index is 3.
    static const char* const keywords[] = {"version", "verbose", "v", "", nullptr};
    const int match = nt_match_prefix(text.c_str(), keywords);
    require(match >= -2 && match < 4);
    require(nt_match_prefix_case(text.c_str(), keywords) >= -2);
    (void)nt_str_is_blank(text.c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t room = data[0] % 12;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string terminated = text.c_str(); // up to the first NUL, as a C text
    hexReaders(terminated.c_str(), room);
    euiReaders(terminated.c_str());
    wordReaders(terminated);
    return 0;
}
