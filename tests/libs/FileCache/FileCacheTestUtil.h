/*
 * Builds archive images by hand, so that tests can feed the reader layouts that the packer itself
 * would not write. A block is a 36-byte header (24 bytes of tag and subtag, two big-endian sizes,
 * 4 reserved bytes) followed by the option and data areas. An image is the plain concatenation of
 * a top block, file blocks and an end block, which writeBytes then puts on disk. The remaining
 * helpers look at what a run left behind: file contents, existence, permissions and the calls an
 * observer received.
 */
#pragma once
// Helpers of the FileCache tests: raw archive bytes built from the block layout, file helpers and
// an observer that records what it is told.
#include "FileCache/fcache_IMBDFObserver.h"

#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fctest {

typedef std::string Bytes;

inline Bytes be32(uint32_t v)
{
    // The shifts fix the byte order whatever the host's is: 0x0102 becomes 00 00 01 02.
    Bytes b(4, '\0');
    b[0] = static_cast<char>(v >> 24);
    b[1] = static_cast<char>(v >> 16);
    b[2] = static_cast<char>(v >> 8);
    b[3] = static_cast<char>(v);
    return b;
}

inline Bytes padded(Bytes b)
{
    // The outer % 4 keeps an aligned size unchanged: 5 bytes gain 3, while 8 bytes gain 0 and not
    // 4.
    b.append((4 - b.size() % 4) % 4, '\0');
    return b;
}

// One block: tag in tagLength bytes, subtag in the rest of the 24-byte area.
inline Bytes rawBlock(const std::string& tag, const std::string& subtag, const Bytes& option, const Bytes& data,
                      size_t tagLength = 12, int64_t dataSizeField = -1, const Bytes& reserved = Bytes(4, '\0'))
{
    Bytes area = tag.substr(0, tagLength);
    area.resize(tagLength, '\0');
    Bytes sub = subtag.substr(0, 24 - tagLength);
    sub.resize(24 - tagLength, '\0');
    // A negative field means the real length. The parameter is 64 bits wide so that 0xFFFFFFFF
    // stays positive and can be written as a false size. Both size fields leave out the padding.
    const uint32_t dataSize =
        dataSizeField < 0 ? static_cast<uint32_t>(data.size()) : static_cast<uint32_t>(dataSizeField);
    return area + sub + be32(static_cast<uint32_t>(option.size())) + be32(dataSize) + reserved + padded(option) +
           padded(data);
}

inline Bytes rawTop(const std::string& fileType = "Archive", const std::string& product = "RACK",
                    size_t optionSize = 48)
{
    Bytes option(optionSize, '\0');
    option.replace(0, product.size(), product);
    // Bytes 32 to 47 get their own index as value, so they differ from the zero fill around them.
    for (size_t i = 32; i < optionSize && i < 48; ++i)
        option[i] = static_cast<char>(i);
    return rawBlock("#VELKOR MBDF", fileType, option, Bytes());
}

// The option area of a "#FILE" block: the name's length, two reserved bytes, the flags, the name.
inline Bytes fileOption(const std::string& name, uint32_t flags)
{
    return Bytes{static_cast<char>(name.size() >> 8), static_cast<char>(name.size()), 0, 0} + be32(flags) + name;
}

inline Bytes rawEnd()
{
    // With a tag length of 24 the tag takes the whole area and no room is left for a subtag.
    return rawBlock("#END", "", Bytes(), Bytes(), 24);
}

inline bool writeBytes(const std::string& path, const Bytes& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first in the expression so that the file is closed even after a short write.
    // Its result counts because buffered bytes may fail only then.
    return std::fclose(f) == 0 && ok;
}

inline Bytes readBytes(const std::string& path)
{
    // A file that cannot be opened gives the same empty result as an empty file, so pair this with
    // exists() where the difference matters.
    Bytes out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return out;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof(chunk), f)) > 0)
        out.append(chunk, n);
    std::fclose(f);
    return out;
}

inline bool exists(const std::string& path)
{
    struct stat st;
    // lstat does not follow links, so a dangling link counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

inline unsigned modeOf(const std::string& path)
{
    struct stat st;
    // stat follows links, so this is the mode of what a link points to; 0 stands for failure.
    return stat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0;
}

struct Report {
    uint32_t type;
    uint32_t current;
    uint32_t total;
    std::string path; // "(null)" for a null path
    std::string text;
    bool finished;
};

class RecordingObserver : public FILECACHE::IMBDFObserver {
public:
    void onMBDFProgressChanged(ProgressType type, u32 current, u32 total, const char* path, const char* text,
                               bool finished) override
    {
        reports.push_back(Report{type, current, total, path ? path : "(null)", text ? text : "", finished});
    }
    void onMBDFErrorOccurred(ProgressType type, const char* path, u32 code) override
    {
        // The code goes into current, and total stays 0.
        errors.push_back(Report{type, code, 0, path ? path : "(null)", "", true});
    }
    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (const Report& r : reports)
            out.push_back(r.text);
        return out;
    }

    std::vector<Report> reports;
    std::vector<Report> errors; // current holds the code
};

} // namespace fctest
