// Two tables keeping their bytes in one store (the JSON decoder's keys in its data table's
// store): each table's texts stay what was stored in it through the other's appends, clears
// and new starts, and a store left full by one table's clears makes room again.
#include "scp/common/ScpUnicodeStringTable.h"

#include "ScpTestSupport.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const u32 kCount = 4;
const u32 kTextCapacity = 8;

// A script of steps, separated by blanks: "k:word" and "d:word" append word's bytes to the key
// or data table, "ck"/"cd" clear one, "ik"/"id" initialize one again, "xd" destroys the data
// table (the store's owner); "word*n" stands for n copies of word.
struct SharedStoreCase {
    const char* name;
    std::string script;
};

std::ostream& operator<<(std::ostream& out, const SharedStoreCase& shared)
{
    return out << shared.name;
}

std::string repeated(const std::string& step, u32 times)
{
    std::string out;
    for (u32 i = 0; i < times; ++i)
        out += step + " ";
    return out;
}

// The first kTextCapacity characters of valid UTF-8.
std::string cut(const std::string& word)
{
    u32 characters = 0;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if ((static_cast<u8>(word[i]) & 0xC0) != 0x80 && ++characters > kTextCapacity)
            return word.substr(0, i);
    }
    return word;
}

u32 characterCount(const std::string& text)
{
    u32 characters = 0;
    for (const char c : text)
        characters += (static_cast<u8>(c) & 0xC0) != 0x80 ? 1 : 0;
    return characters;
}

// What a table holds, as its texts should read.
struct Model {
    std::vector<std::string> texts;
    u32 capacity = kCount;
    void append(const std::string& word)
    {
        if (texts.size() < capacity)
            texts.push_back(cut(word));
    }
};

std::string expand(const std::string& word)
{
    const std::size_t star = word.find('*');
    if (star == std::string::npos)
        return word;
    std::string out;
    for (int i = std::stoi(word.substr(star + 1)); i > 0; --i)
        out += word.substr(0, star);
    return out;
}

void expectTexts(const SCP::ScpUnicodeStringTable& table, const Model& model, const std::string& what)
{
    ASSERT_EQ(table.size(), model.texts.size()) << what;
    for (u32 i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table.textSize(i), characterCount(model.texts[i])) << what << " text " << i;
        EXPECT_EQ(scptest::utf8(table.at(i)), model.texts[i]) << what << " text " << i;
    }
}

class ScpSharedByteStore : public ::testing::TestWithParam<SharedStoreCase> {};

TEST_P(ScpSharedByteStore, EachTableKeepsItsOwnTexts)
{
    SCP::ScpUnicodeStringTable keys;
    SCP::ScpUnicodeStringTable data;
    ASSERT_EQ(keys.initialize(kCount, kTextCapacity), 0u);
    ASSERT_EQ(data.initialize(kCount, kTextCapacity), 0u);
    ASSERT_EQ(keys.shareByteStoreOf(data), 0u);
    ASSERT_TRUE(keys.sharesByteStoreWith(data));
    Model keyModel;
    Model dataModel;

    std::istringstream steps(GetParam().script);
    std::string step;
    u32 index = 0;
    while (steps >> step) {
        const std::string what = "step " + std::to_string(index++) + " (" + step + ")";
        if (step.size() > 2 && step[1] == ':') {
            const std::string word = expand(step.substr(2));
            SCP::ScpUnicodeStringTable& table = step[0] == 'k' ? keys : data;
            Model& model = step[0] == 'k' ? keyModel : dataModel;
            const u32 expected = model.texts.size() < model.capacity ? 0u : SCP::ScpUnicodeStringTable::kFull;
            EXPECT_EQ(table.appendUtf8(reinterpret_cast<const u8*>(word.data()), static_cast<u32>(word.size()), 64),
                      expected)
                << what;
            model.append(word);
        } else if (step == "ck" || step == "cd") {
            (step == "ck" ? keys : data).clear();
            (step == "ck" ? keyModel : dataModel).texts.clear();
        } else if (step == "ik" || step == "id") {
            ASSERT_EQ((step == "ik" ? keys : data).initialize(kCount, kTextCapacity), 0u) << what;
            (step == "ik" ? keyModel : dataModel).texts.clear();
            EXPECT_FALSE(keys.sharesByteStoreWith(data)) << what;
        } else if (step == "xd") {
            EXPECT_EQ(data.destroy(), 0u);
            dataModel.texts.clear();
            dataModel.capacity = 0;
        } else {
            FAIL() << "unknown " << what;
        }
        // Read at the end only: a text read is widened and no longer needs its bytes.
        EXPECT_EQ(keys.size(), keyModel.texts.size()) << what;
        EXPECT_EQ(data.size(), dataModel.texts.size()) << what;
    }
    expectTexts(keys, keyModel, "keys");
    expectTexts(data, dataModel, "data");
}

INSTANTIATE_TEST_SUITE_P(
    ScpTables, ScpSharedByteStore,
    ::testing::Values(
        SharedStoreCase{"AppendsInTurn",
                        "k:\"a\" d:bb k:ccc d:dddd k:eeeee d:ffffff k:ggggggg d:hhhhhhhh k:full d:full"},
        SharedStoreCase{"TextsCutToTheirCapacity", "k:x*20 d:y*9 k:\xc3\xa9*12 d:\xe2\x82\xac*8"},
        // Each refill of one table lies behind the other's texts: without making room the
        // store would run out after a few rounds.
        SharedStoreCase{"KeysClearedAndRefilledOften",
                        "d:D*8 d:E*8 d:F*8 " + repeated("ck k:a*8 k:b*8 k:c*8 k:d*8", 40) + "d:G*8"},
        SharedStoreCase{"DataClearedAndRefilledOften",
                        "k:K*8 k:L*8 " + repeated("cd d:a*8 d:b*8 d:c*8 d:d*8", 40) + "k:M*8"},
        SharedStoreCase{"BothClearedOften", repeated("k:k*8 d:d*8 k:l*8 d:e*8 ck cd", 40) + "k:last d:last"},
        SharedStoreCase{"OwnerStartsAgain", "k:one d:two k:three id k:four d:five ck k:six*3 cd d:seven"},
        SharedStoreCase{"PartnerStartsAgain", "k:one d:two d:three ik k:four d:five cd d:six*3 ck k:seven"},
        SharedStoreCase{"OwnerDestroyed", "k:one d:two k:three xd k:four ck k:five*2 k:six"}),
    [](const ::testing::TestParamInfo<SharedStoreCase>& testInfo) { return std::string(testInfo.param.name); });

TEST(ScpSharedByteStore, PairsOnlyTablesThatCanPair)
{
    SCP::ScpUnicodeStringTable first;
    SCP::ScpUnicodeStringTable second;
    SCP::ScpUnicodeStringTable third;
    EXPECT_EQ(first.shareByteStoreOf(second), KLIB_E_PARAM); // neither initialized
    ASSERT_EQ(first.initialize(2, 4), 0u);
    ASSERT_EQ(second.initialize(2, 4), 0u);
    ASSERT_EQ(third.initialize(2, 4), 0u);
    EXPECT_EQ(first.shareByteStoreOf(first), KLIB_E_PARAM);
    ASSERT_EQ(first.appendUtf8(reinterpret_cast<const u8*>("ab"), 2, 4), 0u);
    EXPECT_EQ(first.shareByteStoreOf(second), KLIB_E_PARAM); // not empty
    first.clear();
    EXPECT_EQ(first.shareByteStoreOf(second), 0u);
    EXPECT_EQ(third.shareByteStoreOf(second), KLIB_E_PARAM); // already paired
    EXPECT_EQ(second.shareByteStoreOf(third), KLIB_E_PARAM);
    EXPECT_TRUE(first.sharesByteStoreWith(second));
    EXPECT_FALSE(third.sharesByteStoreWith(second));
}

} // namespace
