#pragma once
// A transfer's file in memory for the engine tests: content to read (or a length of a repeating
// pattern, for files too large to hold), what was written, and faults on demand.
#include "fwupdate/tftpengine/TftpTransfer.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace enginetest {

class MemoryFile : public TftpEngine::TransferFile {
public:
    explicit MemoryFile(std::string initial = std::string()) : content(std::move(initial)), size(content.size()) {}

    bool read(u8* buffer, u32 max, u32& got) override
    {
        got = 0;
        if (failReads)
            return false;
        const u64 left = size - position;
        got = static_cast<u32>(std::min<u64>(max, left));
        for (u32 i = 0; i < got; ++i)
            buffer[i] =
                content.empty() ? static_cast<u8>((position + i) % 251) : static_cast<u8>(content[position + i]);
        position += got;
        return true;
    }
    bool write(const u8* data, u32 length) override
    {
        if (failWrites)
            return false;
        written.append(reinterpret_cast<const char*>(data), length);
        return true;
    }
    void complete() override { ++completions; }
    void abandon() override { ++abandons; }

    std::string content;
    u64 size;
    u64 position = 0;
    bool failReads = false;
    bool failWrites = false;
    std::string written;
    int completions = 0;
    int abandons = 0;
};

} // namespace enginetest
