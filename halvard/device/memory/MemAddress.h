#pragma once
// A memory address text with a list of channels.
#include "KLIB/ktypes.h"

#include <string>
#include <vector>

class MemAddress {
public:
    MemAddress();
    MemAddress(const char* text, const u32* channels, u32 count);
    MemAddress(std::string text, std::string channelText);
    virtual ~MemAddress();

    // Each of these always answers 0.
    s32 setMMSAddr(const char* text, const u32* channels, u32 count);
    s32 setAddr(const std::string& text, const std::string& channelText);
    // Splits at every ":" (empty parts kept); a part that is not a decimal number counts as 0.
    // Each of these always answers 0.
    s32 setCh(const std::string& channelText);
    s32 setChVector(const u32* channels, u32 count);

    const std::string& address() const { return m_address; }
    const std::vector<u32>& channels() const { return m_channels; }

private:
    std::vector<u32> m_channels;
    std::string m_address;
};
