/*
 * Builds a small in-memory parameter tree from XML text and serves it to tests as a one-entry
 * collection. The constructor parses the text straight into a field that the struct owns and keeps
 * the parser's result in a member, which has to be checked before the tree is used. The gain
 * helpers then read and write single elements by child number, so a test can check the memory
 * without going through an address object.
 */
#pragma once
// A memory for address, cache and filter tests: root "Desk" with Ch (2) holding Mute and InCh
// (32) of HAGain and Label; a field collection that hands it out as field number 0.
#include <cstring>
#include <memory>

#include "MMS/Parser/XmlParser/mms_XmlParser.h"
#include "MMS/mms_Field.h"
#include "MMSFunc/mmsfunc_FieldCollection.h"

namespace desktest {

inline const char* deskDefinition()
{
    return R"(<function name="Desk" collections="3" parameters="4" stringsize="64">
  <collections>
    <parameter name="Scene" type="uint8_t"><maximum>99</maximum><default>0</default><step>1</step></parameter>
    <collection name="Ch" arraysize="2">
      <parameter name="Mute" type="uint8_t"><maximum>1</maximum><default>0</default></parameter>
      <collection name="InCh" arraysize="32">
        <parameter name="HAGain" type="int16_t"><minimum>-6</minimum><maximum>66</maximum><default>0</default><step>1</step><nominal>10</nominal><scaling>100</scaling><kind>3</kind></parameter>
        <parameter name="Label" type="string"><maximum>8</maximum><default>in</default></parameter>
      </collection>
    </collection>
  </collections>
</function>
)";
}

// Child numbers: Scene 0, Ch 1; in Ch: Mute 0, InCh 1; in InCh: HAGain 0, Label 1.
const u32 kScene = 0;
const u32 kCh = 1;
const u32 kMute = 0;
const u32 kInCh = 1;
const u32 kHAGain = 0;
const u32 kLabel = 1;

struct FieldDeleter {
    void operator()(MMS::Field* field) const { delete field; }
};

struct Desk : MMSFUNC::FieldCollection {
    Desk() : field(new MMS::Field(nullptr, nullptr, nullptr, nullptr, nullptr))
    {
        const char* text = deskDefinition();
        // The name size 5 is the four letters plus the terminating zero; the text length comes
        // from strlen and leaves the zero out.
        parse = MMS::XmlParser::Parse(field.get(), nullptr, 0, "Desk", 5, text, static_cast<u32>(std::strlen(text)),
                                      MMS::BUILD_FINISH);
    }
    // Number 0 is the only one served. Tests pass 3 or 5 to get the null that stands for a missing
    // field.
    MMS::IField* getField(u32 number) override { return number == 0 ? field.get() : nullptr; }
    u32 getFieldCount() override { return 1; }
    u32 addField(MMS::IField*) override { return KLIB_E_FAIL; }
    u32 removeField(u32) override { return KLIB_E_FAIL; }

    int gain(u32 ch, u32 in)
    {
        const u32 addr[3] = {kCh, kInCh, kHAGain};
        // One channel per level: ch picks the Ch element, in picks the InCh element, and the
        // parameter level takes 0.
        const u32 channels[3] = {ch, in, 0};
        KVariant value;
        EXPECT_FALSE(klib_failed(field->getPrmFast(&value, nullptr, "Desk", addr, channels, 3, 0, 0)));
        return value.toInt32();
    }
    void setGain(u32 ch, u32 in, int value)
    {
        const u32 addr[3] = {kCh, kInCh, kHAGain};
        const u32 channels[3] = {ch, in, 0};
        EXPECT_FALSE(klib_failed(field->setPrmFast(KVariant(value), "Desk", addr, channels, 3, 1, 0, 0, 1, nullptr)));
    }

    std::unique_ptr<MMS::Field, FieldDeleter> field;
    s32 parse = -1;
};

} // namespace desktest
