#include "fwupdate/tftpengine/TftpNetascii.h"

namespace TftpEngine {

bool NetasciiFile::read(u8* buffer, u32 size, u32& got)
{
    got = 0;
    u8 raw[kBlockSize];
    while (got < size) {
        if (m_carry >= 0) {
            buffer[got++] = static_cast<u8>(m_carry);
            m_carry = -1;
            continue;
        }
        // Each byte of the file takes at most two: half the room never overflows it by more than
        // the one byte carried to the next block.
        const u32 room = size - got;
        u32 want = room / 2 > 0 ? room / 2 : 1;
        if (want > sizeof raw)
            want = sizeof raw;
        u32 taken = 0;
        if (!m_file.read(raw, want, taken) || taken > want)
            return false;
        if (taken == 0)
            break;
        for (u32 i = 0; i < taken; ++i) {
            const u8 byte = raw[i];
            if (byte != '\n' && byte != '\r') {
                buffer[got++] = byte;
                continue;
            }
            buffer[got++] = '\r';
            const u8 second = byte == '\n' ? '\n' : '\0';
            if (got < size)
                buffer[got++] = second;
            else
                m_carry = second;
        }
    }
    return true;
}

bool NetasciiFile::write(const u8* data, u32 length)
{
    u8 bytes[kBlockSize];
    u32 count = 0;
    auto put = [&](u8 byte) {
        if (count == sizeof bytes) {
            if (!m_file.write(bytes, count))
                return false;
            count = 0;
        }
        bytes[count++] = byte;
        return true;
    };
    bool written = true;
    u32 i = 0;
    if (m_carry >= 0 && length > 0) {
        // The CR that ended the previous block, paired with this block's first byte.
        m_carry = -1;
        if (data[0] == '\n' || data[0] == '\0') {
            written = put(data[0] == '\n' ? '\n' : '\r');
            i = 1;
        } else {
            written = put('\r');
        }
    }
    for (; written && i < length; ++i) {
        const u8 byte = data[i];
        if (byte != '\r') {
            written = put(byte);
        } else if (i + 1 == length) {
            m_carry = '\r';
        } else if (data[i + 1] == '\n' || data[i + 1] == '\0') {
            written = put(data[i + 1] == '\n' ? '\n' : '\r');
            ++i;
        } else {
            written = put('\r'); // a CR outside a pair is kept
        }
    }
    if (written && length < kBlockSize && m_carry >= 0) {
        m_carry = -1;
        written = put('\r');
    }
    return written && (count == 0 || m_file.write(bytes, count));
}

} // namespace TftpEngine
