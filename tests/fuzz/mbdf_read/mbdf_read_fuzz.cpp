// Feeds arbitrary bytes to every reading path of MBDF archives: the block parser over memory,
// the container (headers only and with data), file-block streams and a full unpack. Each process
// writes its input into a temporary folder of its own, removed at exit.
#include "FileCache/fcache_ArchiveFile.h"
#include "FileCache/fcache_FileAccessor.h"
#include "FileCache/fcache_MBDF.h"
#include "FileCache/fcache_MBDFFirmwareBlock.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// Inputs above this size are not interesting and only slow the run down.
constexpr size_t kMaxInput = 1 << 20;
// Plain bytes read from one item at most (a small input may inflate a lot).
constexpr uint32_t kMaxItemBytes = 8u << 20;

// Unpacked folders may be read-only; they are opened up before removal.
void removeTree(const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path, ec);
}

struct Workspace {
    std::string folder;
    std::string input;
    std::string output;

    Workspace()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/mbdf-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        folder = pattern;
        input = folder + "/input.mbdf";
        output = folder + "/out";
    }
    ~Workspace() { removeTree(folder); }
};

Workspace& workspace()
{
    static Workspace instance;
    return instance;
}

bool writeInput(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

void parseFromMemory(const uint8_t* data, size_t size)
{
    size_t at = 0;
    while (at < size) {
        FILECACHE::MBDFAbstractBlock block;
        uint32_t used = 0;
        if (block.initialize(data + at, static_cast<uint32_t>(size - at), used) != 0 || used == 0)
            return;
        at += used;
    }
}

void readContainer(const std::string& path)
{
    FILECACHE::MBDFFirmwareBlock::useThisBlock();
    FILECACHE::MBDF mbdf(FILECACHE::MBDF::KIND_ARCHIVE);
    // Any status will do: the fuzzer looks for crashes and reads out of bounds.
    (void)mbdf.readAll(path.c_str(), true, nullptr, nullptr);
    (void)mbdf.readAll(path.c_str(), false, nullptr, nullptr);
    for (auto it = mbdf.begin(); it != mbdf.end(); ++it) {
        (void)mbdf.cacheBlock(it, nullptr);
        if (auto* firmware = mbdf.blockPtr<FILECACHE::MBDFFirmwareBlock>(it)) {
            firmware->target();
            firmware->version();
        }
    }
}

void readArchive(Workspace& ws)
{
    FILECACHE::ArchiveFile archive(FILECACHE::MBDF::KIND_ARCHIVE);
    archive.initialize(ws.folder.c_str());
    if (archive.load(ws.folder.c_str(), "input.mbdf", nullptr) != FILECACHE::FCACHE_OK)
        return;
    static uint8_t buffer[4096];
    for (const auto& item : archive) {
        FILECACHE::ArchiveReadHandle* handle = nullptr;
        if (archive.fopen(&handle, item.name.c_str()) != FILECACHE::FCACHE_OK)
            continue;
        uint32_t total = 0;
        for (;;) {
            uint32_t got = 0;
            const uint32_t rc = archive.fread(buffer, &got, sizeof(buffer), handle);
            total += got;
            if (klib_failed(rc) || got == 0 || total > kMaxItemBytes)
                break;
        }
        (void)archive.fclose(handle); // any status will do, as above
    }
    (void)archive.unpack(ws.output.c_str(), nullptr, nullptr);
    removeTree(ws.output);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > kMaxInput)
        return 0;
    Workspace& ws = workspace();
    parseFromMemory(data, size);
    if (!writeInput(ws.input, data, size))
        return 0;
    readContainer(ws.input);
    readArchive(ws);
    return 0;
}
