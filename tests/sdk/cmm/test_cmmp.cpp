// The conmon manager's records in message bodies: every record reads back as written, lists and
// texts are cut to their records, short records read as NODATA, and damaged bodies are refused.
#include "CmmSamples.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using cmmsamples::emptyMessage;
using cmmsamples::interface;

// Builds the state that several tests below write, cut or damage. A pending config goes in for
// Changing alone: the writer leaves it out while Ready, so a filled one would not read back and
// the whole-record comparison would fail.
cmm_state sampleState(uint16_t status)
{
    // The zeroed start matters because StateReadsBackAsWritten compares with memcmp, which also
    // sees unused slots and the bytes after a text's end.
    cmm_state state{};
    state.system_status = status;
    std::strcpy(state.orvik_device_name, "stagebox-1");
    state.current_config.count = 2;
    state.current_config.interfaces[0] = interface(L"eth0", 1);
    state.current_config.interfaces[1] = interface(L"eth1", 2);
    if (status == CMM_SYSTEM_STATUS_CHANGING) {
        state.pending_config.count = 1;
        state.pending_config.interfaces[0] = interface(L"eth2", 3);
    }
    state.num_processes = 2;
    state.processes[0] = cmmsamples::process("conmon_cmm", 100, 0);
    state.processes[1] = cmmsamples::process("halvard", 4242, 1);
    return state;
}

TEST(Cmmp, StateReadsBackAsWritten)
{
    for (uint16_t status : {CMM_SYSTEM_STATUS_READY, CMM_SYSTEM_STATUS_CHANGING}) {
        const cmm_state state = sampleState(status);
        ngcp2_message message = emptyMessage();
        ASSERT_EQ(cmmp_write_state(&message, &state, 0x1001), 0);
        cmm_state back;
        // The 0x5A fill exposes bytes the reader leaves untouched. To match the zeroed original,
        // cmmp_read_state has to set the full record, including process slots past num_processes
        // and the tail of the device name.
        std::memset(&back, 0x5A, sizeof back);
        ASSERT_EQ(cmmp_read_state(&message, &back), 0);
        EXPECT_EQ(std::memcmp(&back, &state, sizeof state), 0) << "status " << status;
    }
}

TEST(Cmmp, ReadyStateCarriesNoPendingConfig)
{
    cmm_state state = sampleState(CMM_SYSTEM_STATUS_READY);
    state.pending_config.count = 1; // not meaningful while Ready: never written
    state.pending_config.interfaces[0] = interface(L"eth9", 9);
    ngcp2_message message = emptyMessage();
    ASSERT_EQ(cmmp_write_state(&message, &state, 0x1001), 0);
    // A state record is five 16-bit slots: status, then the offsets of the device name, current
    // config, pending config and process list. LongNamesAreCutToTheirRecords builds the same
    // layout by hand.
    uint16_t slots[5] = {};
    uint16_t n = 5;
    ASSERT_EQ(ngcp2_heap_read_array16(&message, 0, &n, slots), 0);
    // Offset 0 can stand for no pending config because the state record itself sits there, so a
    // config could not start at 0.
    EXPECT_EQ(slots[3], 0);
    cmm_state back;
    ASSERT_EQ(cmmp_read_state(&message, &back), 0);
    EXPECT_EQ(back.pending_config.count, 0);
    EXPECT_EQ(cmm_state_get_pending_config(&back), nullptr);
}

TEST(Cmmp, InfoOptionsProcessAndSystemConfigReadBack)
{
    ngcp2_message message = emptyMessage(1);
    // 513 is 0x0201, so the bugfix number needs both of its bytes: a codec that kept the low byte
    // alone would give back 1.
    const cmm_info info{{4, 2, 513}, 2};
    ASSERT_EQ(cmmp_write_info(&message, &info), 0);
    cmm_info infoBack;
    ASSERT_EQ(cmmp_read_info(&message, &infoBack), 0);
    EXPECT_EQ(infoBack.version.bugfix, 513);
    EXPECT_EQ(cmm_info_max_orvik_networks(&infoBack), 2);

    message = emptyMessage(0x0100);
    const cmm_options offered = cmmsamples::options(5);
    ASSERT_EQ(cmmp_write_options(&message, &offered), 0);
    cmm_options optionsBack;
    ASSERT_EQ(cmmp_read_options(&message, &optionsBack), 0);
    // With 5 interfaces in the list, memcmp also covers the unused slots behind them, so the
    // reader has to clear those in the uninitialised optionsBack.
    EXPECT_EQ(std::memcmp(&optionsBack, &offered, sizeof offered), 0);

    message = emptyMessage(1);
    const cmm_process own = cmmsamples::process("reflasher", 777, 1);
    // Passing null for the offset is fine here: the record is the first thing in an empty heap, so
    // the read below finds it at 0.
    ASSERT_EQ(cmmp_write_process(&message, &own, nullptr), 0);
    cmm_process processBack;
    ASSERT_EQ(cmmp_read_process(&message, 0, &processBack), 0);
    EXPECT_TRUE(cmm_process_equals(&processBack, &own));

    message = emptyMessage();
    cmm_config config{};
    // The count is 2 while the second slot stays zero: an unconfigured secondary has to survive as
    // an entry of its own.
    config.count = 2;
    config.interfaces[0] = interface(L"eth1", 2);
    const cmm_system_config system{CMM_SYSTEM_CONFIG_VALID_CONFIG | CMM_SYSTEM_CONFIG_VALID_LOCK, &config, 1};
    ASSERT_EQ(cmmp_write_system_config(&message, &system, nullptr), 0);
    cmm_config configBack;
    // The caller lends the storage for the config. The reader fills configBack through this
    // pointer, so configBack has to outlive systemBack's use.
    cmm_system_config systemBack{0, &configBack, 0};
    ASSERT_EQ(cmmp_read_system_config(&message, 0, &systemBack), 0);
    // 3 is the config bit and the lock bit together.
    EXPECT_EQ(systemBack.valid, 3);
    EXPECT_EQ(systemBack.lock, 1u);
    EXPECT_TRUE(cmm_config_equals(&configBack, &config));
}

TEST(Cmmp, ConfigOfVersion1000CarriesOnlyThePrimary)
{
    cmm_config config{};
    config.count = 2;
    config.interfaces[0] = interface(L"eth0", 1);
    config.interfaces[1] = interface(L"eth1", 2);
    for (uint16_t version : {0x1000, 0x1001}) {
        ngcp2_message message = emptyMessage();
        // 0xFFFF is a value the writer would not give for a first record, so the 0 checked below
        // proves that the offset was stored.
        uint16_t offset = 0xFFFF;
        ASSERT_EQ(cmmp_write_config(&message, &config, &offset, version), 0);
        EXPECT_EQ(offset, 0);
        // The config record holds the offset of its interface list. Reading that list with a null
        // destination gives just its entry count.
        uint16_t list = 0;
        uint16_t one = 1;
        ASSERT_EQ(ngcp2_heap_read_array16(&message, 0, &one, &list), 0);
        uint16_t entries = 0;
        ASSERT_EQ(ngcp2_heap_read_array16(&message, list, &entries, nullptr), 0);
        // The same two-interface config gives 1 entry at 0x1000 and 2 at 0x1001, so the secondary
        // is lost without an error when writing for the older version.
        EXPECT_EQ(entries, version == 0x1000 ? 1 : 2);
    }
}

TEST(Cmmp, SystemConfigWithoutConfigBitOrWithOffsetZero)
{
    ngcp2_message message = emptyMessage();
    // The slots are the valid bits, the config offset and the lock. The lock slot holds 7 without
    // its bit, so a reader that copied it anyway would replace the 5 set below.
    const uint16_t slots[3] = {CMM_SYSTEM_CONFIG_VALID_CONFIG, 0, 7};
    ASSERT_EQ(ngcp2_heap_write_array16(&message, 3, slots, nullptr), 0);
    cmm_config config{};
    config.count = 1;
    cmm_system_config system{0, &config, 5};
    ASSERT_EQ(cmmp_read_system_config(&message, 0, &system), 0);
    EXPECT_EQ(system.config, nullptr) << "a config bit with offset 0 detaches the config";
    EXPECT_EQ(config.count, 0) << "the attached config was cleared first";
    EXPECT_EQ(system.lock, 5u) << "no lock bit: the lock is left alone";
    // The message still carries the config bit, but there is no storage to read a config into, so
    // the call is refused.
    cmm_system_config detached{0, nullptr, 0};
    EXPECT_EQ(cmmp_read_system_config(&message, 0, &detached), ZUP_ERR_INVALIDPARAMETER);
}

TEST(Cmmp, ShortRecordsReadAsNodataAndShortProcessesKeepZeros)
{
    ngcp2_message message = emptyMessage();
    // Four slots are one fewer than a state record has.
    const uint16_t four[4] = {1, 0, 0, 0};
    ASSERT_EQ(ngcp2_heap_write_array16(&message, 4, four, nullptr), 0);
    cmm_state state;
    EXPECT_EQ(cmmp_read_state(&message, &state), ZUP_ERR_NODATA);

    message = emptyMessage();
    // The record is allocated first so that it lands at offset 0, where the read looks. Its
    // contents follow, and their offsets are patched in afterwards. The process id is also reached
    // through an offset, as it is a 32-bit value and the slots have 16 bits.
    ngcp2_heap_array record{};
    ASSERT_EQ(ngcp2_heap_alloc_array16(&message, 2, &record), 0);
    uint16_t at = 0;
    ASSERT_EQ(ngcp2_heap_write_str(&message, "short", &at), 0);
    ngcp2_heap_array_put16(&record, 0, at);
    ASSERT_EQ(ngcp2_heap_write_uint32(&message, 99, &at), 0);
    ngcp2_heap_array_put16(&record, 1, at);
    cmm_process process;
    ASSERT_EQ(cmmp_read_process(&message, 0, &process), 0);
    EXPECT_STREQ(process.name, "short");
    EXPECT_EQ(process.id, 99u);
    // The record has two slots and process starts uninitialised, so this 0 has to come from the
    // reader.
    EXPECT_EQ(process.locking_configuration, 0u);

    message = emptyMessage();
    ASSERT_EQ(ngcp2_heap_write_array16(&message, 3, four, nullptr), 0);
    cmm_info info;
    EXPECT_EQ(cmmp_read_info(&message, &info), ZUP_ERR_NODATA);
    message = emptyMessage();
    // An array of no entries is well formed in the heap; the options reader refuses it because the
    // slot with the list's offset is absent.
    ASSERT_EQ(ngcp2_heap_write_array16(&message, 0, nullptr, nullptr), 0);
    cmm_options options;
    EXPECT_EQ(cmmp_read_options(&message, &options), ZUP_ERR_NODATA);
}

TEST(Cmmp, LongNamesAreCutToTheirRecords)
{
    ngcp2_message message = emptyMessage();
    std::wstring longName(70, L'n');
    cmm_interface wide{};
    // The writer sends at most 63 characters of its own record; another writer may send more.
    ngcp2_heap_array record{};
    ASSERT_EQ(ngcp2_heap_alloc_array16(&message, 2, &record), 0);
    uint16_t at = 0;
    ASSERT_EQ(ngcp2_heap_write_wcs32(&message, longName.c_str(), &at), 0);
    ngcp2_heap_array_put16(&record, 0, at);
    ASSERT_EQ(ngcp2_heap_write_fixed_raw(&message, 6, "\1\2\3\4\5\6", &at), 0);
    ngcp2_heap_array_put16(&record, 1, at);
    ASSERT_EQ(cmmp_read_interface(&message, 0, &wide), 0);
    // Of the 70 characters 63 remain, which leaves room for the terminator. The cut is not an
    // error: the read returned 0.
    EXPECT_EQ(std::wstring(wide.name), longName.substr(0, 63));

    cmm_state state = sampleState(CMM_SYSTEM_STATUS_READY);
    message = emptyMessage();
    ngcp2_heap_array slots{};
    ASSERT_EQ(ngcp2_heap_alloc_array16(&message, 5, &slots), 0);
    ngcp2_heap_array_put16(&slots, 0, 1);
    ASSERT_EQ(ngcp2_heap_write_str(&message, std::string(40, 'd').c_str(), &at), 0);
    ngcp2_heap_array_put16(&slots, 1, at);
    // This has to come before the read below, which overwrites state, the source of the config
    // written here.
    ASSERT_EQ(cmmp_write_config(&message, &state.current_config, &at, 0x1001), 0);
    ngcp2_heap_array_put16(&slots, 2, at);
    ASSERT_EQ(cmmp_write_processes(&message, 0, nullptr, &at), 0);
    ngcp2_heap_array_put16(&slots, 4, at);
    ASSERT_EQ(cmmp_read_state(&message, &state), 0);
    // The device name of 40 characters is cut to 31 in the same way.
    EXPECT_EQ(std::string(state.orvik_device_name), std::string(31, 'd'));
}

TEST(Cmmp, OptionsOfTwentyInterfacesKeepTheFirstSixteen)
{
    cmm_interface twenty[20];
    for (int i = 0; i < 20; ++i)
        twenty[i] = interface(L"if", static_cast<uint8_t>(i));
    ngcp2_message message = emptyMessage(0x0100);
    ngcp2_heap_array record{};
    ASSERT_EQ(ngcp2_heap_alloc_array16(&message, 1, &record), 0);
    uint16_t at = 0;
    ASSERT_EQ(cmmp_write_interfaces(&message, 20, twenty, &at), 0);
    ngcp2_heap_array_put16(&record, 0, at);
    cmm_options options;
    ASSERT_EQ(cmmp_read_options(&message, &options), 0);
    EXPECT_EQ(options.count, 16);
    // The loop index is the last MAC octet, so 15 in slot 15 shows that the first sixteen were
    // kept; keeping the last sixteen would give 19 here.
    EXPECT_EQ(options.interfaces[15].mac_address[5], 15);
}

TEST(Cmmp, WritingPastTheBodyGivesMsgsize)
{
    cmm_state state = sampleState(CMM_SYSTEM_STATUS_CHANGING);
    state.num_processes = 16;
    // Sixteen names of 63 characters come to 1008 characters, before the two long interface names
    // and the offsets are added.
    for (auto& process : state.processes)
        process = cmmsamples::process(std::string(63, 'p').c_str(), 1, 0);
    const std::wstring longName(63, L'i');
    state.current_config.interfaces[0] = interface(longName.c_str(), 1);
    state.current_config.interfaces[1] = interface(longName.c_str(), 2);
    ngcp2_message message = emptyMessage();
    EXPECT_EQ(cmmp_write_state(&message, &state, 0x1001), ZUP_ERR_MSGSIZE);
}

// Damaged records: the read stops with the heap's status and the record keeps nothing past it.
TEST(Cmmp, DamagedRecordIsRefused)
{
    const cmm_state state = sampleState(CMM_SYSTEM_STATUS_READY);
    ngcp2_message written = emptyMessage();
    ASSERT_EQ(cmmp_write_state(&written, &state, 0x1001), 0);
    const uint16_t size = ngcp2_message_get_body_size(&written);
    // The cut runs in steps of 2 from the first slot pair up to just short of the full body. The
    // test asks for some error and not a particular one, since that may depend on where the cut
    // falls.
    for (uint16_t cut = 2; cut < size; cut += 2) {
        ngcp2_message message = written;
        // The size in the head also counts the 20 bytes in front of the body, so a body of 2 bytes
        // is stated as 22. The message is copied afresh in each pass, as the cut changes its head.
        ngcp2_head_set_size(ngcp2_message_get_head(&message), static_cast<uint16_t>(20 + cut));
        cmm_state back;
        EXPECT_NE(cmmp_read_state(&message, &back), 0) << "body cut to " << cut;
    }
    ngcp2_message message = written;
    // The slots start at byte 2, two bytes each, so byte 2 is the status and byte 4 the offset of
    // the name. The offset 3 lies inside the body but is odd, which is what gets it refused.
    ngcp2_heap_put_uint16(&message, 2, 1); // the status slot stays, the name slot points odd
    ngcp2_heap_put_uint16(&message, 4, 3);
    cmm_state back;
    EXPECT_EQ(cmmp_read_state(&message, &back), ZUP_ERR_INVALIDPARAMETER);
}

} // namespace
