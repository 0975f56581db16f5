// Workgroup members and the two member lists: display names of default nicknames, where the
// found list and the registered list put a member, and the list queries.
#include "DocumentFixtures.h"

#include "workgroup/WorkgroupData.h"
#include "workgroup/WorkgroupMember.h"
#include "RowNames.h"

#include <gtest/gtest.h>

namespace {

using wgtest::memberOf;

// A row of the display name table. `DisplayName` feeds `nickname` to `setNickname()` on a new
// record and expects `displayName` in the record's field of that name. Both texts are UTF-8
// literals, turned into `QString` only inside the test.
struct NicknameCase {
    const char* nickname;
    const char* displayName;
};

// googletest finds this overload by argument type and uses it to print a row. Without it a failing
// case would show the raw bytes of the struct, which are just two pointers.
void PrintTo(const NicknameCase& row, std::ostream* out)
{
    *out << testsupport::rowText(row.nickname);
}

class DisplayName : public testing::TestWithParam<NicknameCase> {};

TEST_P(DisplayName, OfADefaultNickname)
{
    WorkgroupMember member;
    // The return value tells that the nickname changed, so each row must differ from the nickname
    // of a new record.
    ASSERT_TRUE(member.setNickname(QString::fromUtf8(GetParam().nickname)));
    EXPECT_EQ(member.displayName, QString::fromUtf8(GetParam().displayName));
}

// The first four rows match the default pattern: `K001-Velkor-`, a listed model, then six hex
// digits. "K001-Velkor-KovarA-D-a1b2c3-02" gives "KovarA-D (a1:b2:c3)", and the trailing "-02" is
// dropped. The next seven rows each break one part, such as an unlisted model (IO16X), five digits
// instead of six, or a different letter case, and come back unchanged, as does the free text in
// the last row.
INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayName,
    testing::Values(NicknameCase{"K001-Velkor-KovarA-D-a1b2c3-02", "KovarA-D (a1:b2:c3)"},
                    NicknameCase{"K001-Velkor-SABRE-IO16D-0a0b0c", "SABRE-IO16D (0a:0b:0c)"},
                    NicknameCase{"K001-Velkor-SABRE-IO8A8D-0a0b0c", "SABRE-IO8A8D (0a:0b:0c)"},
                    NicknameCase{"K001-Velkor-SABRE-IO16A-0a0b0c", "SABRE-IO16A (0a:0b:0c)"},
                    NicknameCase{"K001-Velkor-SABRE-IO16X-0a0b0c", "K001-Velkor-SABRE-IO16X-0a0b0c"},
                    NicknameCase{"K001-Velkor-SABRE-IO16D-0a0b0", "K001-Velkor-SABRE-IO16D-0a0b0"},
                    NicknameCase{"K01-Velkor-SABRE-IO16D-0a0b0c", "K01-Velkor-SABRE-IO16D-0a0b0c"},
                    NicknameCase{"k001-Velkor-SABRE-IO16D-0a0b0c", "k001-Velkor-SABRE-IO16D-0a0b0c"},
                    NicknameCase{"K001-velkor-SABRE-IO16D-0a0b0c", "K001-velkor-SABRE-IO16D-0a0b0c"},
                    NicknameCase{"K001-Velkor-KovarA-E-a1b2c3", "K001-Velkor-KovarA-E-a1b2c3"},
                    NicknameCase{"K001-Velkor-KovarA-D", "K001-Velkor-KovarA-D"},
                    NicknameCase{"Studio rack", "Studio rack"}));

TEST(WorkgroupMember, TheSameNicknameChangesNothing)
{
    WorkgroupMember member;
    ASSERT_TRUE(member.setNickname(QStringLiteral("K001-Velkor-KovarA-D-a1b2c3")));
    // A marker value: had the second `setNickname()` worked out the name again, "kept" would be
    // overwritten.
    member.displayName = QStringLiteral("kept");
    EXPECT_FALSE(member.setNickname(QStringLiteral("K001-Velkor-KovarA-D-a1b2c3")));
    EXPECT_EQ(member.displayName, QStringLiteral("kept"));
}

TEST(WorkgroupMember, ANewRecordHasTheInitialValues)
{
    const WorkgroupMember member;
    EXPECT_EQ(member.state, 1u);
    EXPECT_EQ(member.valid, 1);
    EXPECT_EQ(member.reservedArray2[4], 3u);
    EXPECT_EQ(member.session, nullptr);
}

// Ids 1, 2 and 3 have models 82, 48 and 1. Id 4, again an 82, goes in behind id 1, so the order
// becomes 1, 4, 2, 3.
TEST(FoundList, AMemberGoesBehindTheLastOfItsModelAndCategory)
{
    wgtest::TestDocument doc;
    EnumData& found = *doc.foundList();
    ASSERT_TRUE(found.appendMember(memberOf(1, 82), 0));
    ASSERT_TRUE(found.appendMember(memberOf(2, 48), 0));
    ASSERT_TRUE(found.appendMember(memberOf(3, 1), 0));
    WorkgroupMember second = memberOf(4, 82);
    second.state = kMemberInOtherWorkgroup;
    ASSERT_TRUE(found.appendMember(second, 0));
    EXPECT_EQ(found.at(1)->deviceId, 4u);
    // The found list keeps the state the record came with.
    EXPECT_EQ(found.at(1)->state, static_cast<u32>(kMemberInOtherWorkgroup));
    // A model not listed yet goes to the end.
    ASSERT_TRUE(found.appendMember(memberOf(5, 16), 0));
    EXPECT_EQ(found.at(4)->deviceId, 5u);
    // Id 2 is listed already, so the append is refused and the count stays at 5.
    EXPECT_FALSE(found.appendMember(memberOf(2, 48), 0));
    EXPECT_EQ(found.count(), 5);
}

// The second argument of `appendMember()` is the mode. Mode 1 leaves the DAW behind the I/O unit
// with role 0, where mode 0 would have put it in front.
TEST(RegisteredList, ModeOneAppendsAtTheEndWhateverTheCatalogueSays)
{
    wgtest::TestDocument doc;
    WorkgroupData& registered = *doc.registeredList();
    ASSERT_TRUE(registered.appendMember(memberOf(1, 82, "a"), 0, true, 0));
    ASSERT_TRUE(registered.appendMember(memberOf(2, 3), 1, true, 0));
    EXPECT_EQ(registered.at(1)->deviceId, 2u);
    EXPECT_EQ(registered.at(1)->state, static_cast<u32>(kMemberRegistered));
    EXPECT_EQ(registered.at(1)->deviceRole, 0);
    // Mode 0 places the next DAW by role: DAW B behind the DAW A just appended.
    ASSERT_TRUE(registered.appendMember(memberOf(3, 1), 0, true, 0));
    EXPECT_EQ(registered.at(2)->deviceId, 3u);
    EXPECT_EQ(registered.at(2)->deviceRole, 1);
    // Mode 2 is refused, and the list keeps its three members.
    EXPECT_FALSE(registered.appendMember(memberOf(4, 1), 2, true, 0));
    EXPECT_EQ(registered.count(), 3);
}

// With `false` as the third argument the fourth one is the role to take, instead of one chosen by
// the catalogue.
TEST(RegisteredList, AGivenRoleMustBeOneOfTheModels)
{
    wgtest::TestDocument doc;
    WorkgroupData& registered = *doc.registeredList();
    ASSERT_TRUE(registered.appendMember(memberOf(1, 48), 0, false, 65));
    EXPECT_EQ(registered.at(0)->deviceRole, 65);
    EXPECT_FALSE(registered.appendMember(memberOf(2, 48), 0, false, 67));
    // A refused append must not leave its record behind as the pending member.
    EXPECT_EQ(registered.pendingMember(), nullptr);
    ASSERT_TRUE(registered.appendMember(memberOf(3, 48), 0, false, 64));
    // Role 64 comes before role 65, so the later member takes index 0.
    EXPECT_EQ(registered.at(0)->deviceId, 3u);
}

TEST(RegisteredList, QueriesAndRemoval)
{
    wgtest::TestDocument doc;
    WorkgroupData& registered = *doc.registeredList();
    ASSERT_TRUE(registered.appendMember(memberOf(1, 82, "a"), 0, true, 0));
    ASSERT_TRUE(registered.appendMember(memberOf(2, 48), 0, true, 0));
    ASSERT_TRUE(registered.appendMember(memberOf(3, 1), 0, true, 0));
    registered.at(2)->state = kMemberInOtherWorkgroup;
    registered.at(1)->state = kMemberFree;
    // The argument is a mask of states. One member is free, one is in another workgroup and one is
    // registered, so two match, whichever device sits at which index.
    EXPECT_EQ(registered.numberOfMemberByKind(kMemberRegistered | kMemberInOtherWorkgroup), 2);
    EXPECT_EQ(registered.numberOfSameModel(48), 1);
    // The argument is a category kind, not a model code: 82 and 48 are both of kind 1. The states
    // changed above play no part in this count.
    EXPECT_EQ(registered.numberOfSameCategory(1), 2);
    EXPECT_EQ(registered.dataListTemp().size(), 3u);
    EXPECT_FALSE(registered.removeMember(9));
    EXPECT_EQ(registered.count(), 3);
    EXPECT_TRUE(registered.removeMember(2));
    EXPECT_EQ(registered.memberData(2), nullptr);
    EXPECT_EQ(registered.count(), 2);
}

TEST(RegisteredList, SortRenumbersAnIoUnitByItsNewNickname)
{
    wgtest::TestDocument doc;
    WorkgroupData& registered = *doc.registeredList();
    ASSERT_TRUE(registered.appendMember(memberOf(1, 80, "b"), 0, true, 0));
    ASSERT_TRUE(registered.appendMember(memberOf(2, 81, "d"), 0, true, 0));
    WorkgroupMember* first = registered.memberData(1);
    // Written straight into the field, because only the position is under test. The list does not
    // notice the change until `sort()` is called with the record.
    first->nickname = QStringLiteral("e");
    registered.sort(first);
    ASSERT_EQ(registered.count(), 2);
    // "e" sorts behind "d", so id 1 moves from index 0 to 1. The record is looked up afresh by
    // index, not through `first`, since sorting may have moved it.
    EXPECT_EQ(registered.at(1)->deviceId, 1u);
}

} // namespace
