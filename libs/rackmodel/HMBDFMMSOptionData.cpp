/*
 * Wraps one MMS field built from the XML definition embedded here, and passes import, export, size
 * and value calls on to it under one root name. The constructor builds the field, the destructor
 * deletes it, and the calls between share it through m_field. Each of those calls tests the
 * pointer first, so an object whose field could not be allocated answers with a failure. The
 * field's u32 statuses are cast to signed, which makes those with the top bit set negative.
 */
#include "rackmodel/HMBDFMMSOptionData.h"

#include "MMS/mms_Field.h"
#include "MMS/Parser/XmlParser/mms_XmlParser.h"
#include "KLIB/klib_status.h"

#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr char kRoot[] = "DataInfo";
constexpr u32 kIndices[2] = {0, 0};

// The parameter sizes add up to the stated datasize, strings counted by their maximum: 4 + 12 + 4
// + 24 + 12 = 56. A changed parameter has to be carried into these totals.
const char kDefinition[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<function name="DataInfo" collections="2" parameters="5" datasize="56" stringsize="0">
	<collections>
		<collection name="DataInfo" arraysize="1" datasize="56">
			<parameter name="Version" type="uint32_t" arraysize="1">
				<minimum>0</minimum>
				<maximum>0xffffffff</maximum>
				<default>0</default>
			</parameter>
			<parameter name="ModelType" type="string" arraysize="0">
				<maximum>12</maximum>
			</parameter>
			<parameter name="UnitID" type="uint32_t" arraysize="1">
				<minimum>0</minimum>
				<maximum>31</maximum>
				<default>0</default>
			</parameter>
			<parameter name="ModelName" type="string" arraysize="0">
				<maximum>24</maximum>
			</parameter>
			<parameter name="MMSField" type="string" arraysize="0">
				<maximum>12</maximum>
			</parameter>
		</collection>
	</collections>
</function>
)";

// Leaves out the terminating NUL, unlike the sizeof lengths given to the parser. The text must not
// be null, so callers test the path first.
inline u32 lengthOf(const char* text)
{
    return static_cast<u32>(std::strlen(text));
}

} // namespace

const char* HMBDFMMSOptionData::definitionText()
{
    return kDefinition;
}

size_t HMBDFMMSOptionData::definitionLength()
{
    // Works because kDefinition is an array; for a pointer, sizeof would give the pointer's own
    // size.
    return sizeof kDefinition;
}

HMBDFMMSOptionData::HMBDFMMSOptionData()
{
    (void)constructMMSField(); // the built-in definition; should it not build, every import and export fails
}

HMBDFMMSOptionData::~HMBDFMMSOptionData()
{
    delete m_field;
}

s32 HMBDFMMSOptionData::constructMMSField()
{
    // A second field would overwrite the pointer and leak the first.
    if (m_field)
        return KLIB_E_FAIL_S32;
    m_field = new (std::nothrow) MMS::Field(nullptr, nullptr, nullptr, nullptr, nullptr);
    if (!m_field)
        return KLIB_E_FAIL_S32;
    return static_cast<s32>(MMS::XmlParser::Parse(m_field, nullptr, 0, kRoot, sizeof kRoot, kDefinition,
                                                  static_cast<u32>(sizeof kDefinition),
                                                  static_cast<MMS::BUILD_OPTION>(3)));
}

s32 HMBDFMMSOptionData::importData(const void* bytes, unsigned length)
{
    if (!m_field)
        return KLIB_E_FAIL_S32;
    // The memory may convert the image in place, so it works on a copy of its own.
    std::vector<u8> copy;
    try {
        // Null bytes or a zero length leave the copy empty, and the field then gets a null
        // pointer.
        if (bytes && length)
            copy.assign(static_cast<const u8*>(bytes), static_cast<const u8*>(bytes) + length);
    } catch (const std::bad_alloc&) {
        return KLIB_E_FAIL_S32;
    }
    return static_cast<s32>(m_field->importData(copy.empty() ? nullptr : copy.data(), length, nullptr, 0, kRoot,
                                                nullptr, 0, nullptr, 0, 0, 1, 0, 0, nullptr));
}

s32 HMBDFMMSOptionData::exportData(void* buffer, unsigned size, unsigned& used)
{
    if (!m_field)
        return KLIB_E_FAIL_S32;
    // Starts at 0 so that used is defined even if a failed export writes no count; with no field,
    // used is left untouched.
    u32 written = 0;
    const u32 status =
        m_field->exportData(buffer, &written, size, kRoot, nullptr, 0, nullptr, 0, 1, 1, 1, 0, 1, nullptr);
    used = written;
    return static_cast<s32>(status);
}

s32 HMBDFMMSOptionData::getExportDataSize(unsigned& size)
{
    if (!m_field)
        return KLIB_E_FAIL_S32;
    u32 bytes = 0;
    const u32 status = m_field->getExportDataSize(&bytes, kRoot, nullptr, 0, 1);
    size = bytes;
    return static_cast<s32>(status);
}

s32 HMBDFMMSOptionData::setValue(const char* path, const KVariant& value)
{
    if (!m_field)
        return KLIB_E_FAIL_S32;
    return static_cast<s32>(
        m_field->setPrm(value, kRoot, path, path ? lengthOf(path) : 0, kIndices, 2, 0, 1, 0, 0, nullptr));
}

s32 HMBDFMMSOptionData::getValue(const char* path, KVariant& value)
{
    if (!m_field)
        return KLIB_E_FAIL_S32;
    return static_cast<s32>(
        m_field->getPrm(&value, nullptr, kRoot, path, path ? lengthOf(path) : 0, kIndices, 2, 0, 0));
}
