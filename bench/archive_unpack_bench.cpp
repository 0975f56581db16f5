// Unpacking an archive of many empty files: the time per block stays flat as the number of blocks
// grows (an archive of 80,000 takes about twice the time of one of 40,000).
#include "FileCache/fcache_ArchiveFile.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace FILECACHE;

namespace {

// A temporary folder holding `count` empty files and their archive, removed at the end.
class EmptyFilesArchive {
public:
    // m_packed turns true only when adding the children and packing both succeed, so the benchmark
    // can report an error instead of timing a missing archive.
    explicit EmptyFilesArchive(int count)
    {
        // mkdtemp writes the chosen name over the six X's, so this has to be a writable array. The
        // pointer it returns points into the array, hence the copy into m_root.
        char pattern[] = "/tmp/halvard-bench-XXXXXX";
        const char* made = mkdtemp(pattern);
        m_root = made != nullptr ? made : "";
        const std::string source = m_root + "/src";
        std::filesystem::create_directory(source);
        for (int i = 0; i < count; ++i) {
            FILE* f = std::fopen((source + "/e" + std::to_string(i)).c_str(), "wb");
            if (f != nullptr)
                std::fclose(f);
        }
        ArchiveFile packer(MBDF::KIND_ARCHIVE);
        packer.initialize(source.c_str());
        m_packed =
            packer.addAllChildren() == FCACHE_OK &&
            packer.pack(m_root.c_str(), "e.mbdf", "R", 1u, MBDFFileBlock::LEVEL_STORED, 0, nullptr, nullptr) == 0;
    }
    ~EmptyFilesArchive()
    {
        if (!m_root.empty())
            std::filesystem::remove_all(m_root);
    }
    // A copy would name the same folder, and whichever object went first would remove it under the
    // other.
    EmptyFilesArchive(const EmptyFilesArchive&) = delete;
    EmptyFilesArchive& operator=(const EmptyFilesArchive&) = delete;

    bool packed() const { return m_packed; }
    const std::string& root() const { return m_root; }

private:
    std::string m_root;
    bool m_packed = false;
};

void BM_UnpackEmptyFiles(benchmark::State& state)
{
    const EmptyFilesArchive archive(static_cast<int>(state.range(0)));
    if (!archive.packed()) {
        state.SkipWithError("packing failed");
        return;
    }
    // Loaded once ahead of the loop, so the time covers unpack alone.
    ArchiveFile reader(MBDF::KIND_ARCHIVE);
    if (reader.load(archive.root().c_str(), "e.mbdf", nullptr) != 0) {
        state.SkipWithError("loading failed");
        return;
    }
    const std::string target = archive.root() + "/out";
    for (auto _ : state) {
        if (reader.unpack(target.c_str(), nullptr, nullptr) != 0)
            state.SkipWithError("unpacking failed");
        // Deleting the unpacked files stays off the clock, and a further pass would again start
        // without the target folder.
        state.PauseTiming();
        std::filesystem::remove_all(target);
        state.ResumeTiming();
    }
    // The file count is the N that the linear fit of Complexity(oN) is made over.
    state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_UnpackEmptyFiles)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(40000)
    ->Arg(80000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Complexity(benchmark::oN);

} // namespace
