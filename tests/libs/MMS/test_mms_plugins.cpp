// Plugins on collections: attachment rules, address tables resolved on attachment, and the plugin
// pass of writes and imports with the collection wrapper as the plugin's window.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MMS/mms_CollectionWrapper.h"
#include "MmsTestRoot.h"

using namespace MMS;
using namespace mmstest;

namespace {

// Mirrors every write of "Gain" into "Shadow" (twice the value) and takes the write over when
// asked to; records what it saw.
class MirrorPlugin : public BasedPlugin {
public:
    // The order of the table matters: execute() takes entry 0 as the source and entry 1 as the
    // mirror. A table with fewer than two entries would only do with an answer of 0 or a failure
    // code, where execute() returns before it looks at the table.
    explicit MirrorPlugin(std::vector<PLUGIN_ADDR_INFO> table, u32 answer = 1)
        : m_table(std::move(table)), m_answer(answer)
    {
    }

    // The caller gets a pointer into m_table, not a copy. entry() fills in only the text, so the
    // index and depth that execute() reads later must have been written through this pointer. The
    // vector must therefore not grow or be replaced while the plugin is attached.
    u32 getAddrTable(PLUGIN_ADDR_INFO** table, u32* count) override
    {
        *table = m_table.data();
        *count = static_cast<u32>(m_table.size());
        return 0;
    }

    // Records the call, then either hands back the fixed answer or performs the write itself. With
    // the default answer, a Gain of 7 for element 2 ends as Gain 7 and Shadow 14 in that element.
    u32 execute(const KVariant& newValue, const KVariant* oldValue, u32 element, const u32* addr, const u32* ch, u32 n,
                ILinkReason&, MMS_PLUGIN_STRUCT* context) override
    {
        // Recorded before the answer is looked at, so that tests can count calls even when the
        // plugin writes nothing. -999 stands for a missing old value, which keeps it apart from a
        // real previous value of 0.
        calls.push_back({element, n, oldValue != nullptr ? oldValue->toInt32() : -999, newValue.toInt32()});
        // Neither parameter is written on this path. With 0 the root still stores Gain by itself,
        // as PluginAnswersDecide checks.
        if (m_answer == 0 || klib_failed(m_answer)) {
            return m_answer;
        }
        CollectionWrapper* wrapper = getCollWrapper();
        const PLUGIN_ADDR_INFO& gain = m_table[0];
        const PLUGIN_ADDR_INFO& shadow = m_table[1];
        // Answering 1 takes the write over, so Gain has to be stored here as well as Shadow. The
        // addresses are relative to the collection: the element goes separately, and index and ch
        // cover only the levels below it. The same ch serves both parameters, which works because
        // they have the same channel layout.
        u32 status = wrapper->setPrm(newValue, element, gain.index, ch, gain.depth, context);
        // Shadow is int16, so a Gain above 16383 would double to more than it can hold. The tests
        // stay far below that.
        const KVariant doubled(newValue.toInt32() * 2);
        // Combined with |= so that a failure of the first write is not lost when the second
        // succeeds.
        status |= wrapper->setPrm(doubled, element, shadow.index, ch, shadow.depth, context);
        (void)addr;
        // Success bits from the two writes, such as MMS_CHANGED, are dropped here; the caller sees
        // a plain 1.
        return klib_failed(status) ? status : 1;
    }

    struct Call {
        u32 element;
        // Counts the levels below the collection, so it is 1 for Gain although its full address
        // has two.
        u32 depth;
        int previous;
        int value;
    };
    std::vector<Call> calls;

private:
    std::vector<PLUGIN_ADDR_INFO> m_table;
    u32 m_answer;
};

// The text is a path relative to the collection the plugin is attached to: "Gain", not
// "InCh/Gain". Everything else starts empty and is filled in on attachment.
PLUGIN_ADDR_INFO entry(const char* text)
{
    return PLUGIN_ADDR_INFO{text, {}, 0, false};
}

// Backup: InCh[4]: Gain int16, Shadow int16 | Out[2]: Level u8
class Plugins : public ::testing::Test {
protected:
    // Stops after linkBuild() on purpose. Once finishBuild() has run, appendPluginFast() answers
    // MMS_ERR_STATE, so each test attaches its plugins first and then calls finish() if it needs
    // values.
    void SetUp() override
    {
        ASSERT_EQ(t.addCollection({}, "InCh", 4, &inCh), 0u);
        ASSERT_EQ(t.addPrm({inCh}, PrmSpec("Gain", MMS_TYPE_INT16), &gain), 0u);
        ASSERT_EQ(t.addPrm({inCh}, PrmSpec("Shadow", MMS_TYPE_INT16), &shadow), 0u);
        ASSERT_EQ(t.addCollection({}, "Out", 2, &out), 0u);
        ASSERT_EQ(t.addPrm({out}, PrmSpec("Level", MMS_TYPE_UINT8)), 0u);
        ASSERT_EQ(t.root->linkBuild(0), 0u);
    }
    // Subscriber 1 does the writing in most tests; subscriber 2 is the one that looks at values
    // and marks.
    void finish()
    {
        ASSERT_EQ(t.root->finishBuild(0), 0u);
        ASSERT_EQ(t.root->subscribe(0, 1, 1), 0u);
        ASSERT_EQ(t.root->subscribe(0, 2, 1), 0u);
    }
    // Reads channel 0 of an InCh parameter as subscriber 2, with the clear switch at 0, so looking
    // at a value leaves its changed mark alone.
    KVariant read(u32 prm, u32 element)
    {
        const u32 addr[2] = {inCh, prm};
        const u32 ch[2] = {element, 0};
        KVariant v;
        EXPECT_EQ(t.root->getPrmFast(&v, nullptr, addr, ch, 2, 0, 2), 0u);
        return v;
    }

    // Plugins outlive the root, which detaches them when it goes.
    MirrorPlugin& make(std::vector<PLUGIN_ADDR_INFO> table, u32 answer = 1)
    {
        // Held by pointer because tests keep references to several plugins, and the root keeps
        // their addresses; growing the vector must not move the objects.
        plugins.emplace_back(new MirrorPlugin(std::move(table), answer));
        return *plugins.back();
    }

    // Must stay declared before t: members are destroyed in reverse order, so the root goes first
    // while the plugins still exist.
    std::vector<std::unique_ptr<MirrorPlugin>> plugins;
    TestRoot t{"Backup"};
    u32 inCh = 0, gain = 0, shadow = 0, out = 0;
};

TEST_F(Plugins, AttachResolvesTheTable)
{
    MirrorPlugin& plugin = make({entry("Gain"), entry("Shadow")});
    const u32 addr[1] = {inCh};
    EXPECT_EQ(t.root->appendPluginFast(&plugin, addr, 1), 0u);
    ASSERT_NE(plugin.getCollWrapper(), nullptr);
    ILinkPlugin* found = nullptr;
    ASSERT_EQ(t.root->getPluginFast(&found, addr, 1), 0u);
    EXPECT_EQ(found, &plugin);
    char name[64];
    MMS_PLUGIN_STRUCT context{};
    // One level with index 0 places the window at element 0 of InCh. An empty relative address
    // then names the collection itself, hence "InCh" below.
    context.depth = 1;
    ASSERT_EQ(plugin.getCollWrapper()->cnvFastToStrAddr(name, sizeof(name), nullptr, 0, &context), 0u);
    EXPECT_STREQ(name, "InCh");
    KVariant max;
    // One level is enough, since the wrapper counts from inside the collection. Gain was declared
    // without a range, so there is no maximum to report.
    const u32 gainAddr[1] = {gain};
    EXPECT_EQ(plugin.getCollWrapper()->getPrmMax(&max, gainAddr, 1, &context), MMS_ERR_NO_VALUE);
}

TEST_F(Plugins, AttachmentRules)
{
    MirrorPlugin& plugin = make({entry("Gain"), entry("Shadow")});
    const u32 inChAddr[1] = {inCh};
    const u32 outAddr[1] = {out};
    const u32 prmAddr[2] = {inCh, gain};
    // The address of a parameter is refused: plugins attach to collections only.
    EXPECT_EQ(t.root->appendPluginFast(&plugin, prmAddr, 2), MMS_ERR_NO_NODE);
    EXPECT_EQ(t.root->appendPluginFast(nullptr, inChAddr, 1), MMS_ERR_ARGUMENT);
    ASSERT_EQ(t.root->appendPluginFast(&plugin, inChAddr, 1), 0u);
    // The same plugin elsewhere: it reports being attached, the collection answers MMS_ERR_ARGUMENT.
    EXPECT_EQ(t.root->appendPluginFast(&plugin, outAddr, 1), MMS_ERR_ARGUMENT);
    // A collection without a plugin is not an error for getPluginFast(): it succeeds and yields
    // null.
    ILinkPlugin* found = nullptr;
    ASSERT_EQ(t.root->getPluginFast(&found, outAddr, 1), 0u);
    EXPECT_EQ(found, nullptr);
    MirrorPlugin& second = make({entry("Gain"), entry("Shadow")});
    // A collection holds one plugin at a time, and the refused one must be left unattached.
    EXPECT_EQ(t.root->appendPluginFast(&second, inChAddr, 1), MMS_ERR_EXISTS);
    EXPECT_EQ(second.getCollWrapper(), nullptr);
    EXPECT_EQ(t.root->removePlugin("InCh", 4), 0u);
    EXPECT_EQ(plugin.getCollWrapper(), nullptr);
    // Removing from a collection that has no plugin succeeds too.
    EXPECT_EQ(t.root->removePlugin("InCh", 4), 0u);
    finish();
    // The plugin is free again and InCh is empty, so the finished build is the one reason left for
    // the refusal.
    EXPECT_EQ(t.root->appendPluginFast(&plugin, inChAddr, 1), MMS_ERR_STATE);
}

TEST_F(Plugins, TablesThatResolvePartlyOrNotAtAll)
{
    MirrorPlugin& half = make({entry("Gain"), entry("Nothing")});
    const u32 inChAddr[1] = {inCh};
    // One entry that resolves is enough to attach, even though "Nothing" has no match in InCh.
    EXPECT_EQ(t.root->appendPluginFast(&half, inChAddr, 1), 0u);
    EXPECT_EQ(t.root->removePluginFast(inChAddr, 1), 0u);
    MirrorPlugin& none = make({entry("Nothing"), entry("Either")});
    const u32 outAddr[1] = {out};
    // With no entry resolved the attachment fails, and both sides must look as if it had never
    // been tried.
    EXPECT_EQ(t.root->appendPluginFast(&none, outAddr, 1), MMS_ERR_EXISTS);
    EXPECT_EQ(none.getCollWrapper(), nullptr);
    ILinkPlugin* found = nullptr;
    ASSERT_EQ(t.root->getPluginFast(&found, outAddr, 1), 0u);
    EXPECT_EQ(found, nullptr);
}

TEST_F(Plugins, WritePassRunsThePlugin)
{
    MirrorPlugin& plugin = make({entry("Gain"), entry("Shadow")});
    const u32 inChAddr[1] = {inCh};
    ASSERT_EQ(t.root->appendPluginFast(&plugin, inChAddr, 1), 0u);
    finish();
    const u32 addr[2] = {inCh, gain};
    const u32 ch[2] = {2, 0};
    const u32 result = t.root->setPrmFast(i32(7), addr, ch, 2, 1, 0, 0, 1, nullptr);
    // The write changed a value, the plugin took it over, and the plugin's own writes changed
    // something too, so all three bits are set.
    EXPECT_EQ(result, MMS_CHANGED | MMS_PLUGIN_DONE | MMS_PLUGIN_CHANGED);
    ASSERT_EQ(plugin.calls.size(), 1u);
    EXPECT_EQ(plugin.calls[0].element, 2u);
    EXPECT_EQ(plugin.calls[0].depth, 1u);
    EXPECT_EQ(plugin.calls[0].previous, 0);
    EXPECT_EQ(plugin.calls[0].value, 7);
    EXPECT_EQ(read(gain, 2).toInt32(), 7);
    EXPECT_EQ(read(shadow, 2).toInt32(), 14);
    u8 changed = 0;
    // Shadow was written by the plugin, not by the caller, yet subscriber 2 must find it marked
    // like a direct write.
    const u32 shadowAddr[2] = {inCh, shadow};
    ASSERT_EQ(t.root->isChangedFast(&changed, shadowAddr, ch, 2, 0, 2), 0u);
    EXPECT_EQ(changed, 1);
    // A write that changes nothing does not run the plugin.
    EXPECT_EQ(t.root->setPrmFast(i32(7), addr, ch, 2, 1, 0, 0, 1, nullptr), 0u);
    EXPECT_EQ(plugin.calls.size(), 1u);
    // Writes outside the plugin's collection never reach it.
    const u32 level[2] = {out, 0};
    const u32 outCh[2] = {1, 0};
    EXPECT_EQ(t.root->setPrmFast(u32v(3), level, outCh, 2, 1, 0, 0, 1, nullptr), MMS_CHANGED);
    EXPECT_EQ(plugin.calls.size(), 1u);
}

TEST_F(Plugins, RangeWritesRunThePluginPerChangedElement)
{
    MirrorPlugin& plugin = make({entry("Gain"), entry("Shadow")});
    const u32 inChAddr[1] = {inCh};
    ASSERT_EQ(t.root->appendPluginFast(&plugin, inChAddr, 1), 0u);
    finish();
    const u32 one[2] = {inCh, gain};
    const u32 ch1[2] = {1, 0};
    ASSERT_EQ(t.root->setPrmFast(i32(3), one, ch1, 2, 1, 0, 0, 1, nullptr) & MMS_CHANGED, MMS_CHANGED);
    // Drops the call made by the single write, so that the counts below belong to the range write
    // alone.
    plugin.calls.clear();
    KVariantArray value(KVARIANT_TYPE_INT32, 4, 1);
    EXPECT_EQ(KVARIANT_SUCCESS, value.setValue(0, i32(3)));
    const u32 from[2] = {0, 0};
    const u32 to[2] = {3, 0};
    // One value is spread over elements 0 to 3. The plugin runs for 0, 2 and 3 in that order,
    // which is why the third call is for element 3.
    const u32 result = t.root->setPrmArrayFast(value, one, from, to, 2, 1, 1, 0, 0, 1, nullptr);
    EXPECT_EQ(result & (MMS_CHANGED | MMS_PLUGIN_DONE), MMS_CHANGED | MMS_PLUGIN_DONE);
    // Element 1 already held 3: only the three changed elements pass through the plugin.
    ASSERT_EQ(plugin.calls.size(), 3u);
    EXPECT_EQ(plugin.calls[0].element, 0u);
    EXPECT_EQ(plugin.calls[0].previous, 0);
    EXPECT_EQ(plugin.calls[2].element, 3u);
    for (u32 element = 0; element < 4; ++element) {
        EXPECT_EQ(read(shadow, element).toInt32(), 6) << element; // element 1 from the single write
    }
}

TEST_F(Plugins, PluginAnswersDecide)
{
    MirrorPlugin& passOn = make({entry("Gain"), entry("Shadow")}, 0);
    const u32 inChAddr[1] = {inCh};
    ASSERT_EQ(t.root->appendPluginFast(&passOn, inChAddr, 1), 0u);
    finish();
    const u32 addr[2] = {inCh, gain};
    const u32 ch[2] = {1, 0};
    // The plugin was called but declined, so the result carries no plugin bits and Shadow keeps
    // its 0.
    EXPECT_EQ(t.root->setPrmFast(i32(5), addr, ch, 2, 1, 0, 0, 1, nullptr), MMS_CHANGED);
    EXPECT_EQ(passOn.calls.size(), 1u);
    EXPECT_EQ(read(shadow, 1).toInt32(), 0);
}

// An image of another definition, InCh[4] with Gain (and, when asked, a collection Out behind it),
// whose Gain of element 3 is -4.
std::vector<u8> imageWithGain3(bool withOut)
{
    TestRoot source("Backup");
    u32 c = 0, g = 0, out = 0;
    source.addCollection({}, "InCh", 4, &c);
    source.addPrm({c}, PrmSpec("Gain", MMS_TYPE_INT16), &g);
    if (withOut) {
        source.addCollection({}, "Out", 1, &out);
        source.addPrm({out}, PrmSpec("Level", MMS_TYPE_UINT8));
    }
    // ASSERT macros cannot be used in a function that returns a value, so failure is signalled by
    // an empty image, which the callers check.
    if (source.root->finishBuild(0) != 0) {
        return {};
    }
    const u32 addr[2] = {c, g};
    const u32 ch[2] = {3, 0};
    // The other three elements stay at 0, the same as in the importing root, so an import changes
    // element 3 alone.
    EXPECT_FALSE(klib_failed(source.root->setPrmFast(i32(-4), addr, ch, 2, 0, 0, 0, 0, nullptr)));
    std::vector<u8> image(512);
    u32 written = 0;
    if (klib_failed(
            source.root->exportDataFast(image.data(), &written, nullptr, 512, nullptr, nullptr, 0, 1, 0, 0, 0, 0))) {
        return {};
    }
    image.resize(written);
    return image;
}

TEST_F(Plugins, ImportPassRunsOverChangedElements)
{
    MirrorPlugin& plugin = make({entry("Gain"), entry("Shadow")});
    const u32 inChAddr[1] = {inCh};
    ASSERT_EQ(t.root->appendPluginFast(&plugin, inChAddr, 1), 0u);
    finish();
    const std::vector<u8> image = imageWithGain3(false);
    ASSERT_FALSE(image.empty());
    const u32 written = static_cast<u32>(image.size());
    const u32 ch[2] = {3, 0};
    // The import takes a writable buffer, so each run gets its own copy and the image stays as
    // exported.
    std::vector<u8> copy = image;
    // Without the option the plugin stays out of it.
    EXPECT_EQ(t.root->importDataFast(copy.data(), written, nullptr, 0, nullptr, nullptr, 0, 1, 0, 0, 1, nullptr),
              MMS_CHANGED);
    EXPECT_TRUE(plugin.calls.empty());
    EXPECT_EQ(read(shadow, 3).toInt32(), 0);
    const u32 zero[2] = {inCh, gain};
    // Puts Gain back to 0; otherwise the second import would change nothing and the plugin pass
    // would have no elements to visit. Calls caused by this write are cleared next.
    ASSERT_EQ(t.root->setPrmFast(i32(0), zero, ch, 2, 0, 0, 0, 0, nullptr) & MMS_CHANGED, MMS_CHANGED);
    plugin.calls.clear();
    copy = image;
    const u32 result = t.root->importDataFast(copy.data(), written, nullptr, 0, nullptr, nullptr, 0, 1, 0,
                                              Root::IMPORT_RUN_PLUGINS, 1, nullptr);
    EXPECT_EQ(result & (MMS_CHANGED | MMS_PLUGIN_DONE), MMS_CHANGED | MMS_PLUGIN_DONE);
    ASSERT_EQ(plugin.calls.size(), 1u);
    EXPECT_EQ(plugin.calls[0].element, 3u);
    // The imported -4, doubled by the plugin.
    EXPECT_EQ(read(shadow, 3).toInt32(), -8);
}

// An import that stops at a damaged tag keeps what it took before, and the plugins see that too.
TEST_F(Plugins, ImportStoppedByDamageStillRunsThePassOverWhatItTook)
{
    MirrorPlugin& plugin = make({entry("Gain"), entry("Shadow")});
    const u32 inChAddr[1] = {inCh};
    ASSERT_EQ(t.root->appendPluginFast(&plugin, inChAddr, 1), 0u);
    finish();
    // Tags: 0 COL Backup, 48 COL InCh, 96 PR Gain, 128 COL Out, 176 PR Level.
    std::vector<u8> image = imageWithGain3(true);
    // The tags begin 88 bytes into the image, so this makes sure that even the last one, at 176,
    // starts inside it.
    ASSERT_GT(image.size(), 88u + 176u);
    const u32 written = static_cast<u32>(image.size());
    ASSERT_EQ(std::memcmp(image.data() + 88 + 128, "COL", 3), 0);
    // Spoils the byte right after the letters of the Out tag, at 88 + 128 + 3 = 219. InCh and Gain
    // come before it and have been taken by then.
    image[88 + 128 + 3] = 47;
    EXPECT_EQ(t.root->importDataFast(image.data(), written, nullptr, 0, nullptr, nullptr, 0, 1, 0,
                                     Root::IMPORT_RUN_PLUGINS, 1, nullptr),
              MMS_ERR_ARGUMENT);
    // The import returned only the error, without MMS_CHANGED, so a failed import must not be read
    // as one that left the values alone.
    ASSERT_EQ(plugin.calls.size(), 1u);
    EXPECT_EQ(plugin.calls[0].element, 3u);
    EXPECT_EQ(read(shadow, 3).toInt32(), -8);
}

} // namespace
