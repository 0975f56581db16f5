// Decodes arbitrary bytes as UTF-8, UTF-16BE and UTF-16LE with KUnicode and KChar, character by
// character, and feeds them to the KString conversions. Every result must keep the types'
// promises: a consumed length within the input, a stored value in range, the replacement after
// a failure, and a successful decode that survives a round trip through the encoder.
#include "KLIB/kchar.h"
#include "KLIB/kstring.h"
#include "KLIB/kunicode.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

bool knownStatus(u32 status)
{
    return status == 0 || status == 0x80000004 || status == 0x80000005 || status == 0x80000007;
}

template <class Character>
void walk(const u8* data, u32 size, u32 (Character::*decode)(const u8*, u32, u32*),
          u32 (Character::*encode)(u8*, u32, u32*) const)
{
    u32 position = 0;
    while (position < size) {
        Character character;
        u32 used = 0xFFFFFFFF;
        const u32 status = (character.*decode)(data + position, size - position, &used);
        require(knownStatus(status));
        require(used <= size - position);
        require(character.get() < Character::limit);
        if (status != 0) {
            require(character.get() == Character::replacement);
        } else {
            require(used > 0);
            u8 encoded[8];
            u32 encodedLength = 0;
            require((character.*encode)(encoded, sizeof encoded, &encodedLength) == 0);
            Character again;
            u32 againUsed = 0;
            require((again.*decode)(encoded, encodedLength, &againUsed) == 0);
            require(again == character && againUsed == encodedLength);
        }
        position += used > 0 ? used : 1;
    }
}

template <class Character>
void walkAll(const u8* data, u32 size)
{
    walk<Character>(data, size, &Character::fromUTF8, &Character::toUTF8);
    walk<Character>(data, size, &Character::fromUTF16BE, &Character::toUTF16BE);
    walk<Character>(data, size, &Character::fromUTF16LE, &Character::toUTF16LE);
}

void texts(const u8* data, u32 size)
{
    KLIB::KString<KLIB::KUnicode> text(16, KLIB::KAllocator<KLIB::KUnicode>("fuzz", 0));
    const char* bytes = reinterpret_cast<const char*>(data);
    const u32 statusAscii = text.fromAscii(bytes, size);
    require(statusAscii == KLIB::CharStatus::Ok || statusAscii == KLIB::CharStatus::BufferTooSmall);
    require(text.size() <= 16);
    text.compare("fuzz", 1);
    (void)text.fromLatin1(bytes, size); // a text cut at the capacity is still checked below
    for (const KLIB::KUnicode& c : text)
        require(c.get() < 0x100);

    const u32 units = size / sizeof(wchar_t);
    std::vector<wchar_t> wide(units + 1, 0);
    std::memcpy(wide.data(), data, units * sizeof(wchar_t));
    const u32 statusWide = text.fromWChar(wide.data(), units);
    require(statusWide == KLIB::CharStatus::Ok || statusWide == KLIB::CharStatus::BufferTooSmall);
    for (const KLIB::KUnicode& c : text)
        require(c.get() < 0x110000);
    KLIB::KString<KLIB::KUnicode> sub(4, KLIB::KAllocator<KLIB::KUnicode>("fuzz", 0));
    (void)sub.fromLatin1(bytes, size < 2 ? size : 2); // a capacity of 4 takes both
    require(text.findSub(sub) <= text.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const u32 length = size > 0x100000 ? 0x100000 : static_cast<u32>(size);
    walkAll<KLIB::KUnicode>(data, length);
    walkAll<KLIB::KChar>(data, length);
    texts(data, length);
    return 0;
}
