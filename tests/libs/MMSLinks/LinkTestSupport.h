/*
 * Gives tests a linked memory parsed from XML text and helpers to write, read and link its
 * parameters. The constructor of TestLinkField parses first, then subscribes on the user side and
 * on the link side, and keeps each result. A test should ask ready() before it relies on the rest.
 * The helpers reach elements below Ch by child number, so they fit a definition in which Ch is
 * child 1. The triggers and locks are members whose addresses the field receives.
 */
#pragma once
// Linked memories for tests: built from definition text, with the owner's locks and triggers
// that record every change event.
#include <memory>
#include <string>
#include <vector>

#include "FieldTestSupport.h"
#include "MMS/mms_LinkField.h"

namespace linktest {

// Root "Mix": Master at the top (child 0), collection Ch (child 1) of four channels holding
// Gain 0..30, On 0..1, Wide 0..127, Narrow 0..100 and a text, collection Fx (child 2).
inline const char* mixDefinition()
{
    return R"(<function name="Mix" collections="3" parameters="7" stringsize="32">
  <collections>
    <parameter name="Master" type="int16_t"><minimum>0</minimum><maximum>30</maximum><default>0</default><step>1</step></parameter>
    <collection name="Ch" arraysize="4">
      <parameter name="Gain" type="int16_t"><minimum>0</minimum><maximum>30</maximum><default>0</default><step>1</step></parameter>
      <parameter name="On" type="uint8_t"><minimum>0</minimum><maximum>1</maximum><default>0</default><step>1</step></parameter>
      <parameter name="Wide" type="int32_t"><minimum>0</minimum><maximum>127</maximum><default>0</default><step>1</step></parameter>
      <parameter name="Narrow" type="int32_t"><minimum>0</minimum><maximum>100</maximum><default>0</default><step>1</step></parameter>
      <parameter name="Name" type="string"><maximum>8</maximum><default>ch</default></parameter>
    </collection>
    <collection name="Fx" arraysize="2">
      <parameter name="Send" type="uint16_t"><minimum>0</minimum><maximum>1000</maximum><default>0</default><step>1</step></parameter>
    </collection>
  </collections>
</function>
)";
}

// The same root with one more parameter at the top, so every child number below it moves.
inline const char* shiftedMixDefinition()
{
    // Master moves from 0 to 1. Ch moves from 1 to 3, because Fx now stands before it, and Fx
    // keeps number 2. The constants below follow mixDefinition and do not fit this text.
    return R"(<function name="Mix" collections="3" parameters="8" stringsize="32">
  <collections>
    <parameter name="Extra" type="uint8_t"><maximum>9</maximum><default>0</default><step>1</step></parameter>
    <parameter name="Master" type="int16_t"><minimum>0</minimum><maximum>30</maximum><default>0</default><step>1</step></parameter>
    <collection name="Fx" arraysize="2">
      <parameter name="Send" type="uint16_t"><minimum>0</minimum><maximum>1000</maximum><default>0</default><step>1</step></parameter>
    </collection>
    <collection name="Ch" arraysize="4">
      <parameter name="Gain" type="int16_t"><minimum>0</minimum><maximum>30</maximum><default>0</default><step>1</step></parameter>
      <parameter name="On" type="uint8_t"><minimum>0</minimum><maximum>1</maximum><default>0</default><step>1</step></parameter>
      <parameter name="Wide" type="int32_t"><minimum>0</minimum><maximum>127</maximum><default>0</default><step>1</step></parameter>
      <parameter name="Narrow" type="int32_t"><minimum>0</minimum><maximum>100</maximum><default>0</default><step>1</step></parameter>
      <parameter name="Name" type="string"><maximum>8</maximum><default>ch</default></parameter>
    </collection>
  </collections>
</function>
)";
}

// Child numbers in "Mix".
const u32 kMaster = 0;
const u32 kCh = 1;
const u32 kFx = 2;
const u32 kGain = 0;
const u32 kOn = 1;
const u32 kWide = 2;
const u32 kNarrow = 3;
const u32 kName = 4;

struct LinkFieldDeleter {
    void operator()(MMS::LinkField* field) const { delete field; }
};

// A linked memory with one root; the user side subscribes as 1 on both sides.
struct TestLinkField {
    // Without locks the field gets a null pointer in their place, which lets a test run the
    // unlocked case.
    explicit TestLinkField(const char* definition = mixDefinition(), bool withLocks = true)
        : field(new MMS::LinkField(&trigger, &linkTrigger, withLocks ? &locks : nullptr, nullptr, nullptr, nullptr))
    {
        const std::string text = definition;
        // The size 4 is the three letters of "Mix" plus the terminating zero, while the text size
        // leaves the zero out.
        parse = MMS::XmlParser::Parse(field.get(), nullptr, 0, "Mix", 4, text.c_str(), static_cast<u32>(text.size()),
                                      MMS::BUILD_FINISH);
        subscribe = field->subscribe(0, 1, 1, false);
        linkSubscribe = field->linkSubscribe(1, 0, false);
    }
    // The parser's result may be any number from 0 up, but both subscriptions must return exactly
    // 0. The members start with failing values, so a step that did not run cannot pass.
    bool ready() const { return parse >= 0 && subscribe == 0 && linkSubscribe == 0; }

    // Returns the status unchecked, so a test can also expect a refused write. The default
    // subscriber 1 is the one subscribed in the constructor.
    u32 write(u32 element, u32 channel, const KVariant& value, u32 subscriber = 1)
    {
        const u32 addr[2] = {kCh, element};
        const u32 ch[2] = {channel, 0};
        return field->setPrmFast(value, "Mix", addr, ch, 2, 1, 0, 0, subscriber, nullptr);
    }
    int read(u32 element, u32 channel)
    {
        const u32 addr[2] = {kCh, element};
        const u32 ch[2] = {channel, 0};
        KVariant value;
        // Unlike write, a failed read counts as a test failure here, because the returned number
        // could not show it.
        EXPECT_FALSE(klib_failed(field->getPrmFast(&value, nullptr, "Mix", addr, ch, 2, 0, 0)));
        return value.toInt32();
    }
    // A new collection holding the given channels of one element; its link id.
    u32 link(u32 element, std::vector<u32> channels)
    {
        u32 handle = 0;
        u32 id = 0;
        // The handle has to be open before createLink and stay open for every addLinkPrm, as both
        // take it; it is closed after the last channel.
        EXPECT_FALSE(klib_failed(field->linkHndlOpen(&handle)));
        EXPECT_FALSE(klib_failed(field->createLink(&id, "Mix", handle, 0, 0)));
        for (u32 channel : channels) {
            const u32 addr[2] = {kCh, element};
            const u32 ch[2] = {channel, 0};
            // Not checked here, so a test can look at a refused add. Each turn overwrites the
            // result: for channels 0 and 2 only that of 2 remains, and an empty list leaves the
            // value of an earlier call.
            lastAdd = field->addLinkPrm("Mix", id, addr, ch, 2, handle, 0, 0);
        }
        EXPECT_FALSE(klib_failed(field->linkHndlClose(handle)));
        return id;
    }

    // Locks and triggers must stay declared before field. Members are destroyed in reverse order,
    // so the field goes first and the objects it points to are still there while it is deleted.
    fieldtest::RecursiveLocks locks;
    fieldtest::RecordingTrigger trigger;
    fieldtest::RecordingTrigger linkTrigger;
    std::unique_ptr<MMS::LinkField, LinkFieldDeleter> field;
    s32 parse = -1;
    u32 subscribe = 0xFFFFFFFF;
    u32 linkSubscribe = 0xFFFFFFFF;
    u32 lastAdd = 0;
};

} // namespace linktest
