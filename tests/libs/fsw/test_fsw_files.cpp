// Streams, file calls, attributes and status codes of the file-system wrapper.
#include "fsw/fsw.h"
#include "fsw/fsw_internal.h"

#include "TempDir.h"
#include "TestProcess.h"

#include <cerrno>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using testsupport::fileContent;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// Uses stat, so a link would give the mode of its target. The mask leaves only the permission and
// special bits.
mode_t modeOf(const std::string& path)
{
    struct stat info {};
    stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

} // namespace

// Open flags: the status, whether the stream reads and writes, and the file afterwards.
struct OpenCase {
    // Becomes the last part of the test's name, so it must be unique in the table and use only
    // characters that GoogleTest accepts there.
    const char* name;
    u32 flags;
    bool exists; // the file holds "old" before the open
    FSW_ER expected;
    bool writes;
    bool reads;
    // Not looked at in rows that expect a failure, because the test returns before it compares the
    // content.
    const char* after; // content after writing "new" at the stream's position
};

// GoogleTest finds this by argument type and uses it in messages; without it a row would be
// printed as raw bytes.
void PrintTo(const OpenCase& row, std::ostream* out)
{
    *out << row.name;
}

class FswOpen : public ::testing::TestWithParam<OpenCase> {};

TEST_P(FswOpen, FlagsChooseTheMode)
{
    const OpenCase& row = GetParam();
    TempDir dir;
    std::string path = dir.file("f");
    if (row.exists) {
        ASSERT_TRUE(writeFile(path, "old"));
    }
    // A value that is not FSW_INVALID_HANDLE, so the checks below can tell a handle left alone
    // from one that was reset.
    FSW_HANDLE handle = 1234;
    ASSERT_EQ(fsw_open(&handle, path.c_str(), row.flags), row.expected);
    if (row.expected != FSW_OK) {
        // Two kinds of failure: flags that are not supported leave the handle as it was, while an
        // open that was tried and failed sets it to FSW_INVALID_HANDLE, which fsw_close then
        // refuses.
        if (row.expected == FSW_E_NOTSUP) {
            EXPECT_EQ(handle, 1234); // refused before anything ran
        } else {
            EXPECT_EQ(handle, FSW_INVALID_HANDLE);
            EXPECT_EQ(fsw_close(&handle), FSW_E_INVAL);
        }
        return;
    }
    u32 put = 0;
    // Compares success with the expected ability, so in read-only rows the write has to fail.
    EXPECT_EQ(fsw_write("new", &put, 3, &handle) == FSW_OK, row.writes);
    // After the write the position is at the end of the file, where a read would report end of
    // file and make a readable stream look unreadable. Going back to the start leaves a byte to
    // read in each row that gets this far.
    ASSERT_EQ(fsw_seek(0, 0, &handle), FSW_OK);
    char byte = 0;
    u32 got = 0;
    FSW_ER read = fsw_read(&byte, &got, 1, &handle);
    EXPECT_EQ(read == FSW_OK, row.reads) << std::hex << read;
    EXPECT_EQ(fsw_close(&handle), FSW_OK);
    // Read only after the close, so written data that was still buffered has reached the file.
    EXPECT_EQ(fileContent(path), row.after);
}

// Flags combine by bits: 0x23 is 0x20 with 0x03, and writing "new" to a file holding "old" gives
// "oldnew". 0x23 also creates a missing file, while 0x13 reports FSW_E_NOENT. Writing without a
// mode bit (0x02, 0x03) and a mode bit without an access bit (0x10, 0x20) are refused, yet no
// flags at all is accepted and 0x41 still only reads.
INSTANTIATE_TEST_SUITE_P(
    Table, FswOpen,
    ::testing::Values(OpenCase{"NoFlagsIsWPlus", 0x00, true, FSW_OK, true, true, "new"},
                      OpenCase{"ReadWriteCreate", 0x43, true, FSW_OK, true, true, "new"},
                      OpenCase{"ReadWriteAppend", 0x23, true, FSW_OK, true, true, "oldnew"},
                      OpenCase{"ReadWriteAppendCreates", 0x23, false, FSW_OK, true, true, "new"},
                      OpenCase{"ReadWriteUpdate", 0x13, true, FSW_OK, true, true, "new"},
                      OpenCase{"ReadWriteUpdateMissing", 0x13, false, FSW_E_NOENT, false, false, ""},
                      OpenCase{"WriteCreate", 0x42, true, FSW_OK, true, false, "new"},
                      OpenCase{"WriteAppend", 0x22, true, FSW_OK, true, false, "oldnew"},
                      OpenCase{"ReadAlone", 0x01, true, FSW_OK, false, true, "old"},
                      OpenCase{"ReadWithCreateIsStillRead", 0x41, true, FSW_OK, false, true, "old"},
                      OpenCase{"ReadMissing", 0x11, false, FSW_E_NOENT, false, false, ""},
                      OpenCase{"UpdateAlone", 0x10, true, FSW_E_NOTSUP, false, false, ""},
                      OpenCase{"AppendAlone", 0x20, true, FSW_E_NOTSUP, false, false, ""},
                      OpenCase{"ReadWriteWithoutMode", 0x03, true, FSW_E_NOTSUP, false, false, ""},
                      OpenCase{"WriteWithoutMode", 0x02, true, FSW_E_NOTSUP, false, false, ""}),
    [](const ::testing::TestParamInfo<OpenCase>& testInfo) { return std::string(testInfo.param.name); });

TEST(Fsw, ReadReportsEndOfFileAfterTheLastByte)
{
    TempDir dir;
    std::string path = dir.file("data");
    ASSERT_TRUE(writeFile(path, "0123456789"));
    FSW_HANDLE handle = FSW_INVALID_HANDLE;
    ASSERT_EQ(fsw_open(&handle, path.c_str(), 0x11), FSW_OK);
    char buf[16];
    u32 got = 99;
    EXPECT_EQ(fsw_read(buf, &got, 8, &handle), FSW_OK);
    EXPECT_EQ(got, 8u);
    // Ten bytes less the eight already read leaves two, so a request for four comes back short.
    // The end is reported together with those two bytes, so a caller must use the count before it
    // stops on FSW_END_OF_FILE.
    EXPECT_EQ(fsw_read(buf, &got, 4, &handle), FSW_END_OF_FILE);
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(fsw_read(buf, &got, 4, &handle), FSW_END_OF_FILE);
    EXPECT_EQ(got, 0u);

    s64 pos = -1;
    // The second argument is the origin: 0 for the start, 1 for the current position, 2 for the
    // end. 3 is none of these.
    EXPECT_EQ(fsw_seek(0, 3, &handle), FSW_E_INVAL);
    ASSERT_EQ(fsw_seek(2, 0, &handle), FSW_OK);
    // Relative to the current position: 2 + 3 gives 5. The seek from the end further down gives 10
    // - 1 = 9.
    ASSERT_EQ(fsw_seek(3, 1, &handle), FSW_OK);
    EXPECT_EQ(fsw_tell(&pos, &handle), FSW_OK);
    EXPECT_EQ(pos, 5);
    ASSERT_EQ(fsw_seek(-1, 2, &handle), FSW_OK);
    EXPECT_EQ(fsw_tell(&pos, &handle), FSW_OK);
    EXPECT_EQ(pos, 9);
    // A position before the start of the file is refused.
    EXPECT_EQ(fsw_seek(-20, 0, &handle), FSW_E_INVAL);
    EXPECT_EQ(fsw_read(nullptr, &got, 1, &handle), FSW_E_INVAL);
    EXPECT_EQ(fsw_close(&handle), FSW_OK);
}

// Archives grow past 2 GiB: positions and sizes beyond 32 bits pass through whole (a sparse file,
// so nothing large is written).
TEST(Fsw, PositionsAndSizesBeyondFourGiB)
{
    TempDir dir;
    const std::string path = dir.file("sparse");
    // 5 * 2^30 + 3 = 5368709123. Cut to 32 bits it would be 1073741827, so a lost upper half shows
    // up in the position checks. The operand is s64 because the shift would overflow an int.
    const s64 far = (s64{5} << 30) + 3;
    ASSERT_TRUE(writeFile(path, ""));
    ASSERT_EQ(truncate(path.c_str(), far), 0);
    FSW_HANDLE handle = FSW_INVALID_HANDLE;
    ASSERT_EQ(fsw_open(&handle, path.c_str(), 0x13), FSW_OK);
    ASSERT_EQ(fsw_seek(far, 0, &handle), FSW_OK);
    u32 put = 0;
    ASSERT_EQ(fsw_write("tail", &put, 4, &handle), FSW_OK);
    s64 pos = 0;
    EXPECT_EQ(fsw_tell(&pos, &handle), FSW_OK);
    EXPECT_EQ(pos, far + 4);
    // The whole distance back to 0 in one relative step, so a negative offset beyond 32 bits has
    // to pass through as well.
    ASSERT_EQ(fsw_seek(-(far + 4), 1, &handle), FSW_OK);
    EXPECT_EQ(fsw_tell(&pos, &handle), FSW_OK);
    EXPECT_EQ(pos, 0);
    // The file is now far + 4 bytes long, so four back from the end is far, where "tail" begins.
    ASSERT_EQ(fsw_seek(-4, 2, &handle), FSW_OK);
    EXPECT_EQ(fsw_tell(&pos, &handle), FSW_OK);
    EXPECT_EQ(pos, far);
    char tail[4] = {};
    u32 got = 0;
    EXPECT_EQ(fsw_read(tail, &got, 4, &handle), FSW_OK);
    EXPECT_EQ(std::string(tail, 4), "tail");
    EXPECT_EQ(fsw_close(&handle), FSW_OK);

    u64 size = 0;
    // Asked by path after the close, so the four written bytes are counted.
    EXPECT_EQ(fsw_getSize(&size, path.c_str()), FSW_OK);
    EXPECT_EQ(size, static_cast<u64>(far + 4));
}

TEST(Fsw, FileCallsAndTheirCodes)
{
    TempDir dir;
    std::string file = dir.file("a");
    std::string missing = dir.file("missing");
    ASSERT_TRUE(writeFile(file, "12345"));

    u64 size = 99;
    EXPECT_EQ(fsw_getSize(&size, file.c_str()), FSW_OK);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(fsw_getSize(&size, missing.c_str()), FSW_E_NOENT);
    // The failed call sets the size to 0 instead of leaving the 5 from the call before.
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(fsw_getSize(nullptr, file.c_str()), FSW_E_INVAL);

    EXPECT_EQ(fsw_makeFile(file.c_str()), FSW_OK);
    EXPECT_EQ(fileContent(file), "12345"); // never truncates
    EXPECT_EQ(fsw_makeFile(missing.c_str()), FSW_OK);
    EXPECT_EQ(fileContent(missing), "");

    std::string renamed = dir.file("b");
    EXPECT_EQ(fsw_rename(file.c_str(), renamed.c_str()), FSW_OK);
    // The first call moved the file away, so the same call now finds no source.
    EXPECT_EQ(fsw_rename(file.c_str(), renamed.c_str()), FSW_E_NOENT);
    EXPECT_EQ(fsw_removeFile(renamed.c_str()), FSW_OK);
    EXPECT_EQ(fsw_removeFile(renamed.c_str()), FSW_E_NOENT);

    std::string sub = dir.file("sub");
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    ASSERT_TRUE(writeFile(sub + "/x", "x"));
    // The code for a folder that is not empty, as fsw_removeDir gives without recursion. Once x is
    // gone, the same call removes the folder.
    EXPECT_EQ(fsw_removeFile(sub.c_str()), FSW_E_BUSY);
    ASSERT_EQ(unlink((sub + "/x").c_str()), 0);
    EXPECT_EQ(fsw_removeFile(sub.c_str()), FSW_OK); // also an empty directory
}

TEST(Fsw, CopyKeepsEveryByte)
{
    TempDir dir;
    // An empty file, a single byte, the lengths on either side of 256, and one large enough to
    // need many rounds of any small buffer.
    for (size_t length : {0, 1, 255, 256, 257, 100000}) {
        std::string content(length, '\0');
        for (size_t i = 0; i < length; ++i) {
            // The pattern starts 0, 221, 187 (989 and 1979 cut to a byte) and repeats only after
            // 2048 bytes. Neighbouring blocks of 256 bytes therefore differ, and a block copied
            // twice, dropped or swapped changes the content.
            content[i] = static_cast<char>((i * 7919) >> 3);
        }
        std::string src = dir.file("src" + std::to_string(length));
        std::string dst = dir.file("dst" + std::to_string(length));
        ASSERT_TRUE(writeFile(src, content));
        EXPECT_EQ(fsw_copy(src.c_str(), dst.c_str()), FSW_OK);
        EXPECT_EQ(fileContent(dst), content) << length;
    }
    EXPECT_EQ(fsw_copy(dir.file("none").c_str(), dir.file("d").c_str()), FSW_E_NOENT);
    // The source exists here, made by the loop for length 1. What is missing is the folder "no":
    // unlike fsw_copyDir, fsw_copy does not make the parents of its destination.
    EXPECT_EQ(fsw_copy(dir.file("src1").c_str(), dir.file("no/d").c_str()), FSW_E_NOENT);
}

// System errors reach the caller as the table's codes.
TEST(Fsw, SystemErrorsMapToTheirCodes)
{
    TempDir dir;
    std::string file = dir.file("file");
    ASSERT_TRUE(writeFile(file, "x"));
    FSW_HANDLE handle = FSW_INVALID_HANDLE;
    EXPECT_EQ(fsw_open(&handle, dir.path().c_str(), 0x42), FSW_E_NOTDIR);    // EISDIR
    EXPECT_EQ(fsw_open(&handle, (file + "/x").c_str(), 0x01), FSW_E_NOTDIR); // ENOTDIR
    // One name of 300 characters, beyond the 255 bytes that common file systems allow for a single
    // name.
    EXPECT_EQ(fsw_open(&handle, dir.file(std::string(300, 'n')).c_str(), 0x01), FSW_E_NAMETOOLONG);
    std::string loop = dir.file("loop");
    // The link names itself, so resolving it never ends and the system gives up with ELOOP.
    ASSERT_EQ(symlink("loop", loop.c_str()), 0);
    EXPECT_EQ(fsw_open(&handle, loop.c_str(), 0x01), FSW_E_NOTDIR); // ELOOP
    EXPECT_EQ(handle, FSW_INVALID_HANDLE);
}

// Root opens files whatever their permissions, so the open runs in a child that is an ordinary
// user ("nobody") when the test runs as root (as CI does).
TEST(Fsw, PermissionDeniedIsTheGeneralCode)
{
    TempDir dir;
    std::string file = dir.file("locked");
    ASSERT_TRUE(writeFile(file, "x"));
    ASSERT_EQ(chmod(file.c_str(), 0), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0711), 0); // the ordinary user reaches the file, not its content
    // Looked up before the fork, so the child only has to switch. 65534 stands in when the system
    // has no such user.
    const passwd* nobody = getpwnam("nobody");
    const uid_t uid = nobody ? nobody->pw_uid : 65534;
    const gid_t gid = nobody ? nobody->pw_gid : 65534;
    // Taken before the fork, because getpid in the child would give the child's own number.
    const pid_t parent = getpid();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        testsupport::endWithParent(parent);
        // The order matters: after setuid the process no longer has the right to change its
        // groups, so groups go first, then the group id, then the user id. A run that is not root
        // skips all of it. Exit code 2 keeps a failed switch apart from a wrong result.
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0))
            _exit(2);
        FSW_HANDLE handle = FSW_INVALID_HANDLE;
        // _exit ends the child here, without exit handlers or the destructors of locals such as
        // dir, so it does not continue as a second copy of the test program. 0 means the expected
        // code and an invalid handle, 1 anything else.
        _exit(fsw_open(&handle, file.c_str(), 0x01) == FSW_E_OTHER && handle == FSW_INVALID_HANDLE ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code, so this is settled before the two checks that
    // read it.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 2) << "could not become an ordinary user";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the locked file was not refused with FSW_E_OTHER";
}

struct ErrnoCase {
    int error;
    FSW_ER expected;
};

void PrintTo(const ErrnoCase& row, std::ostream* out)
{
    *out << "errno " << row.error;
}

class FswErrnoTable : public ::testing::TestWithParam<ErrnoCase> {};

TEST_P(FswErrnoTable, ErrorNumberGivesItsCode)
{
    // Calls the internal conversion directly, which covers errors that are hard to provoke on a
    // real file system, such as EIO or EDQUOT.
    EXPECT_EQ(fsw_detail::statusFromErrno(GetParam().error), GetParam().expected);
}

// Several errors share one code: ENOTDIR, EISDIR, ELOOP and ESTALE all give FSW_E_NOTDIR, ETXTBSY
// and ENOTEMPTY give FSW_E_BUSY. Denied access, a full disk and a read-only file system all end in
// FSW_E_OTHER, so a caller cannot tell them apart by the code.
INSTANTIATE_TEST_SUITE_P(
    Table, FswErrnoTable,
    ::testing::Values(ErrnoCase{0, FSW_OK}, ErrnoCase{ENOENT, FSW_E_NOENT}, ErrnoCase{EEXIST, FSW_E_EXIST},
                      ErrnoCase{ENOTDIR, FSW_E_NOTDIR}, ErrnoCase{EISDIR, FSW_E_NOTDIR}, ErrnoCase{ELOOP, FSW_E_NOTDIR},
                      ErrnoCase{ESTALE, FSW_E_NOTDIR}, ErrnoCase{ETXTBSY, FSW_E_BUSY}, ErrnoCase{ENOTEMPTY, FSW_E_BUSY},
                      ErrnoCase{ENAMETOOLONG, FSW_E_NAMETOOLONG}, ErrnoCase{EFBIG, FSW_E_FBIG},
                      ErrnoCase{EMFILE, FSW_E_MFILE}, ErrnoCase{EDQUOT, FSW_E_DQUOT}, ErrnoCase{ENOTSUP, FSW_E_NOTSUP},
                      ErrnoCase{EIO, FSW_E_IO}, ErrnoCase{ENOMEM, FSW_E_NOMEM}, ErrnoCase{EINVAL, FSW_E_INVAL},
                      ErrnoCase{EACCES, FSW_E_OTHER}, ErrnoCase{EPERM, FSW_E_OTHER}, ErrnoCase{ENOSPC, FSW_E_OTHER},
                      ErrnoCase{EROFS, FSW_E_OTHER}));

TEST(Fsw, AttributesFromModes)
{
    TempDir dir;
    std::string file = dir.file("f");
    ASSERT_TRUE(writeFile(file, "x"));
    u32 attr = 0;
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    EXPECT_EQ(fsw_getAttribute(&attr, file.c_str()), FSW_OK);
    // The upper half repeats the octal digits of the mode as hex digits: 0644 becomes 0x0644. The
    // lower half holds flags; in the 0444 case below, 0x2 joins 0x1 because no write bit is left.
    EXPECT_EQ(attr, 0x06440001u);
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    EXPECT_EQ(fsw_getAttribute(&attr, file.c_str()), FSW_OK);
    EXPECT_EQ(attr, 0x04440003u);
    ASSERT_EQ(chmod(dir.path().c_str(), 0751), 0);
    EXPECT_EQ(fsw_getAttribute(&attr, dir.path().c_str()), FSW_OK);
    EXPECT_EQ(attr, 0x07510000u | FSW_ATTR_DIRECTORY | FSW_ATTR_EXECUTABLE);
    EXPECT_EQ(fsw_getAttribute(&attr, dir.file("none").c_str()), FSW_E_NOENT);
    // A failed call clears the result, so the attributes of the folder read just before do not
    // remain.
    EXPECT_EQ(attr, 0u);
}

struct ModeCase {
    u32 attr;
    mode_t mode;
};

void PrintTo(const ModeCase& row, std::ostream* out)
{
    *out << "attr " << std::hex << row.attr;
}

class FswSetAttribute : public ::testing::TestWithParam<ModeCase> {};

TEST_P(FswSetAttribute, AttributeGivesMode)
{
    TempDir dir;
    std::string file = dir.file("f");
    ASSERT_TRUE(writeFile(file, "x"));
    // The file exists with its own mode beforehand, so the result must come from the attribute
    // alone.
    ASSERT_EQ(fsw_setAttribute(GetParam().attr, file.c_str()), FSW_OK);
    EXPECT_EQ(modeOf(file), GetParam().mode) << std::hex << GetParam().attr;
}

// A mode in the upper half is used as given, and 0x80 adds execute for all: 0x07000080 is 0700
// turned into 0711. With an empty upper half the base is 0644, or 0755 with 0x40 or 0x80, and 0x2
// takes the write bits away: 0x2 gives 0444 and 0x42 gives 0555. 0x8 changes nothing.
INSTANTIATE_TEST_SUITE_P(Table, FswSetAttribute,
                         ::testing::Values(ModeCase{0x06440000, 0644}, ModeCase{0x07000080, 0711},
                                           ModeCase{0x04000002, 0400}, ModeCase{0x0, 0644}, ModeCase{0x40, 0755},
                                           ModeCase{0x80, 0755}, ModeCase{0x2, 0444}, ModeCase{0x42, 0555},
                                           ModeCase{0x82, 0555}, ModeCase{0x8, 0644}));

// Time records that the conversion refuses, and the edges it accepts.
struct DateCase {
    T_FSW_DATETIME when;
    FSW_ER expected;
};

// The casts to int make the fields print as numbers even if their type is a character type.
void PrintTo(const DateCase& row, std::ostream* out)
{
    *out << row.when.year << "-" << int(row.when.month) << "-" << int(row.when.day) << " " << int(row.when.hour) << ":"
         << int(row.when.minute) << ":" << int(row.when.second);
}

class FswDateCheck : public ::testing::TestWithParam<DateCase> {};

TEST_P(FswDateCheck, RecordIsCheckedBeforeUse)
{
    TempDir dir;
    std::string file = dir.file("f");
    ASSERT_TRUE(writeFile(file, "x"));
    EXPECT_EQ(fsw_setTimeStamp(&GetParam().when, file.c_str()), GetParam().expected);
    // The same record goes in as the second of three; the other two may be null. Both setters must
    // judge it alike.
    EXPECT_EQ(fsw_setDateTime(nullptr, &GetParam().when, nullptr, file.c_str()), GetParam().expected);
}

// Seconds are accepted up to 61 and refused at 62; minute 60, hour 24 and the year 1899 are
// refused. Month and day have no such check: month 13 with day 40 is accepted.
INSTANTIATE_TEST_SUITE_P(
    Table, FswDateCheck,
    ::testing::Values(DateCase{{2020, 6, 1, 23, 59, 61}, FSW_OK}, DateCase{{2020, 6, 1, 12, 0, 62}, FSW_E_INVAL},
                      DateCase{{2020, 6, 1, 12, 60, 0}, FSW_E_INVAL}, DateCase{{2020, 6, 1, 24, 0, 0}, FSW_E_INVAL},
                      DateCase{{1899, 12, 31, 0, 0, 0}, FSW_E_INVAL}, DateCase{{2020, 13, 40, 0, 0, 0}, FSW_OK}));

TEST(Fsw, NullArgumentsAreRefused)
{
    FSW_HANDLE handle = FSW_INVALID_HANDLE;
    T_FSW_DATETIME when = {2020, 1, 1, 0, 0, 0};
    // The path need not exist: the null argument is refused before the file system is asked, so
    // the code is FSW_E_INVAL and not FSW_E_NOENT.
    EXPECT_EQ(fsw_open(nullptr, "x", 1), FSW_E_INVAL);
    EXPECT_EQ(fsw_open(&handle, nullptr, 1), FSW_E_INVAL);
    EXPECT_EQ(fsw_close(nullptr), FSW_E_INVAL);
    EXPECT_EQ(fsw_tell(nullptr, &handle), FSW_E_INVAL);
    EXPECT_EQ(fsw_getTimeStamp(nullptr, "x"), FSW_E_INVAL);
    EXPECT_EQ(fsw_setTimeStamp(&when, nullptr), FSW_E_INVAL);
    // Refused for the missing path only. The three null records are allowed, as the next test
    // shows.
    EXPECT_EQ(fsw_getDateTime(nullptr, nullptr, nullptr, nullptr), FSW_E_INVAL);
    EXPECT_EQ(fsw_setAttribute(0, nullptr), FSW_E_INVAL);
    EXPECT_EQ(fsw_removeFile(nullptr), FSW_E_INVAL);
    EXPECT_EQ(fsw_rename("x", nullptr), FSW_E_INVAL);
    EXPECT_EQ(fsw_makeFile(nullptr), FSW_E_INVAL);
    EXPECT_EQ(fsw_setCallback(nullptr), FSW_E_INVAL);
    EXPECT_EQ(fsw_sync(), FSW_OK);
}

TEST(Fsw, DateTimeWithoutRecordsStillReportsTheStat)
{
    TempDir dir;
    // With no record to fill, the call still looks the path up, so it can serve as a plain check
    // that something exists.
    EXPECT_EQ(fsw_getDateTime(nullptr, nullptr, nullptr, dir.path().c_str()), FSW_OK);
    EXPECT_EQ(fsw_getDateTime(nullptr, nullptr, nullptr, dir.file("none").c_str()), FSW_E_NOENT);
    T_FSW_DATETIME untouched = {1999, 9, 9, 9, 9, 9};
    EXPECT_EQ(fsw_getTimeStamp(&untouched, dir.file("none").c_str()), FSW_E_NOENT);
    // On failure the record keeps its old content, unlike fsw_getSize and fsw_getAttribute, which
    // set their result to 0.
    EXPECT_EQ(untouched.year, 1999);
}
