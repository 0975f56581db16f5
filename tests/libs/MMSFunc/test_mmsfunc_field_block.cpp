// The "#MMS FIELD" block: one exported root in an MBDF archive.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FileCache/fcache_MBDF.h"
#include "MMS/Parser/XmlParser/mms_XmlParser.h"
#include "MMS/mms_Field.h"
#include "MMSFunc/mmsfunc_MBDFMMSFieldBlock.h"
#include "TempDir.h"

using MMSFUNC::MBDFMMSFieldBlock;

namespace {

const char* kDefinition = R"(<function name="ProjSetup" collections="2" parameters="2" stringsize="32">
  <collections>
    <collection name="Rack" arraysize="24">
      <parameter name="Model" type="uint8_t"><maximum>9</maximum><default>0</default></parameter>
      <parameter name="Name" type="string"><maximum>16</maximum><default>Rack</default></parameter>
    </collection>
  </collections>
</function>)";

struct FieldDeleter {
    void operator()(MMS::Field* field) const { delete field; }
};
using FieldPtr = std::unique_ptr<MMS::Field, FieldDeleter>;

// Takes ownership before parsing, so the field is deleted whatever happens later. It accepts a
// ready-made object so that a derived field, such as one with a failing export, can be given the
// same definition.
FieldPtr buildField(MMS::Field* field)
{
    FieldPtr owned(field);
    EXPECT_EQ(MMS::XmlParser::Parse(owned.get(), nullptr, 0, "ProjSetup", 10, kDefinition,
                                    static_cast<u32>(std::strlen(kDefinition)), MMS::BUILD_FINISH),
              0);
    return owned;
}

FieldPtr newField()
{
    return buildField(new MMS::Field(nullptr, nullptr, nullptr, nullptr, nullptr));
}

u32 model(MMS::IField& field, u32 rack)
{
    KVariant value;
    // The rack is the channel of the first level; the parameter level takes 0.
    const u32 ch[2] = {rack, 0};
    EXPECT_FALSE(klib_failed(field.getPrm(&value, nullptr, "ProjSetup", "Rack/Model", 10, ch, 2, 0, 0)));
    return value.toUInt32();
}

void setModel(MMS::IField& field, u32 rack, u32 value)
{
    const u32 ch[2] = {rack, 0};
    EXPECT_FALSE(klib_failed(field.setPrm(KVariant(value), "ProjSetup", "Rack/Model", 10, ch, 2, 1, 0, 0, 1, nullptr)));
}

// A project file holding one block; 0 when it was written.
template <typename Block>
u32 writeProject(const std::string& path, const Block& block)
{
    FILECACHE::MBDF archive(FILECACHE::MBDF::KIND_PROJECT);
    const u8 uuid[16] = {1};
    // Every step runs and its status is ORed in, so a failure anywhere leaves a result other than
    // 0. The archive ends with this function, before a caller reads the file.
    u32 status = archive.initialize("Project", "Halvard", 1u, uuid, 16);
    status |= archive.addBlock(FILECACHE::MBDF::m_BLOCKINDEX_TAIL, block);
    return status | archive.writeAll(path.c_str(), nullptr, nullptr);
}

TEST(FieldBlock, HoldsTheWholeRootAsItsData)
{
    FieldPtr field = newField();
    setModel(*field, 5, 3);
    MBDFMMSFieldBlock block;
    EXPECT_FALSE(block.isValid());
    // The sub tag "Tarn" is a free label; which root gets exported is decided by the last
    // argument.
    ASSERT_EQ(block.initialize("Tarn", field.get(), "ProjSetup"), 0u);
    EXPECT_TRUE(block.isValid());
    EXPECT_EQ(block.blockTag(), "#MMS FIELD");
    EXPECT_EQ(block.blockSubTag(), "Tarn");
    // "#MMS FIELD" has 10 characters, yet the tag length is fixed at 12.
    EXPECT_EQ(block.blockTagLength(), 12u);
    EXPECT_EQ(block.optionSize(), 0u);
    u32 size = 0;
    ASSERT_EQ(field->getExportDataSize(&size, "ProjSetup", nullptr, 0, 1), 0u);
    // The data is the export itself with nothing added, so its size equals what the field reports
    // for the same root.
    ASSERT_EQ(block.dataSize(), size);
    EXPECT_EQ(std::memcmp(block.data(), "MMS", 3), 0);

    // A new field starts with Model at its default 0, so the 3 read from it can only come from the
    // block's data.
    FieldPtr copy = newField();
    std::vector<u8> image(block.data(), block.data() + block.dataSize());
    EXPECT_EQ(copy->importData(image.data(), static_cast<u32>(image.size()), nullptr, 0, "ProjSetup", nullptr, 0,
                               nullptr, 0, 1, 0, 0, 1, nullptr),
              0u);
    EXPECT_EQ(model(*copy, 5), 3u);
}

TEST(FieldBlock, AMissingRootLeavesNoData)
{
    FieldPtr field = newField();
    MBDFMMSFieldBlock block;
    // The field has no root called "Backup". The error comes back as the block's own code, and a
    // null field gives the same one.
    EXPECT_EQ(block.initialize("Tarn", field.get(), "Backup"), MMSFUNC_E_BLOCK);
    EXPECT_EQ(block.dataSize(), 0u);
    EXPECT_FALSE(block.isValid());
    EXPECT_EQ(block.initialize("Tarn", nullptr, "ProjSetup"), MMSFUNC_E_BLOCK);
}

// A memory whose export fails after writing part of the image.
class FailingExport : public MMS::Field {
public:
    FailingExport() : MMS::Field(nullptr, nullptr, nullptr, nullptr, nullptr) {}
    u32 exportData(void* buf, u32* written, u32 size, const char*, const char*, u32, const u32*, u32, u8, u8, u8, u32,
                   u8, u8*) override
    {
        // Fills half the buffer, reports that half as written and then returns an error. A block
        // that looked only at the written count would keep these bytes as its data.
        std::memset(buf, 'M', size / 2);
        *written = size / 2;
        return MMS::MMS_ERR_ARGUMENT;
    }
};

TEST(FieldBlock, AFailedExportStoresNothing)
{
    FieldPtr field = buildField(new FailingExport());
    MBDFMMSFieldBlock block;
    block.setBlockTag("#MMS FIELD");
    // The block holds old data before the failing call, so an empty block afterwards shows that
    // neither the old bytes nor the half-written image were kept.
    EXPECT_EQ(FILECACHE::FCACHE_OK, block.setData("old", 3));
    EXPECT_EQ(block.initialize("Tarn", field.get(), "ProjSetup"), MMSFUNC_E_BLOCK);
    EXPECT_EQ(block.dataSize(), 0u);
    EXPECT_FALSE(block.isValid());
}

TEST(FieldBlock, OnlyTheExactTagIsValid)
{
    FieldPtr field = newField();
    MBDFMMSFieldBlock block;
    ASSERT_EQ(block.initialize("Tarn", field.get(), "ProjSetup"), 0u);
    MBDFMMSFieldBlock longer;
    // The copy starts out valid, so the later results depend on the changed tag alone and not on
    // missing data.
    EXPECT_EQ(longer.initialize(block, true), KLIB_OK);
    EXPECT_TRUE(longer.isValid());
    // This tag begins with all 10 characters of the right one, so comparing only that many would
    // accept it.
    longer.setBlockTag("#MMS FIELDS");
    EXPECT_FALSE(longer.isValid());
    longer.setBlockTag("#MMS FILTER");
    EXPECT_FALSE(longer.isValid());
}

TEST(FieldBlock, RegistersOnceAndRoundTripsThroughAnArchive)
{
    EXPECT_EQ(MBDFMMSFieldBlock::useThisBlock(), 0u);
    EXPECT_EQ(MBDFMMSFieldBlock::useThisBlock(), 0u);
    FILECACHE::IMBDFBlockFactory* factory = FILECACHE::MBDF::findFactory("#MMS FIELD");
    ASSERT_NE(factory, nullptr);
    // The caller owns the block that the factory creates, hence the unique_ptr. The cast below
    // checks that the tag leads to this class and not to a plain block.
    std::unique_ptr<FILECACHE::MBDFAbstractBlock> made(factory->create());
    EXPECT_NE(dynamic_cast<MBDFMMSFieldBlock*>(made.get()), nullptr);

    FieldPtr field = newField();
    // Both ends of the range: rack 23 is the last of 24 and 9 is Model's maximum.
    setModel(*field, 23, 9);
    MBDFMMSFieldBlock block;
    // No root name is given, yet the field's single root is exported, as the 9 read back at the
    // end shows.
    ASSERT_EQ(block.initialize("ProjSetup", field.get(), nullptr), 0u);
    // Six option bytes are stored apart from the data, and their size must survive the trip
    // through the file.
    const u8 option[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(block.setOption(option, sizeof(option)), 0u);

    testsupport::TempDir dir;
    const std::string path = dir.file("project.hlvd");
    ASSERT_EQ(writeProject(path, block), 0u);
    FILECACHE::MBDF archive(FILECACHE::MBDF::KIND_PROJECT);
    ASSERT_EQ(archive.readAll(path.c_str(), true, nullptr, nullptr), 0u);
    auto found = archive.find<MBDFMMSFieldBlock>(archive.begin(), "ProjSetup");
    ASSERT_NE(found, archive.end());
    MBDFMMSFieldBlock* read = archive.blockPtr<MBDFMMSFieldBlock>(found);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->optionSize(), sizeof(option));
    FieldPtr copy = newField();
    std::vector<u8> image(read->data(), read->data() + read->dataSize());
    // The root name is left out here too, with the image going back into a field of the same
    // definition.
    EXPECT_EQ(copy->importData(image.data(), static_cast<u32>(image.size()), nullptr, 0, nullptr, nullptr, 0, nullptr,
                               0, 1, 0, 0, 1, nullptr),
              0u);
    EXPECT_EQ(model(*copy, 23), 9u);
}

TEST(FieldBlock, AnArchivedBlockWithoutDataIsRefused)
{
    // The reader has to know the real block class for this tag; the refusal below depends on it.
    MBDFMMSFieldBlock::useThisBlock();
    // A field block whose data area is empty, written as a plain block of the same tag.
    class EmptyFieldBlock : public FILECACHE::MBDFAbstractBlock {
    public:
        static const char* tagText() { return "#MMS FIELD"; }
        // Has to equal the 12 of the real field block, so that the file looks the same up to the
        // missing data.
        u32 blockTagLength() const override { return 12; }
    };
    EmptyFieldBlock empty;
    empty.setBlockTag("#MMS FIELD");
    EXPECT_EQ(FILECACHE::FCACHE_OK, empty.setBlockSubTag("Tarn"));
    testsupport::TempDir dir;
    const std::string path = dir.file("empty.hlvd");
    // Writing goes through, since the plain block makes no demand on its data. The refusal comes
    // only when the file is read.
    ASSERT_EQ(writeProject(path, empty), 0u);
    FILECACHE::MBDF archive(FILECACHE::MBDF::KIND_PROJECT);
    EXPECT_TRUE(klib_failed(archive.readAll(path.c_str(), true, nullptr, nullptr)));
}

} // namespace
