#pragma once
// A bounded text of characters (KUnicode code points, or KChar bytes): its capacity in
// characters is fixed when it is made, no terminator is stored. Every from... call replaces the
// content; a text longer than the capacity keeps its first capacity characters.
#include "KLIB/kcharstatus.h"
#include "KLIB/kunicode.h"
#include "KLIB/kvector.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <type_traits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace KLIB {

// 1 compares ignoring ASCII case; any other value compares exactly.
typedef u32 CompareMode;
const CompareMode kCompareExact = 0;
const CompareMode kCompareIgnoreCase = 1;

template <class T = KUnicode>
class KString : public KVector<T> {
public:
    KString(u32 capacity, const KAllocator<T>& allocator) : KVector<T>(capacity, allocator) {}
    // The form the protocol code uses: a capacity on a heap with a tag.
    KString(u32 capacity, HeapId heapId, const char* tag) : KVector<T>(capacity, KAllocator<T>(tag, heapId)) {}
    KString(const KString& other) : KVector<T>(other) {}
    ~KString() override {}

    KString& operator=(const KString& other)
    {
        KVector<T>::operator=(other);
        return *this;
    }

    // Up to count bytes, ending at a terminator; bytes of 0x80 or more become the replacement
    // character. CharStatus::Ok; BufferTooSmall when the text did not fit; Malformed for a NULL text.
    [[nodiscard]] u32 fromAscii(const char* text, u32 count) { return fromBytes(text, count, &T::fromAscii); }

    // As fromAscii, each byte taken as the Latin-1 character it stands for.
    [[nodiscard]] u32 fromLatin1(const char* text, u32 count) { return fromBytes(text, count, &T::fromLatin1); }

    // Up to count wide characters, ending at a null character; a UTF-16 surrogate pair in two
    // consecutive units becomes one character.
    [[nodiscard]] u32 fromWChar(const wchar_t* text, u32 count)
    {
        if (text == nullptr)
            return CharStatus::Malformed;
        KVector<T>::clear();
        u32 index = 0;
        while (index < count && text[index] != 0) {
            T character;
            u32 used = 1;
            // The second unit is only read when the first is no terminator, so a terminated
            // text is never read past its end.
            if (count - index >= 2)
                (void)character.fromWChar(text[index], text[index + 1], &used); // bad units: the replacement
            else
                (void)character.fromWChar(text[index]);
            if (KVector<T>::push_back(character) != CharStatus::Ok)
                return CharStatus::BufferTooSmall;
            index += used;
        }
        return CharStatus::Ok;
    }

    // Appends the characters of count bytes (each byte's value as the character's), as many as
    // the capacity takes. The number appended.
    u32 appendBytes(const u8* bytes, u32 count)
    {
        const u32 room = this->capacityLimit() - static_cast<u32>(this->size());
        const u32 taken = count < room ? count : room;
        // Inserting at the end stays within the storage reserved for the limit: nothing is
        // allocated, and (unlike resize) the heap is not asked for its largest block.
        std::vector<T, KAllocator<T>>::insert(this->end(), ByteCharacters(bytes), ByteCharacters(bytes + taken));
        return taken;
    }

    // Replaces the text with the characters of count bytes (each byte's value as the character's),
    // as many as the capacity takes; the number taken. The characters it held are written over in
    // place and only the ones beyond them appended: a decoder's slot mostly gets a word of about
    // the same length again, which costs far less than emptying it and appending them all.
    u32 assignAscii(const u8* bytes, u32 count)
    {
        const u32 taken = std::min(count, this->capacityLimit());
        const u32 held = static_cast<u32>(this->size());
        if (taken < held)
            this->erase(this->begin() + taken, this->end());
        else if (taken > held)
            (void)appendBytes(bytes + held, taken - held);
        writeBytes(this->data(), bytes, std::min(taken, held));
        return taken;
    }

    // True when the text has exactly these characters. Mode 1 compares ASCII letters without
    // case; other modes take each byte as its Latin-1 character and compare exactly.
    bool compare(const char* text, CompareMode mode) const
    {
        if (text == nullptr)
            return false;
        u32 index = 0;
        for (; text[index] != 0; ++index) {
            if (index >= this->size())
                return false;
            const T& own = (*this)[index];
            T other(text[index]);
            if (mode == kCompareIgnoreCase) {
                if (own.getLowerChar() != other.getLowerChar())
                    return false;
            } else if (own != other) {
                return false;
            }
        }
        return index == this->size();
    }

    // Position of the first occurrence of sub; the end position (size()) when sub is empty or
    // does not occur.
    u32 findSub(const KString& sub) const
    {
        if (sub.empty())
            return static_cast<u32>(this->size());
        auto found = std::search(this->begin(), this->end(), sub.begin(), sub.end());
        return static_cast<u32>(found - this->begin());
    }

private:
    // The characters of count bytes written over out[0, count): for code points of four bytes
    // eight or four at a time (the last group overlapping the one before), else one by one.
    static void writeBytes(T* out, const u8* bytes, u32 count)
    {
#ifdef __SSE2__
        if constexpr (sizeof(T) == 4 && T::limit > 0xFF && std::is_trivially_copyable<T>::value) {
            const __m128i zero = _mm_setzero_si128();
            const auto write4 = [zero](T* to, const u8* from) {
                u32 word;
                std::memcpy(&word, from, sizeof(word));
                const __m128i wide = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(word)), zero);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi16(wide, zero));
            };
            const auto write8 = [zero](T* to, const u8* from) {
                const __m128i wide = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(from)), zero);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi16(wide, zero));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 4), _mm_unpackhi_epi16(wide, zero));
            };
            if (count >= 8) {
                for (u32 i = 0; i + 8 <= count; i += 8)
                    write8(out + i, bytes + i);
                if (count % 8 != 0)
                    write8(out + count - 8, bytes + count - 8);
                return;
            }
            if (count >= 4) {
                write4(out, bytes);
                write4(out + count - 4, bytes + count - 4);
                return;
            }
        }
#endif
        for (u32 i = 0; i < count; ++i)
            out[i] = T(static_cast<u32>(bytes[i]));
    }

    // Reads bytes as the characters of their values.
    class ByteCharacters {
    public:
        typedef std::forward_iterator_tag iterator_category;
        typedef T value_type;
        typedef std::ptrdiff_t difference_type;
        typedef const T* pointer;
        typedef T reference;

        explicit ByteCharacters(const u8* at) : m_at(at) {}
        T operator*() const { return T(static_cast<u32>(*m_at)); }
        ByteCharacters& operator++()
        {
            ++m_at;
            return *this;
        }
        ByteCharacters operator++(int)
        {
            ByteCharacters before = *this;
            ++m_at;
            return before;
        }
        bool operator==(const ByteCharacters& other) const { return m_at == other.m_at; }
        bool operator!=(const ByteCharacters& other) const { return m_at != other.m_at; }

    private:
        const u8* m_at;
    };

    u32 fromBytes(const char* text, u32 count, u32 (T::*convert)(char))
    {
        if (text == nullptr)
            return CharStatus::Malformed;
        KVector<T>::clear();
        for (u32 index = 0; index < count && text[index] != 0; ++index) {
            T character;
            (character.*convert)(text[index]);
            if (KVector<T>::push_back(character) != CharStatus::Ok)
                return CharStatus::BufferTooSmall;
        }
        return CharStatus::Ok;
    }
};

} // namespace KLIB
