#pragma once
// A memory of many value types for accessor tests, and the list of every parameter element of a
// root with its fast address and its path in the python3 reader's words.
#include <string>
#include <vector>

#include "FieldTestSupport.h"

namespace accessortest {

// Bits (3) and Wide at the top, then In (5) with Gain, Small (2), Flag, Count and Eq (3: Freq,
// Q, Byte (4)), then Names (2) with Label (a text of 9 bytes).
inline const char* topDefinition()
{
    return R"(<function name="Top" collections="4" parameters="10" stringsize="64">
  <collections>
    <parameter name="Bits" type="bit" arraysize="3"><maximum>1</maximum></parameter>
    <parameter name="Wide" type="uint16_t"><maximum>60000</maximum></parameter>
    <collection name="In" arraysize="5">
      <parameter name="Gain" type="int16_t"><minimum>-600</minimum><maximum>600</maximum><step>1</step></parameter>
      <parameter name="Small" type="int8_t" arraysize="2"><minimum>-100</minimum><maximum>100</maximum></parameter>
      <parameter name="Flag" type="bit"><maximum>1</maximum></parameter>
      <parameter name="Count" type="uint32_t"><maximum>4000000000</maximum></parameter>
      <collection name="Eq" arraysize="3">
        <parameter name="Freq" type="int32_t"><minimum>-100000</minimum><maximum>100000</maximum></parameter>
        <parameter name="Q" type="float"/>
        <parameter name="Byte" type="uint8_t" arraysize="4"><maximum>255</maximum></parameter>
      </collection>
    </collection>
    <collection name="Names" arraysize="2">
      <parameter name="Label" type="string"><maximum>9</maximum><default>x</default></parameter>
    </collection>
  </collections>
</function>
)";
}

struct Element {
    std::vector<u32> addr;
    std::vector<u32> ch;
    u32 type;
    std::string pythonKey; // "value Top[0]/In[2]/Gain"
    u32 index;             // position in the reader's value list
    KVariant minimum;
    KVariant maximum;
};

inline void collectElements(MMS::IField& field, const char* root, std::vector<u32>& addr, std::vector<u32>& ch,
                            const std::string& path, std::vector<Element>& out)
{
    u32 children = 0;
    EXPECT_FALSE(
        klib_failed(field.getNumOfChildNodesFast(&children, root, addr.data(), static_cast<u32>(addr.size()))));
    for (u32 i = 0; i < children; ++i) {
        addr.push_back(i);
        const u32 depth = static_cast<u32>(addr.size());
        char name[32] = {};
        u8 category = 0;
        u32 size = 0;
        EXPECT_FALSE(klib_failed(field.getNodeNameFast(name, root, addr.data(), depth)));
        EXPECT_FALSE(klib_failed(field.getNodeCategoryFast(&category, root, addr.data(), depth)));
        EXPECT_FALSE(klib_failed(field.getNodeArraySizeFast(&size, root, addr.data(), depth)));
        for (u32 e = 0; e < size; ++e) {
            ch.push_back(e);
            if (category == 1) {
                Element element{addr, ch, 0, "value " + path + "/" + name, e, {}, {}};
                EXPECT_FALSE(klib_failed(field.getPrmTypeFast(&element.type, root, addr.data(), depth)));
                // A number may lack a bound (that one stays empty); a text has no minimum and its
                // capacity for a maximum.
                const u32 minimum = field.getPrmMinFast(&element.minimum, root, addr.data(), depth);
                const u32 maximum = field.getPrmMaxFast(&element.maximum, root, addr.data(), depth);
                const auto readOrAbsent = [](u32 status) {
                    return !klib_failed(status) || status == MMS::MMS_ERR_NO_VALUE;
                };
                EXPECT_TRUE(element.type == MMS::MMS_TYPE_STRING ? minimum == MMS::MMS_ERR_ARGUMENT
                                                                 : readOrAbsent(minimum));
                EXPECT_TRUE(readOrAbsent(maximum));
                out.push_back(element);
            } else {
                collectElements(field, root, addr, ch, path + "/" + name + "[" + std::to_string(e) + "]", out);
            }
            ch.pop_back();
        }
        addr.pop_back();
    }
}

// Every parameter element of the root, parameters before sub-collections as the memory lays them.
inline std::vector<Element> elementsOf(MMS::IField& field, const char* root, const char* topName)
{
    std::vector<Element> out;
    std::vector<u32> addr;
    std::vector<u32> ch;
    collectElements(field, root, addr, ch, std::string(topName) + "[0]", out);
    return out;
}

// The text the python3 reader prints for a value.
inline std::string pythonText(const KVariant& value, u32 type)
{
    if (type == MMS::MMS_TYPE_STRING) {
        static const char digits[] = "0123456789abcdef";
        std::string hex;
        for (const char* p = value.toString(); *p != '\0'; ++p) {
            hex += digits[(static_cast<u8>(*p) >> 4) & 0xF];
            hex += digits[static_cast<u8>(*p) & 0xF];
        }
        return hex.empty() ? "-" : hex;
    }
    if (type == MMS::MMS_TYPE_FLOAT) {
        return std::to_string(value.toFloat());
    }
    if (type == MMS::MMS_TYPE_UINT8 || type == MMS::MMS_TYPE_UINT16 || type == MMS::MMS_TYPE_UINT32) {
        return std::to_string(value.toUInt32());
    }
    return std::to_string(value.toInt32());
}

} // namespace accessortest
