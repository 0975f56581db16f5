/*
 * Gives packet tests a buffer with known contents, a capture of the legacy log and hex conversion.
 * The capture points the logger at a memory stream and restores the former destinations and
 * threshold when destroyed.
 */
#include "PacketBuffer.h"

#include "env/nt_log.h"

#include <cstdlib>
#include <cstring>

PacketBuffer::PacketBuffer(uint32_t capacity, uint8_t fill)
{
    // The fill covers the whole struct, capacity included, so the capacity must be set afterwards.
    std::memset(&buf_, fill, sizeof buf_);
    buf_.capacity = capacity;
    ngcp_init(packet(), 0x271E, 0, 0);
}

void PacketBuffer::load(const std::vector<uint8_t>& packetBytes)
{
    // Clearing first keeps the tail of a longer earlier packet from showing. The new bytes must
    // fit into buf_.packet.
    std::memset(buf_.packet, 0, sizeof buf_.packet);
    std::memcpy(buf_.packet, packetBytes.data(), packetBytes.size());
}

LegacyLogCapture::LegacyLogCapture()
    : stream_(open_memstream(&buffer_, &size_)), destinations_(nt_logto_get()),
      threshold_(nt_log_get_stream_threshold())
{
    nt_log_set_stream(stream_);
    nt_log_set_stream_threshold(NT_LOG_NOTICE);
    nt_logto(NT_LOG_TO_STREAM);
}

LegacyLogCapture::~LegacyLogCapture()
{
    // The logger lets go of the stream before it is closed, and the buffer is freed only after
    // fclose(), which still writes to it.
    nt_logto(destinations_);
    nt_log_set_stream_threshold(threshold_);
    nt_log_set_stream(nullptr);
    std::fclose(stream_);
    std::free(buffer_);
}

std::string LegacyLogCapture::text()
{
    // open_memstream() brings buffer_ and size_ up to date only on a flush or close.
    std::fflush(stream_);
    return std::string(buffer_, size_);
}

std::vector<uint8_t> hexBytes(const std::string& hex)
{
    std::vector<uint8_t> out;
    // An odd last digit is ignored: "0a1" gives the single byte 0x0a.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string toHex(const std::vector<uint8_t>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}
