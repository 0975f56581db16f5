#pragma once
// A bounded text of characters (KUnicode code points, or KChar bytes): its capacity in
// characters is fixed when it is made, no terminator is stored. Every from... call replaces the
// content; a text longer than the capacity keeps its first capacity characters.
#include "KLIB/kcharstatus.h"
#include "KLIB/kunicode.h"
#include "KLIB/kvector.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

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
