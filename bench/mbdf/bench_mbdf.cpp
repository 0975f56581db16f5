// MBDF archives: packing and unpacking a tree, half random and half text, against zlib's
// compress2 and uncompress of the same files at the same level, each file read from and written
// to disk as the archive code does. Also the peak resident memory of packing and unpacking one
// large file, measured in a child process so that nothing of the benchmark itself counts.
#include "support/BenchPair.h"

#include "FileCache/fcache_ArchiveFile.h"
#include "FileCache/fcache_MBDF.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using FILECACHE::ArchiveFile;
using FILECACHE::MBDF;
using FILECACHE::MBDFFileBlock;

namespace {

// Used for compress2 only: packTree asks for LEVEL_DEFAULT, so the comparison is fair only while
// both mean the same level.
const int kLevel = 6;

// Owns a temporary folder for the length of one benchmark; path() is empty when it could not be
// made.
class WorkFolder {
public:
    WorkFolder()
    {
        // mkdtemp replaces the X's inside the string itself, so after the call pattern is the real
        // folder name.
        std::string pattern = (fs::temp_directory_path() / "halvard-bench-mbdf-XXXXXX").string();
        m_path = mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
    }
    ~WorkFolder()
    {
        // The overload taking an error code does not report a failed removal by throwing, which
        // would end the program from a destructor.
        std::error_code ignored;
        if (!m_path.empty())
            fs::remove_all(m_path, ignored);
    }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// Text that compresses about as well as source code or logs do.
void appendText(std::string& out, std::size_t size, std::mt19937& generator)
{
    // The modulus below has to equal the number of words here, 14.
    static const char* const words[] = {"mixer", "channel", "fader", "level", "input", "output", "scene",
                                        "0",     "12",      "-inf",  "dB",    "=",     "{",      "}\n"};
    // size is the length out should reach, not an amount to add, unlike in appendRandom; the two
    // agree because callers pass an empty string. The last word may overshoot and is cut off by
    // the resize.
    while (out.size() < size) {
        out += words[generator() % 14];
        out += ' ';
    }
    out.resize(size);
}

void appendRandom(std::string& out, std::size_t size, std::mt19937& generator)
{
    for (std::size_t i = 0; i < size; ++i)
        out += static_cast<char>(generator());
}

void writeFile(const fs::path& path, const void* bytes, std::size_t size)
{
    fs::create_directories(path.parent_path());
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes, 1, size, file);
        std::fclose(file);
    }
}

void writeFile(const fs::path& path, const std::string& bytes)
{
    writeFile(path, bytes.data(), bytes.size());
}

std::string readFile(const fs::path& path)
{
    // Sized from the file first, then cut to what fread delivered; a file that cannot be opened
    // gives an empty string.
    std::string bytes;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        bytes.resize(static_cast<std::size_t>(fs::file_size(path)));
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
        std::fclose(file);
    }
    return bytes;
}

// files files of total / files bytes in four folders, every other one random.
std::vector<fs::path> makeTree(const fs::path& root, std::size_t total, int files)
{
    // The fixed seed makes the same tree on every run, so results can be compared.
    std::mt19937 generator(20);
    std::vector<fs::path> names;
    for (int i = 0; i < files; ++i) {
        std::string bytes;
        // A remainder is dropped and all files get the same size, which zlibUnpack relies on: 64
        // MiB in 32 files is 2 MiB each.
        const std::size_t size = total / static_cast<std::size_t>(files);
        if (i % 2 == 0)
            appendRandom(bytes, size, generator);
        else
            appendText(bytes, size, generator);
        // Names are relative, so one list serves the source, the zlib folder and both outputs.
        // File 5 is folder1/file5.dat and holds text; even numbers, the random ones, land in
        // folder0 and folder2.
        names.push_back(fs::path("folder" + std::to_string(i % 4)) / ("file" + std::to_string(i) + ".dat"));
        writeFile(root / names.back(), bytes);
    }
    return names;
}

bool packTree(const std::string& source, const std::string& folder, const char* archive)
{
    ArchiveFile packer(MBDF::KIND_ARCHIVE);
    return packer.initialize(source.c_str()) == 0 && packer.addAllChildren() == 0 &&
           packer.pack(folder.c_str(), archive, "RACK", 0x01020304u, MBDFFileBlock::LEVEL_DEFAULT, 0, nullptr,
                       nullptr) == 0;
}

// The "RACK" given to load is the same text packTree gives to pack.
bool unpackTree(const std::string& folder, const char* archive, const std::string& target)
{
    ArchiveFile reader(MBDF::KIND_ARCHIVE);
    return reader.load(folder.c_str(), archive, "RACK") == 0 && reader.unpack(target.c_str(), nullptr, nullptr) == 0;
}

void zlibPack(const fs::path& source, const std::vector<fs::path>& names, const fs::path& target)
{
    for (const fs::path& name : names) {
        const std::string bytes = readFile(source / name);
        std::vector<Bytef> packed(compressBound(static_cast<uLong>(bytes.size())));
        // Goes in as the room available, from compressBound the worst case for this input, and
        // comes back as the bytes really written.
        uLongf packedSize = static_cast<uLongf>(packed.size());
        compress2(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(bytes.data()),
                  static_cast<uLong>(bytes.size()), kLevel);
        writeFile(target / name, packed.data(), packedSize);
    }
}

// What compress2 writes does not tell its unpacked length, so the caller passes it in; one buffer
// of that size serves every file.
void zlibUnpack(const fs::path& packedRoot, const std::vector<fs::path>& names, std::size_t fileSize,
                const fs::path& target)
{
    std::string bytes(fileSize, '\0');
    for (const fs::path& name : names) {
        const std::string packed = readFile(packedRoot / name);
        // Set anew for each file, since uncompress overwrites it with the length it produced.
        uLongf size = static_cast<uLongf>(bytes.size());
        uncompress(reinterpret_cast<Bytef*>(bytes.data()), &size, reinterpret_cast<const Bytef*>(packed.data()),
                   static_cast<uLong>(packed.size()));
        writeFile(target / name, bytes.data(), size);
    }
}

const int kFiles = 32;

std::size_t treeSize()
{
    return bench::inputSize(64u << 20, 1u << 20);
}

void BM_MbdfPack(benchmark::State& state)
{
    WorkFolder work;
    const fs::path root(work.path());
    const std::vector<fs::path> names = makeTree(root / "tree", treeSize(), kFiles);
    bool packed = true;
    bench::PairTimer timer;
    for (auto _ : state) {
        // packTree stands left of && so that it runs on every pass, even after a failure; one
        // failure keeps packed false to the end.
        timer.run([&] { packed = packTree((root / "tree").string(), work.path(), "tree.mbdf") && packed; },
                  [&] { zlibPack(root / "tree", names, root / "zlib"); });
    }
    if (!packed)
        state.SkipWithError("packing failed");
    timer.report(state, static_cast<double>(treeSize()));
    state.counters["archive_MiB"] = static_cast<double>(fs::file_size(root / "tree.mbdf")) / (1 << 20);
}

void BM_MbdfUnpack(benchmark::State& state)
{
    WorkFolder work;
    const fs::path root(work.path());
    const std::vector<fs::path> names = makeTree(root / "tree", treeSize(), kFiles);
    if (!packTree((root / "tree").string(), work.path(), "tree.mbdf")) {
        state.SkipWithError("packing failed");
        return;
    }
    // Both packed forms are made before the timer exists, so only unpacking is compared.
    zlibPack(root / "tree", names, root / "zlib");
    bool unpacked = true;
    bench::PairTimer timer;
    for (auto _ : state) {
        timer.run(
            [&] {
                // Each side clears its own earlier output within its own run, so both carry the
                // same kind of extra work.
                fs::remove_all(root / "out");
                unpacked = unpackTree(work.path(), "tree.mbdf", (root / "out").string()) && unpacked;
            },
            [&] {
                fs::remove_all(root / "zlib-out");
                zlibUnpack(root / "zlib", names, treeSize() / kFiles, root / "zlib-out");
            });
    }
    // Checks the last file only: with 32 files that is folder3/file31.dat, a text one.
    if (!unpacked || readFile(root / "out" / names.back()) != readFile(root / "tree" / names.back()))
        state.SkipWithError("unpacking failed");
    timer.report(state, static_cast<double>(treeSize()));
}

// Runs work in a child process and returns its peak resident memory in MiB (negative: failed).
template <class Work>
double childPeakMiB(Work work)
{
    // Peak memory never falls within a process, so each measurement gets a fresh child, and wait4
    // hands back the usage of just that child.
    const pid_t child = fork();
    if (child == 0)
        _exit(work() ? 0 : 1);
    int status = 0;
    rusage usage{};
    // The fork result is tested first: wait4 with -1 would wait for any child. A child ended by a
    // signal counts as failed too.
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    // Linux gives ru_maxrss in KiB.
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// One large file (half random, half text) packed and unpacked; the benchmark runs once.
void BM_MbdfPeakMemory(benchmark::State& state)
{
    WorkFolder work;
    const fs::path root(work.path());
    const std::size_t size = bench::inputSize(std::size_t{1} << 30, 4u << 20);
    {
        std::mt19937 generator(20);
        fs::create_directories(root / "tree");
        // The enclosing block closes the stream, so the whole file is written out before a child
        // packs it.
        std::ofstream out(root / "tree" / "large.dat", std::ios::binary);
        std::string piece;
        // Pieces of 1 MiB alternate by their index, written >> 20: at 3 MiB the index is 3, so
        // text. Only one piece is in memory at a time, which keeps the parent, and so its forked
        // children, small.
        for (std::size_t written = 0; written < size; written += piece.size()) {
            piece.clear();
            if ((written >> 20) % 2 == 0)
                appendRandom(piece, 1u << 20, generator);
            else
                appendText(piece, 1u << 20, generator);
            // Cuts the last piece when size is no whole number of MiB.
            piece.resize(std::min(piece.size(), size - written));
            out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        }
    }
    // A child that does nothing shows how much of the other two peaks comes with the fork; it is
    // reported beside them, not subtracted.
    const double baseline = childPeakMiB([] { return true; });
    double pack = 0, unpack = 0;
    for (auto _ : state) {
        // The children share nothing but the disk: the second unpacks the archive the first left
        // in the work folder.
        pack = childPeakMiB([&] { return packTree((root / "tree").string(), work.path(), "large.mbdf"); });
        unpack = childPeakMiB([&] { return unpackTree(work.path(), "large.mbdf", (root / "out").string()); });
    }
    // The size is asked for only when both children succeeded, as file_size throws on a missing
    // file.
    if (pack < 0 || unpack < 0 || fs::file_size(root / "out" / "large.dat") != size)
        state.SkipWithError("packing or unpacking failed");
    state.counters["file_MiB"] = static_cast<double>(size) / (1 << 20);
    state.counters["pack_peak_MiB"] = pack;
    state.counters["unpack_peak_MiB"] = unpack;
    state.counters["idle_child_MiB"] = baseline;
}

} // namespace

// Wall-clock time counts here because waiting for the disk does not show up as processor time.
BENCHMARK(BM_MbdfPack)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MbdfUnpack)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MbdfPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
