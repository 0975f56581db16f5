// What fsw_open takes besides regular files: a read-only open only a regular file, every open
// anything but a FIFO or socket, and no open waits for the other end of a FIFO.
#include "fsw/fsw.h"

#include "FifoUnblocker.h"
#include "SpecialFiles.h"
#include "TempDir.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <unistd.h>

using testsupport::BoundSocket;
using testsupport::TempDir;

namespace {

// Longer than any open takes; a FIFO's guard opens the write end after it, so the test ends.
constexpr std::chrono::seconds kOpenBound(10);

enum class Kind {
    Fifo,           // nobody at the other end
    FifoWithReader, // the test holds the read end
    Folder,
    Device, // /dev/null
    Socket,
};

struct KindCase {
    const char* name;
    Kind kind;
    u32 flags;
    FSW_ER expected;
    int error; // errno after a refusal
};

void PrintTo(const KindCase& row, std::ostream* out)
{
    *out << row.name;
}

class FswOpenKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(FswOpenKinds, TakesWhatTheModeCanUseAndNeverWaits)
{
    const KindCase& row = GetParam();
    TempDir dir;
    std::string path = dir.file("target");
    std::optional<testsupport::FifoUnblocker> fifo;
    std::optional<BoundSocket> socketFile;
    int reader = -1;
    switch (row.kind) {
    case Kind::Fifo:
    case Kind::FifoWithReader:
        fifo.emplace(path, kOpenBound);
        ASSERT_TRUE(fifo->made());
        if (row.kind == Kind::FifoWithReader) {
            reader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            ASSERT_GE(reader, 0);
        }
        break;
    case Kind::Folder:
        path = dir.path();
        break;
    case Kind::Device:
        path = "/dev/null";
        break;
    case Kind::Socket:
        socketFile.emplace(path);
        ASSERT_TRUE(socketFile->bound());
        break;
    }

    FSW_HANDLE handle = 1234;
    errno = 0;
    const FSW_ER result = fsw_open(&handle, path.c_str(), row.flags);
    const int error = errno;
    if (fifo) {
        fifo->done();
        EXPECT_FALSE(fifo->fired()) << "the open waited for the other end of the FIFO";
    }
    if (reader >= 0)
        close(reader);
    EXPECT_EQ(result, row.expected) << std::hex << result;
    if (row.expected == FSW_OK) {
        ASSERT_NE(handle, FSW_INVALID_HANDLE);
        u32 put = 0;
        EXPECT_EQ(fsw_write("x", &put, 1, &handle), FSW_OK);
        EXPECT_EQ(fsw_close(&handle), FSW_OK);
        return;
    }
    EXPECT_EQ(handle, FSW_INVALID_HANDLE);
    EXPECT_EQ(error, row.error);
    if (result == FSW_OK)
        (void)fsw_close(&handle);
}

INSTANTIATE_TEST_SUITE_P(Table, FswOpenKinds,
                         ::testing::Values(
                             // Readers of files from outside (projects, archives, firmware) meet only regular files.
                             KindCase{"ReadFifo", Kind::Fifo, 0x01, FSW_E_OTHER, ENXIO},
                             KindCase{"ReadFifoWithTheAccessorsFlags", Kind::Fifo, 0x11, FSW_E_OTHER, ENXIO},
                             KindCase{"ReadFolder", Kind::Folder, 0x01, FSW_E_NOTDIR, EISDIR},
                             KindCase{"ReadDevice", Kind::Device, 0x01, FSW_E_OTHER, ENXIO},
                             KindCase{"ReadSocket", Kind::Socket, 0x01, FSW_E_OTHER, ENXIO},
                             // A FIFO takes writes only while its reader keeps up: no mode takes it.
                             KindCase{"UpdateFifo", Kind::Fifo, 0x13, FSW_E_OTHER, ENXIO},
                             KindCase{"AppendFifo", Kind::Fifo, 0x23, FSW_E_OTHER, ENXIO},
                             KindCase{"CreateFifo", Kind::Fifo, 0x43, FSW_E_OTHER, ENXIO},
                             KindCase{"WriteFifoWithReader", Kind::FifoWithReader, 0x42, FSW_E_OTHER, ENXIO},
                             KindCase{"AppendFifoWithReader", Kind::FifoWithReader, 0x22, FSW_E_OTHER, ENXIO},
                             // Writing to a device stays possible (a log sent to /dev/null).
                             KindCase{"AppendDevice", Kind::Device, 0x23, FSW_OK, 0},
                             KindCase{"WriteDevice", Kind::Device, 0x42, FSW_OK, 0}),
                         [](const ::testing::TestParamInfo<KindCase>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

// A regular file opened read-only reads as before: the open's non-blocking start does not stay.
TEST(FswKinds, RegularFileReadsWithoutTheNonBlockingStart)
{
    TempDir dir;
    const std::string path = dir.file("plain");
    ASSERT_TRUE(testsupport::writeFile(path, "abc"));
    FSW_HANDLE handle = FSW_INVALID_HANDLE;
    ASSERT_EQ(fsw_open(&handle, path.c_str(), 0x01), FSW_OK);
    const int descriptor = fileno(reinterpret_cast<FILE*>(handle));
    EXPECT_EQ(fcntl(descriptor, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(fcntl(descriptor, F_GETFD) & FD_CLOEXEC, 0) << "a child process would inherit the file";
    char text[4] = {};
    u32 got = 0;
    EXPECT_EQ(fsw_read(text, &got, 3, &handle), FSW_OK);
    EXPECT_STREQ(text, "abc");
    EXPECT_EQ(fsw_close(&handle), FSW_OK);
}

// A copy reads its source as fsw_open does: a FIFO is refused at once and nothing is made.
TEST(FswKinds, CopyRefusesAFifoAtOnce)
{
    TempDir dir;
    const std::string source = dir.file("pipe");
    testsupport::FifoUnblocker fifo(source, kOpenBound);
    ASSERT_TRUE(fifo.made());
    EXPECT_EQ(fsw_copy(source.c_str(), dir.file("copy").c_str()), FSW_E_NOENT);
    fifo.done();
    EXPECT_FALSE(fifo.fired()) << "the copy waited for a writer";
    EXPECT_NE(access(dir.file("copy").c_str(), F_OK), 0);
}

} // namespace
