/*
 * Builds the memory the tests in this directory work on and gives them short ways to write, query
 * and address it. makeArchive loads one definition under two roots, and a TestMemObject built on
 * that archive then sets which contexts and subscribers each root serves. Writes and mark queries
 * go straight to a field, while RecordingNotifier keeps the changes it is told about. The archive
 * has to outlive the object bound to it.
 */
#include "MemoryFixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace memtest {

const char kDefinition[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<function name="Unit" collections="3" parameters="4" datasize="18" stringsize="0">
	<collections>
		<collection name="Ch" arraysize="4" datasize="3">
			<parameter name="Gain" type="int16_t" arraysize="1">
				<minimum>-6</minimum>
				<maximum>66</maximum>
				<default>-6</default>
			</parameter>
			<parameter name="On" type="uint8_t" arraysize="1">
				<minimum>0</minimum>
				<maximum>1</maximum>
			</parameter>
		</collection>
		<collection name="Setup" arraysize="1" datasize="17">
			<parameter name="Mode" type="uint8_t" arraysize="1">
				<minimum>0</minimum>
				<maximum>3</maximum>
			</parameter>
			<parameter name="Name" type="string" arraysize="0">
				<maximum>16</maximum>
			</parameter>
		</collection>
	</collections>
</function>
)";
// The length comes from sizeof on the array, so it counts the terminating zero as well.
const size_t kDefinitionLength = sizeof kDefinition;

s32 RecordingNotifier::mmsNotifyChanged(const char* root, const char* path, const u32* indices, u32 count,
                                        u32 subscriber)
{
    // The indices are copied by pointer and count, so a recorded change stays readable after the
    // caller's array is gone.
    changes.push_back(Change{root, path, std::vector<u32>(indices, indices + count), subscriber});
    return 0;
}

// A null archive is allowed and leaves the object without bound roots, which the tests use to
// reach the failing paths.
TestMemObject::TestMemObject(MMSArchiver* archive) : HMemObject(nullptr, archive)
{
    if (archive)
        createMMSMap(*archive);
}

s32 TestMemObject::createMMSMap(MMSArchiver& archive)
{
    for (const char* root : {"Backup", "Event"}) {
        MMSAccessor* accessor = bindRoot(archive, root);
        // A root the archive doesn't hold is skipped and isn't an error.
        if (!accessor)
            continue;
        accessor->setSlfTskOn(2, 0);
        if (std::strcmp(root, "Event") == 0)
            accessor->setSlfTskOn(1, 0);
        if (klib_failed(accessor->field()->subscribe(0, 1, 1, false)) ||
            klib_failed(accessor->field()->subscribe(0, 2, 1, false))) {
            return KLIB_E_FAIL_S32;
        }
    }
    return 0;
}

std::unique_ptr<MMSArchiver> makeArchive()
{
    auto archive = std::make_unique<MMSArchiver>();
    EXPECT_GE(archive->addMMS(kDefinition, kDefinitionLength, "Backup"), 0);
    EXPECT_GE(archive->addMMS(kDefinition, kDefinitionLength, "Event"), 0);
    return archive;
}

s32 write(MMS::IField* field, const char* root, const char* path, std::vector<u32> indices, const KVariant& value,
          u32 context, u8 includeOwn)
{
    return static_cast<s32>(field->setPrm(value, root, path, static_cast<u32>(std::strlen(path)), indices.data(),
                                          static_cast<u32>(indices.size()), 0, includeOwn, 0, context, nullptr));
}

bool isDirty(MMS::IField* field, const char* root, const char* path, std::vector<u32> indices, u32 subscriber)
{
    u8 dirty = 0;
    const u32 status = field->isChanged(&dirty, root, path, static_cast<u32>(std::strlen(path)), indices.data(),
                                        static_cast<u32>(indices.size()), 0, subscriber);
    // A failed query also reads as not dirty, so a mistyped path would satisfy an EXPECT_FALSE.
    return !klib_failed(status) && dirty != 0;
}

MemAddrInfo address(const char* function, const char* path, std::vector<u32> indices)
{
    return MemAddrInfo{function, path, std::move(indices)};
}

} // namespace memtest
