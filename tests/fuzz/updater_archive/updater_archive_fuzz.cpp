// Feeds arbitrary bytes as an update archive to the archive manager, with home pointed into a
// temporary folder of the process's own. Whatever the archive says, the manager's unpack folder
// must lie directly below one of its three base folders, and nothing may appear in the workspace
// beside the home folder, the archive and the unpack folders.
#include "fwarchive/FirmUpdateUIFileManager.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

constexpr size_t kMaxInput = 1 << 20;

void require(bool condition)
{
    if (!condition)
        std::abort();
}

struct Workspace {
    std::string folder;
    Workspace()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/updater-archive-fuzz-XXXXXX";
        require(mkdtemp(pattern.data()) != nullptr);
        folder = pattern;
        std::filesystem::create_directories(folder + "/home");
        std::filesystem::create_directories(folder + "/archives");
        setenv("HOME", (folder + "/home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (folder + "/home/.config").c_str(), 1);
    }
    ~Workspace()
    {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

Workspace& workspace()
{
    static Workspace instance;
    return instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > kMaxInput)
        return 0;
    const Workspace& work = workspace();
    const std::string archive = work.folder + "/archives/update.bin";
    FILE* f = std::fopen(archive.c_str(), "wb");
    require(f != nullptr);
    const bool written = std::fwrite(data, 1, size, f) == size;
    require(std::fclose(f) == 0 && written);
    {
        FirmUpdateUIFileManager manager;
        QString productName;
        QStringList versions;
        const u32 result = manager.unpack(QString::fromStdString(archive), nullptr, nullptr, productName, versions);
        if (result == 0) {
            require(versions.size() == 4);
            const QString parent = manager.unpackFolder().section('/', 0, -2);
            require(parent == QString::fromStdString(work.folder + "/home") ||
                    parent == QString::fromStdString(work.folder + "/home/Documents") ||
                    parent == QString::fromStdString(work.folder + "/archives"));
        }
    }
    // Only home and the archive's folder may hold anything.
    for (const auto& entry : std::filesystem::directory_iterator(work.folder)) {
        const std::string name = entry.path().filename().string();
        require(name == "home" || name == "archives");
    }
    // Failed attempts stay on disk by design; the next input starts from empty folders.
    for (const char* folder : {"/home", "/archives"}) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(work.folder + folder, ec))
            std::filesystem::remove_all(entry.path(), ec);
    }
    return 0;
}
