// The model catalogue: look-up, role assignment, insert positions and admission checks of the
// DAW applications, console units and I/O units.
#include "DocumentFixtures.h"

#include "workgroup/DawModels.h"
#include "workgroup/IoUnitModels.h"
#include "workgroup/ModelInfo.h"

#include <gtest/gtest.h>

namespace {

using wgtest::memberOf;

// Gives each test a fresh document and looks at the catalogue from two sides. Tests call a model's
// checks directly, or register members through `registerAuto()`, where `appendMember()` takes role
// and position from the catalogue; `indexOf()` then shows the position. The tests use roles 0 to 2
// for DAW A to C and count I/O units up from 96.
class Catalogue : public testing::Test {
protected:
    ModelInfo* model(u16 code) { return doc.modelInfoList()->modelInfo(code); }
    WorkgroupData& registered() { return *doc.registeredList(); }
    // Registers with the role the catalogue chooses; the role it got.
    int registerAuto(u64 id, u16 code, const char* nickname = "")
    {
        // The id must be new and its model must still have a place, because the next line reads
        // the role from the record just stored.
        EXPECT_TRUE(registered().appendMember(memberOf(id, code, nickname), 0, true, 0));
        return registered().memberData(id)->deviceRole;
    }
    int indexOf(u64 id)
    {
        for (int i = 0; i < registered().count(); ++i) {
            if (registered().at(i)->deviceId == id)
                return i;
        }
        // An unlisted id gives -1, which no expected position can equal.
        return -1;
    }

    wgtest::TestDocument doc;
};

TEST_F(Catalogue, UnknownCodesAreIoUnits)
{
    EXPECT_STREQ(model(83)->name(), "sio800-d8a8");
    EXPECT_STREQ(model(2)->name(), "pro-tools");
    EXPECT_STREQ(model(48)->name(), "scs800-fd");
    // Kind 1 is the category of the devices, kind 0 that of the DAW applications.
    EXPECT_EQ(model(83)->category()->kind, 1);
    EXPECT_EQ(model(3)->category()->kind, 0);
}

// The I/O unit is registered first but ends up last: the first DAW goes to index 0, the second
// behind it to index 1, and the unit moves on to index 2.
TEST_F(Catalogue, AVasqueAfterALorentGetsDawB)
{
    EXPECT_EQ(registerAuto(1, 82, "io"), 96);
    EXPECT_EQ(registerAuto(2, 3), 0);
    EXPECT_EQ(registerAuto(3, 1), 1);
    EXPECT_EQ(indexOf(2), 0);
    EXPECT_EQ(indexOf(3), 1);
    EXPECT_EQ(indexOf(1), 2);
    QString name;
    EXPECT_TRUE(model(1)->getAssignName(1, &name));
    EXPECT_EQ(name, QStringLiteral("DAW B"));
}

TEST_F(Catalogue, ProToolsIsNeverDawAAndNeedsAFreeDawBOrC)
{
    // Role 0 is free here, yet model 2 gets role 1. The next DAW of another model then takes the 0
    // that was passed over.
    EXPECT_EQ(registerAuto(1, 2), 1);
    QString error;
    EXPECT_TRUE(model(2)->isValidRegist(&doc, 9, &error));
    EXPECT_EQ(registerAuto(2, 1), 0);
    EXPECT_EQ(registerAuto(3, 3), 2);
    // Roles 1 and 2 are both taken now, so there is no place left for model 2.
    EXPECT_FALSE(model(2)->isValidRegist(&doc, 9, &error));
    EXPECT_EQ(error, QStringLiteral("Cannot register"));
    // This check does not count members: it accepts model 1 although three DAWs are registered.
    // The limit on numbers belongs to `isValidRegistNums()`. The error pointer may be null, at
    // least when the check succeeds.
    EXPECT_TRUE(model(1)->isValidRegist(&doc, 9, nullptr));
}

// An I/O unit's role is 96 plus its place among the units, which are ordered by nickname. "b" gets
// 96 and "d" gets 97; "C" then goes in at index 1 and so gets 97 itself.
TEST_F(Catalogue, IoUnitsTakeTheRoleOfTheirPlaceByNickname)
{
    QString name;
    int role = 0;
    int position = -1;
    WorkgroupMember first = memberOf(1, 80, "b");
    ASSERT_TRUE(registered().appendMember(first, 0, true, 0));
    EXPECT_EQ(registered().at(0)->deviceRole, 96);
    EXPECT_EQ(registerAuto(2, 81, "d"), 97);
    // "C" sorts between "b" and "d", ignoring case.
    EXPECT_EQ(registerAuto(3, 82, "C"), 97);
    EXPECT_EQ(indexOf(3), 1);
    // `assign()` is given a model code but no nickname, and answers with the first I/O name
    // although three units are registered.
    EXPECT_TRUE(registered().assign(82, &name, &role, &position));
    EXPECT_EQ(name, QStringLiteral("IO 1"));
}

TEST_F(Catalogue, ANinthIoUnitIsRefused)
{
    // The nicknames run from "b" for id 1 to "i" for id 8, so each unit goes behind the one before
    // and id 8 gets 96 + 7 = 103. The temporary string lives until the call returns, which keeps
    // its `c_str()` valid.
    for (u64 id = 1; id <= 8; ++id)
        registerAuto(id, 80, std::string(1, static_cast<char>('a' + id)).c_str());
    EXPECT_EQ(registered().memberData(8)->deviceRole, 103);
    EXPECT_FALSE(model(80)->isValidRegistNums(&doc));
    // The refused unit is an 81 while the eight registered ones are 80s, so the limit counts I/O
    // units across models.
    EXPECT_FALSE(registered().appendMember(memberOf(9, 81, "z"), 0, true, 0));
    EXPECT_EQ(registered().count(), 8);
}

TEST_F(Catalogue, RegistrationCountsPerCategoryAndModel)
{
    registerAuto(1, 1);
    registerAuto(2, 3);
    // Two DAWs are registered, which leaves one place.
    EXPECT_TRUE(model(2)->isValidRegistNums(&doc));
    registerAuto(3, 3);
    // Three DAWs fill the category, whatever the model.
    EXPECT_FALSE(model(2)->isValidRegistNums(&doc));
    EXPECT_FALSE(model(1)->isValidRegistNums(&doc));
    registerAuto(4, 48);
    registerAuto(5, 48);
    // Model 48 has a limit of its own: two registered members leave room and the third fills it.
    // Model 16 is still open at that point and is full after one.
    EXPECT_TRUE(model(48)->isValidRegistNums(&doc));
    registerAuto(6, 48);
    EXPECT_FALSE(model(48)->isValidRegistNums(&doc));
    EXPECT_TRUE(model(16)->isValidRegistNums(&doc));
    registerAuto(7, 16);
    EXPECT_FALSE(model(16)->isValidRegistNums(&doc));
    // `appendMember()` applies the same limit itself, so a caller that skipped the check is
    // refused as well.
    EXPECT_FALSE(registered().appendMember(memberOf(8, 48), 0, true, 0));
}

TEST_F(Catalogue, InsertPositionsWithNoMemberOfTheKind)
{
    registerAuto(1, 82, "x");
    registerAuto(2, 48);
    // Two members are listed, so 0 is the front and 2 is the end. A first DAW goes to the front,
    // while the other two models go behind both members.
    EXPECT_EQ(model(1)->getInsertPos(&registered(), 1, 0, 1), 0);
    EXPECT_EQ(model(16)->getInsertPos(&registered(), 32, 1, 16), 2);
    EXPECT_EQ(model(80)->getInsertPos(&registered(), 96, 0, 80), 2);
}

TEST_F(Catalogue, OverwriteChecks)
{
    ASSERT_TRUE(doc.foundList()->appendMember(memberOf(10, 2), 0));
    ASSERT_TRUE(doc.foundList()->appendMember(memberOf(11, 83), 0));
    ASSERT_TRUE(doc.foundList()->appendMember(memberOf(12, 48), 0));
    registerAuto(1, 1);  // DAW A
    registerAuto(2, 3);  // DAW B
    registerAuto(3, 16); // MASTER
    registerAuto(4, 80, "io");
    QString error;
    // The first id names a found member, the second the registered member it would replace. Id 10
    // is a model 2, which cannot take over role 0 from id 1 but can take role 1 from id 2.
    EXPECT_FALSE(model(2)->isValidOverwrite(&doc, 10, 1, &error));
    EXPECT_EQ(error, QStringLiteral("Cannot assign as DAW-A"));
    // Emptied so that the check after the next call proves that success writes no text.
    error.clear();
    EXPECT_TRUE(model(2)->isValidOverwrite(&doc, 10, 2, &error));
    EXPECT_TRUE(error.isEmpty());
    // The same found member passes when model 1 is asked: the rule applied is that of the model
    // object, not of the record behind id 10.
    EXPECT_TRUE(model(1)->isValidOverwrite(&doc, 10, 1, &error));
    // An I/O unit may replace another I/O unit of a different model (id 4), but not the MASTER (id
    // 3).
    EXPECT_FALSE(model(83)->isValidOverwrite(&doc, 11, 3, &error));
    EXPECT_TRUE(model(83)->isValidOverwrite(&doc, 11, 4, &error));
    EXPECT_FALSE(model(48)->isValidOverwrite(&doc, 12, 3, &error));
    // Id 99 is not in the found list. This refusal, like the two device refusals above, leaves the
    // error text empty.
    EXPECT_FALSE(model(48)->isValidOverwrite(&doc, 99, 3, &error));
    EXPECT_TRUE(error.isEmpty());
}

TEST_F(Catalogue, CandidatesForARole)
{
    WorkgroupMember busy = memberOf(10, 1);
    // A found member with a remote session is no candidate, which is why id 10 is missing from the
    // results below.
    busy.remoteSessionStatus = 1;
    ASSERT_TRUE(doc.foundList()->appendMember(busy, 0));
    ASSERT_TRUE(doc.foundList()->appendMember(memberOf(11, 3), 0));
    ASSERT_TRUE(doc.foundList()->appendMember(memberOf(12, 2), 0));
    ASSERT_TRUE(doc.foundList()->appendMember(memberOf(13, 82), 0));
    registerAuto(1, 2); // pro-tools, DAW B
    registerAuto(2, 80, "io");
    QList<WorkgroupMember*> candidates;
    ASSERT_TRUE(model(1)->assignMemberList(&doc, 0, candidates));
    ASSERT_EQ(candidates.size(), 1);
    // Id 11 is the only one left for DAW A: id 10 is busy, model 2 cannot be DAW A, and id 13 is
    // an I/O unit.
    EXPECT_EQ(candidates[0]->deviceId, 11u);
    candidates.clear();
    // With a pro-tools registered, found DAWs are no candidates for DAW B.
    ASSERT_TRUE(model(1)->assignMemberList(&doc, 1, candidates));
    ASSERT_EQ(candidates.size(), 1);
    EXPECT_EQ(candidates[0]->deviceId, 1u);
    candidates.clear();
    ASSERT_TRUE(model(80)->assignMemberList(&doc, 96, candidates));
    ASSERT_EQ(candidates.size(), 2);
    // The registered unit is listed before the found one. Id 13 qualifies although it is an 82 and
    // the question goes to model 80.
    EXPECT_EQ(candidates[0]->deviceId, 2u);
    EXPECT_EQ(candidates[1]->deviceId, 13u);
    // A null document is answered with false.
    EXPECT_FALSE(model(80)->assignMemberList(nullptr, 96, candidates));
}

TEST_F(Catalogue, FlagsAndMessages)
{
    // Status codes are read per model: 1 means the fan on a 48, 3 means it on an 81. A code the
    // model has no message for gives an empty string.
    EXPECT_EQ(model(48)->statusMessage(1), QStringLiteral("Cooling fan is not working."));
    EXPECT_EQ(model(81)->statusMessage(3), QStringLiteral("Cooling fan is not working."));
    EXPECT_TRUE(model(81)->statusMessage(2).isEmpty());
    EXPECT_TRUE(model(16)->statusMessage(1).isEmpty());
    EXPECT_TRUE(model(48)->hasLinkMode());
    EXPECT_TRUE(model(48)->hasMainDisp());
    EXPECT_FALSE(model(16)->hasLinkMode());
    EXPECT_FALSE(model(80)->canNameEdit());
    EXPECT_TRUE(model(1)->canNameEdit());
    // `static_cast` checks nothing at run time, so this is for codes of device models only, not
    // for a DAW code.
    EXPECT_TRUE(static_cast<DeviceModel*>(model(82))->isSort());
    EXPECT_FALSE(static_cast<DeviceModel*>(model(48))->isSort());
    EXPECT_TRUE(model(1)->modelXML(QString()).isEmpty());
}

} // namespace
