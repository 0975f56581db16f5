#include "SimRackText.h"

namespace simrack {

std::string asciiText(const SCP::KString& text)
{
    std::string out;
    for (const auto& c : text)
        out += c.get() < 0x80 ? static_cast<char>(c.get()) : '?';
    return out;
}

void assignText(SCP::KString& out, const std::string& text)
{
    (void)out.fromAscii(text.c_str(),
                        static_cast<u32>(text.size())); // a longer text is cut to the capacity, as on the rack
}

std::string lowerCase(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

} // namespace simrack
