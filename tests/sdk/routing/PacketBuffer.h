#pragma once
// A packet buffer for tests: zeroed (so byte comparisons see no stale pad bytes), capacity chosen,
// with the packet's bytes as a vector and the legacy log captured in memory at Notice.
#include "routing/libs/lib_ngcp/ngcp_packet.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class PacketBuffer {
public:
    explicit PacketBuffer(uint32_t capacity = 0, uint8_t fill = 0);
    ngcp_packet_buf* buf() { return &buf_; }
    ngcp_packet* packet() { return ngcp_packet_from_buf(&buf_); }
    uint8_t* bytes() { return ngcp_buf_bytes(&buf_); }
    uint16_t size() { return ngcp_size(packet()); }
    std::vector<uint8_t> contents() { return std::vector<uint8_t>(bytes(), bytes() + size()); }
    // Replaces the packet with the given bytes (size field as they hold it).
    void load(const std::vector<uint8_t>& packetBytes);

private:
    ngcp_packet_buf buf_;
};

// The legacy logger's lines while the object lives (stream destination at Notice).
class LegacyLogCapture {
public:
    LegacyLogCapture();
    ~LegacyLogCapture();
    LegacyLogCapture(const LegacyLogCapture&) = delete;
    LegacyLogCapture& operator=(const LegacyLogCapture&) = delete;
    std::string text();

private:
    char* buffer_ = nullptr;
    size_t size_ = 0;
    FILE* stream_ = nullptr;
    uint32_t destinations_ = 0;
    int threshold_ = 0;
};

std::vector<uint8_t> hexBytes(const std::string& hex);
std::string toHex(const std::vector<uint8_t>& bytes);
