// The archive: roots built from text and from files, names taken once, failed definitions
// leaving nothing behind, and every change ending in update().
#include "DeviceTestLoop.h"
#include "MemoryFixture.h"
#include "TempDir.h"

#include <QSignalSpy>
#include <fstream>
#include <gtest/gtest.h>

using namespace memtest;

namespace {

// gtest builds a new fixture for each test, so a name taken in one test is free again in the next.
class ArchiverTest : public ::testing::Test {
protected:
    void SetUp() override { devtest::ensureApplication(); }
    MMSArchiver archive;
};

TEST_F(ArchiverTest, BuildsARootFromText)
{
    ASSERT_GE(archive.addMMS(kDefinition, kDefinitionLength, "Backup"), 0);
    MMS::IField* field = archive.getMMS(QStringLiteral("Backup"));
    ASSERT_NE(field, nullptr);
    u32 parameters = 0;
    // The status comes back unsigned. Read as s32, a failure code with its top bit set turns
    // negative, so this accepts success codes other than 0 as well.
    ASSERT_GE(static_cast<s32>(field->getPrmAddrNum(&parameters, "Backup")), 0);
    EXPECT_EQ(parameters, 4u);
    u32 elements = 0;
    ASSERT_GE(static_cast<s32>(field->getPrmNum(&elements, "Backup")), 0);
    EXPECT_EQ(elements, 10u);
    KVariant gain;
    const u32 indices[] = {2, 0};
    // The path "Ch/Gain" goes in with its length, 7, and the indices with their count, 2.
    ASSERT_GE(static_cast<s32>(field->getPrm(&gain, nullptr, "Backup", "Ch/Gain", 7, indices, 2, 0, 0)), 0);
    EXPECT_EQ(gain.toInt32(), -6);
    EXPECT_EQ(archive.getMMS(QStringLiteral("Event")), nullptr);
}

TEST_F(ArchiverTest, SecondRootOfOneNameFailsAndKeepsTheFirst)
{
    ASSERT_GE(archive.addMMS(kDefinition, kDefinitionLength, "Backup"), 0);
    MMS::IField* first = archive.getMMS(QStringLiteral("Backup"));
    // The pointer compared after this call shows that the refused definition did not replace the
    // first root.
    EXPECT_EQ(archive.addMMS(kDefinition, kDefinitionLength, "Backup"), KLIB_E_FAIL_S32);
    EXPECT_EQ(archive.getMMS(QStringLiteral("Backup")), first);
}

TEST_F(ArchiverTest, UnparsableDefinitionLeavesTheArchiveUnchanged)
{
    // Both elements are opened and never closed, so parsing has to end in an error.
    const char broken[] = "<function name=\"Unit\" collections=\"2\"><collections>";
    const s32 result = archive.addMMS(broken, sizeof broken, "Backup");
    EXPECT_LT(result, 0);
    EXPECT_NE(result, KLIB_E_FAIL_S32) << "the parser's own code is passed on";
    EXPECT_EQ(archive.getMMS(QStringLiteral("Backup")), nullptr);
    // The name must still be free here: a half-built root left under it would make this call fail
    // as a duplicate.
    EXPECT_GE(archive.addMMS(kDefinition, kDefinitionLength, "Backup"), 0);
}

TEST_F(ArchiverTest, BadArgumentsFail)
{
    // size_t{0} picks the overload that takes a length. A bare 0 also converts to a null file
    // name, which would make the call ambiguous.
    EXPECT_EQ(archive.addMMS(kDefinition, size_t{0}, "Backup"), KLIB_E_FAIL_S32);
    EXPECT_EQ(archive.addMMS(nullptr, kDefinitionLength, "Backup"), KLIB_E_FAIL_S32);
    EXPECT_EQ(archive.addMMS(kDefinition, kDefinitionLength, nullptr), KLIB_E_FAIL_S32);
    EXPECT_EQ(archive.addMMS(nullptr, "file.xml", "Backup"), KLIB_E_FAIL_S32);
    EXPECT_EQ(archive.addMMS("/tmp", nullptr, "Backup"), KLIB_E_FAIL_S32);
}

TEST_F(ArchiverTest, BuildsARootFromAFileAndReportsAMissingOne)
{
    testsupport::TempDir folder;
    {
        // The inner block destroys the stream, which flushes and closes the file before addMMS
        // reads it.
        std::ofstream file(folder.path() + "/unit.xml", std::ios::binary);
        file.write(kDefinition, static_cast<std::streamsize>(kDefinitionLength - 1));
    }
    ASSERT_GE(archive.addMMS(folder.path().c_str(), "unit.xml", "Backup"), 0);
    EXPECT_NE(archive.getMMS(QStringLiteral("Backup")), nullptr);
    EXPECT_LT(archive.addMMS(folder.path().c_str(), "missing.xml", "Event"), 0);
    EXPECT_EQ(archive.getMMS(QStringLiteral("Event")), nullptr);
}

TEST_F(ArchiverTest, RemoveAllEmptiesTheArchive)
{
    EXPECT_GE(archive.addMMS(kDefinition, kDefinitionLength, "Backup"), 0);
    EXPECT_GE(archive.addMMS(kDefinition, kDefinitionLength, "Event"), 0);
    EXPECT_EQ(archive.removeAllMMS(), 0);
    EXPECT_EQ(archive.getMMS(QStringLiteral("Backup")), nullptr);
    EXPECT_EQ(archive.getMMS(QStringLiteral("Event")), nullptr);
}

TEST_F(ArchiverTest, AChangeEmitsUpdateAndAnUnchangedWriteDoesNot)
{
    ASSERT_GE(archive.addMMS(kDefinition, kDefinitionLength, "Backup"), 0);
    MMS::IField* field = archive.getMMS(QStringLiteral("Backup"));
    // Subscribing comes before the spy is attached, so an update it might cause is not counted.
    EXPECT_FALSE(klib_failed(field->subscribe(0, 1, 1, false)));
    QSignalSpy updates(&archive, &MMSArchiver::update);
    EXPECT_GE(write(field, "Backup", "Ch/Gain", {1, 0}, KVariant(20), 1, 1), 0);
    EXPECT_EQ(updates.count(), 1);
    // Writing 20 over 20 succeeds but changes nothing, so the count stays at 1.
    EXPECT_GE(write(field, "Backup", "Ch/Gain", {1, 0}, KVariant(20), 1, 1), 0);
    EXPECT_EQ(updates.count(), 1);
    // wakeup reports failure here and update is still emitted, taking the count from 1 to 2. The
    // result therefore does not tell whether observers were notified.
    EXPECT_EQ(archive.wakeup(0, 0, nullptr), KLIB_E_FAIL);
    EXPECT_EQ(updates.count(), 2);
}

} // namespace
