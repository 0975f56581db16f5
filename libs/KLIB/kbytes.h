#pragma once
// The one way this code base reads and writes outside bytes (packets, files, images, frames).
//
// ByteReader walks a byte span it does not own. Every read is bounds-checked: a read that runs
// short yields zero (or an empty result), consumes nothing and sets a sticky failure, after which
// every read yields zero. A parser therefore reads a whole record and checks `failed()` once.
// A mark taken before a record lets a stream parser roll back when the record is still
// incomplete and wait for more bytes. ByteWriter is the same over a caller's buffer: a write that
// does not fit writes nothing and sets the sticky failure. Neither allocates nor throws.
#include "KLIB/ktypes.h"

#include <cstring>

namespace KLIB {

enum class ByteOrder : u8 { Big, Little };

class ByteReader {
public:
    // Where a reader stood and whether it had failed; rollback() returns to it.
    struct Mark {
        size_t position;
        bool failed;
    };

    ByteReader() = default;
    ByteReader(const void* data, size_t size)
        : m_data(data == nullptr ? &kNothing : static_cast<const u8*>(data)), m_size(data == nullptr ? 0 : size)
    {
    }

    size_t size() const { return m_size; }
    size_t position() const { return m_position; }
    size_t remaining() const { return m_size - m_position; }
    bool has(size_t count) const { return !m_failed && count <= remaining(); }
    bool failed() const { return m_failed; }
    bool ok() const { return !m_failed; }
    bool atEnd() const { return m_position == m_size; }
    // A parser that finds a value it cannot accept (wrong magic, bad length) marks the record too.
    void fail() { m_failed = true; }

    // The span as a whole, and the unread bytes (valid for remaining() bytes).
    const u8* begin() const { return m_data; }
    const u8* current() const { return m_data + m_position; }

    Mark mark() const { return Mark{m_position, m_failed}; }
    void rollback(Mark mark)
    {
        m_position = mark.position <= m_size ? mark.position : m_size;
        m_failed = mark.failed;
    }

    // Moves to an absolute position inside the span (the end included); beyond it fails.
    bool seek(size_t position)
    {
        if (m_failed || position > m_size) {
            m_failed = true;
            return false;
        }
        m_position = position;
        return true;
    }

    bool skip(size_t count) { return take(count) != nullptr; }

    // The next count bytes, consumed; nullptr (and failure) when fewer remain.
    const u8* take(size_t count)
    {
        if (!has(count)) {
            m_failed = true;
            return nullptr;
        }
        const u8* bytes = m_data + m_position;
        m_position += count;
        return bytes;
    }

    // Copies the next count bytes; on a short read out is zero-filled.
    bool readBytes(void* out, size_t count)
    {
        const u8* bytes = take(count);
        if (bytes == nullptr) {
            if (out != nullptr) {
                std::memset(out, 0, count);
            }
            return false;
        }
        if (count != 0) {
            std::memcpy(out, bytes, count);
        }
        return true;
    }

    // A reader over the next count bytes, which this reader skips. Short: an empty, failed
    // sub-reader, and this reader fails too.
    ByteReader sub(size_t count)
    {
        const u8* bytes = take(count);
        ByteReader inner(bytes, bytes == nullptr ? 0 : count);
        inner.m_failed = bytes == nullptr;
        return inner;
    }

    u8 readU8() { return static_cast<u8>(readUnsigned(1, ByteOrder::Big)); }
    u16 readU16(ByteOrder order) { return static_cast<u16>(readUnsigned(2, order)); }
    u32 readU32(ByteOrder order) { return static_cast<u32>(readUnsigned(4, order)); }
    u64 readU64(ByteOrder order) { return readUnsigned(8, order); }
    u16 readU16BE() { return readU16(ByteOrder::Big); }
    u16 readU16LE() { return readU16(ByteOrder::Little); }
    u32 readU32BE() { return readU32(ByteOrder::Big); }
    u32 readU32LE() { return readU32(ByteOrder::Little); }
    u64 readU64BE() { return readU64(ByteOrder::Big); }
    u64 readU64LE() { return readU64(ByteOrder::Little); }

    // Looks at a value offset bytes ahead without consuming it or touching the failure: 0 (and
    // false from peekable()) when it lies beyond the span.
    bool peekable(size_t offset, size_t count) const
    {
        return !m_failed && offset <= remaining() && count <= remaining() - offset;
    }
    u8 peekU8(size_t offset = 0) const { return static_cast<u8>(peekUnsigned(offset, 1, ByteOrder::Big)); }
    u16 peekU16(ByteOrder order, size_t offset = 0) const { return static_cast<u16>(peekUnsigned(offset, 2, order)); }
    u32 peekU32(ByteOrder order, size_t offset = 0) const { return static_cast<u32>(peekUnsigned(offset, 4, order)); }

    // Text in a fixed field of fieldSize bytes (NUL-padded, or filling the field): copies up to
    // the first NUL into out (outSize >= 1), at most outSize - 1 characters, always terminated.
    // Returns false on a short field, and also (without failing the reader) when the text did not
    // fit in out.
    bool readFixedText(char* out, size_t outSize, size_t fieldSize)
    {
        const u8* field = take(fieldSize);
        out[0] = '\0';
        if (field == nullptr) {
            return false;
        }
        size_t length = textLength(field, fieldSize);
        size_t copied = length < outSize - 1 ? length : outSize - 1;
        std::memcpy(out, field, copied);
        out[copied] = '\0';
        return copied == length;
    }

    // NUL-terminated text of at most maxLength characters before its NUL, which is consumed too.
    // Returns the text in the span (length in *length when given); nullptr, with failure, when no
    // NUL comes within maxLength + 1 bytes or the span.
    const char* readTerminatedText(size_t maxLength, size_t* length = nullptr)
    {
        if (length != nullptr) {
            *length = 0;
        }
        if (m_failed) {
            return nullptr;
        }
        size_t window = remaining();
        if (maxLength < window) {
            window = maxLength + 1;
        }
        const void* nul = window == 0 ? nullptr : std::memchr(current(), '\0', window);
        if (nul == nullptr) {
            m_failed = true;
            return nullptr;
        }
        const char* text = reinterpret_cast<const char*>(current());
        size_t found = static_cast<size_t>(static_cast<const u8*>(nul) - current());
        m_position += found + 1;
        if (length != nullptr) {
            *length = found;
        }
        return text;
    }

private:
    static size_t textLength(const u8* field, size_t fieldSize)
    {
        const void* nul = fieldSize == 0 ? nullptr : std::memchr(field, '\0', fieldSize);
        return nul == nullptr ? fieldSize : static_cast<size_t>(static_cast<const u8*>(nul) - field);
    }

    static u64 decode(const u8* bytes, size_t count, ByteOrder order)
    {
        u64 value = 0;
        for (size_t i = 0; i < count; ++i) {
            size_t index = order == ByteOrder::Big ? i : count - 1 - i;
            value = (value << 8) | bytes[index];
        }
        return value;
    }

    u64 readUnsigned(size_t count, ByteOrder order)
    {
        const u8* bytes = take(count);
        return bytes == nullptr ? 0 : decode(bytes, count, order);
    }

    u64 peekUnsigned(size_t offset, size_t count, ByteOrder order) const
    {
        return peekable(offset, count) ? decode(current() + offset, count, order) : 0;
    }

    // An empty span still has an address, so take(0) succeeds on it.
    static constexpr u8 kNothing = 0;

    const u8* m_data = &kNothing;
    size_t m_size = 0;
    size_t m_position = 0;
    bool m_failed = false;
};

class ByteWriter {
public:
    ByteWriter(void* buffer, size_t capacity)
        : m_data(buffer == nullptr ? &s_nothing : static_cast<u8*>(buffer)),
          m_capacity(buffer == nullptr ? 0 : capacity)
    {
    }

    size_t capacity() const { return m_capacity; }
    size_t position() const { return m_position; }
    size_t remaining() const { return m_capacity - m_position; }
    bool failed() const { return m_failed; }
    bool ok() const { return !m_failed; }
    void fail() { m_failed = true; }
    u8* begin() const { return m_data; }

    // Moves to an absolute position inside the buffer (the end included), to fill in a field at
    // a fixed offset; beyond it fails.
    bool seek(size_t position)
    {
        if (m_failed || position > m_capacity) {
            m_failed = true;
            return false;
        }
        m_position = position;
        return true;
    }

    // Room for the next count bytes, consumed and left as they are for the caller to fill
    // (a length field patched later); nullptr (and failure) when they do not fit.
    u8* reserve(size_t count)
    {
        if (m_failed || count > remaining()) {
            m_failed = true;
            return nullptr;
        }
        u8* bytes = m_data + m_position;
        m_position += count;
        return bytes;
    }

    bool writeBytes(const void* bytes, size_t count)
    {
        u8* out = reserve(count);
        if (out != nullptr && count != 0) {
            std::memcpy(out, bytes, count);
        }
        return out != nullptr;
    }

    bool writeZeros(size_t count)
    {
        u8* out = reserve(count);
        if (out != nullptr && count != 0) {
            std::memset(out, 0, count);
        }
        return out != nullptr;
    }

    bool writeU8(u8 value) { return writeUnsigned(value, 1, ByteOrder::Big); }
    bool writeU16(u16 value, ByteOrder order) { return writeUnsigned(value, 2, order); }
    bool writeU32(u32 value, ByteOrder order) { return writeUnsigned(value, 4, order); }
    bool writeU64(u64 value, ByteOrder order) { return writeUnsigned(value, 8, order); }
    bool writeU16BE(u16 value) { return writeU16(value, ByteOrder::Big); }
    bool writeU16LE(u16 value) { return writeU16(value, ByteOrder::Little); }
    bool writeU32BE(u32 value) { return writeU32(value, ByteOrder::Big); }
    bool writeU32LE(u32 value) { return writeU32(value, ByteOrder::Little); }
    bool writeU64BE(u64 value) { return writeU64(value, ByteOrder::Big); }
    bool writeU64LE(u64 value) { return writeU64(value, ByteOrder::Little); }

    // Text and its NUL.
    bool writeTerminatedText(const char* text)
    {
        const char* safe = text == nullptr ? "" : text;
        return writeBytes(safe, std::strlen(safe) + 1);
    }

    // Text in a field of fieldSize bytes, NUL-padded. A text of fieldSize characters or more
    // fails and writes nothing, so the field always holds its terminator.
    bool writeFixedText(const char* text, size_t fieldSize)
    {
        const char* safe = text == nullptr ? "" : text;
        size_t length = 0;
        while (length < fieldSize && safe[length] != '\0') {
            ++length;
        }
        if (length >= fieldSize) {
            m_failed = true;
            return false;
        }
        u8* out = reserve(fieldSize);
        if (out != nullptr) {
            std::memcpy(out, safe, length);
            std::memset(out + length, 0, fieldSize - length);
        }
        return out != nullptr;
    }

    // Stores a value at a byte offset already written (a length known only at the end).
    static void store(u8* out, u64 value, size_t count, ByteOrder order)
    {
        for (size_t i = 0; i < count; ++i) {
            size_t shift = 8 * (order == ByteOrder::Big ? count - 1 - i : i);
            out[i] = static_cast<u8>(value >> shift);
        }
    }

private:
    bool writeUnsigned(u64 value, size_t count, ByteOrder order)
    {
        u8* out = reserve(count);
        if (out != nullptr) {
            store(out, value, count, order);
        }
        return out != nullptr;
    }

    // A writer without buffer still has an address, so reserve(0) succeeds on it; nothing is
    // ever written there.
    inline static u8 s_nothing = 0;

    u8* m_data = &s_nothing;
    size_t m_capacity = 0;
    size_t m_position = 0;
    bool m_failed = false;
};

} // namespace KLIB
