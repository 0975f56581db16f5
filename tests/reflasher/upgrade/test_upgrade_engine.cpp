// The upgrade engine's own rules: abort and continue requests, the operation texts, the device
// table, the per-device state machine, one notification per event-loop pass, and the two upgrade
// control bodies compared with the python3 codec's (override, no flash, the legacy name field).
#include "ConmonServicePeer.h"
#include "HexText.h"
#include "UpgradeEngineKit.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>

namespace {

using namespace upgradekit;

// A transfer that needs no transport: it enters state 2 and asks for the next state.
class InstantDevice : public device_upgrade_t {
protected:
    zup_error_t upload_and_flash_enter() override
    {
        set_status(UPGRADE_STATUS_UPDATING);
        // Only asks for the move: the next state is entered from a later event, so the device is
        // still in state 2 when this method returns.
        schedule_next_state();
        return ZUP_ERR_SUCCESS;
    }
    void upload_and_flash_cleanup() override {}
};

// A transfer that stays in progress until cleaned up.
class HangingDevice : public device_upgrade_t {
public:
    int cleanups = 0;

protected:
    zup_error_t upload_and_flash_enter() override
    {
        // Marks a transfer as running without scheduling a next state, so nothing but an abort
        // moves the device on. That lets a test inspect the state in between.
        set_working(true);
        set_status(UPGRADE_STATUS_UPDATING);
        return ZUP_ERR_SUCCESS;
    }
    void upload_and_flash_cleanup() override { ++cleanups; }
};

// Supplies the device objects that firmware_upgrade_t asks for through its virtual methods. Object
// i belongs to record devices[i], and the handler owns the objects while each of them keeps a
// pointer back to it.
template <class Device>
class LocalHandler : public firmware_upgrade_t {
public:
    std::vector<std::unique_ptr<Device>> objects;
    // Has no range check, unlike get_device(), so it may be used only after the objects have been
    // allocated.
    Device* at(uint32_t i) { return objects[i].get(); }

    // Gives each record a device object outside a run.
    void attachAll()
    {
        // Uses the same allocation hook as a run and sizes it by num_devices, so devices must be
        // added before this call; later ones would have no object.
        ASSERT_TRUE(alloc_devices(num_devices));
        for (uint32_t i = 0; i < num_devices; ++i)
            objects[i]->attach(nullptr, this, &devices[i]);
    }

protected:
    bool alloc_devices(uint32_t n) override
    {
        // Old objects are dropped first, so a repeated call starts with fresh ones and the indexes
        // still match the records.
        objects.clear();
        for (uint32_t i = 0; i < n; ++i)
            objects.push_back(std::make_unique<Device>());
        return true;
    }
    void dealloc_devices() override { objects.clear(); }
    device_upgrade_t* get_device(uint32_t i) override { return i < objects.size() ? objects[i].get() : nullptr; }
};

TEST(UpgradeRequests, AbortAndContinueAreRecordedOnce)
{
    LocalHandler<InstantDevice> handler;
    EXPECT_EQ(ZUP_ERR_SUCCESS, handler.signal_continue());
    EXPECT_EQ(ZUP_ERR_ALREADY, handler.signal_continue());
    EXPECT_EQ(ZUP_ERR_SUCCESS, handler.signal_abort());
    EXPECT_EQ(ZUP_ERR_ALREADY, handler.signal_abort());
    // Preflight clears the recorded abort, which is why the next signal_abort() succeeds again
    // instead of returning ZUP_ERR_ALREADY.
    EXPECT_EQ(ZUP_ERR_SUCCESS, handler.preflight());
    EXPECT_EQ(ZUP_ERR_SUCCESS, handler.signal_abort());
    EXPECT_EQ(ZUP_ERR_ALREADY, handler.signal_continue()) << "an abort is pending";
}

TEST(UpgradeRun, NeedsAnEventLoop)
{
    LocalHandler<InstantDevice> handler;
    EXPECT_EQ(ZUP_ERR_INVALIDPARAMETER, handler.run(nullptr));
    // Value initialisation leaves the loop pointer null, so this covers an environment that exists
    // but has no event loop, next to the null environment above.
    zup_env loopless{};
    EXPECT_EQ(ZUP_ERR_INVALIDPARAMETER, handler.run(&loopless));
}

struct OpText {
    int op;
    const char* text;
};

void PrintTo(const OpText& row, std::ostream* out)
{
    *out << "op " << row.op;
}

class UpdateOpTexts : public testing::TestWithParam<OpText> {};

TEST_P(UpdateOpTexts, NameEachOperation)
{
    EXPECT_STREQ(GetParam().text, firmware_upgrade_t::update_op_to_str(GetParam().op));
}

// The values -1 to 4 have texts of their own; 5 is the first one beyond them and must give the
// fallback text.
INSTANTIATE_TEST_SUITE_P(All, UpdateOpTexts,
                         testing::Values(OpText{-1, "Error"}, OpText{0, "None"}, OpText{1, "Preparing"},
                                         OpText{2, "Get file"}, OpText{3, "Flashing"}, OpText{4, "Done"},
                                         OpText{5, "Unknown operation"}));

TEST(UpgradeDeviceTable, Holds256DevicesWithNamesCutTo31Characters)
{
    auto handler = std::make_unique<LocalHandler<InstantDevice>>();
    const std::string longName(40, 'n');
    for (int i = 0; i < FIRMWARE_UPGRADE_MAX_DEVICES; ++i)
        ASSERT_TRUE(handler->add_device(longName.c_str(), orvik_instance_id{}, 0x300)) << i;
    // The table is full at 256. The refused device must not change the count, which is checked
    // next.
    EXPECT_FALSE(handler->add_device("one more", orvik_instance_id{}, 0x300));
    EXPECT_EQ(256u, handler->num_devices);
    EXPECT_EQ(longName.substr(0, 31), handler->devices[255].name);
    // A name of exactly the field size leaves no room for the terminator. File names of that
    // length are refused, whereas the device names above are cut from 40 to 31 characters.
    EXPECT_FALSE(handler->set_file(std::string(FIRMWARE_UPGRADE_FILE_SIZE, 'f').c_str()));
    EXPECT_EQ(0u, handler->num_files);
}

class DeviceStateMachine : public testing::Test {
protected:
    void SetUp() override
    {
        // The owner and its callbacks are set before a device can start, because start() already
        // reports a change through them.
        handler_.owner = &owner_;
        handler_.lock_cb = ownerLock;
        handler_.change_cb = ownerChange;
        ASSERT_TRUE(handler_.add_device("a", orvik_instance_id{}, 0x300));
        // Comes after add_device(), since attachAll() creates one object for each record present
        // at that moment.
        handler_.attachAll();
    }
    LocalHandler<HangingDevice> handler_;
    Owner owner_;
};

TEST_F(DeviceStateMachine, StartsOnceAndCopiesEachChangeIntoTheRecord)
{
    HangingDevice* device = handler_.at(0);
    EXPECT_EQ(ZUP_ERR_SUCCESS, device->start());
    // The first start moved the device out of its waiting state, and both ways of starting are
    // accepted only from there.
    EXPECT_EQ(ZUP_ERR_INVALIDSTATE, device->start());
    EXPECT_EQ(ZUP_ERR_INVALIDSTATE, device->start_from_reboot());
    EXPECT_EQ(UPGRADE_STATUS_UPDATING, handler_.devices[0].status.state);
    EXPECT_TRUE(device->is_active());
    // Entering the transfer calls set_working() and set_status(), yet counts as one change: only
    // the status is reported.
    EXPECT_EQ(1, owner_.changes.load());
    // With false the object keeps the new operation but the record does not get it. Repeating the
    // same value with true is no change, so the record still says none; only the different value,
    // done, is copied.
    device->set_update_op(UPGRADE_OP_FLASHING, false);
    EXPECT_EQ(UPGRADE_OP_NONE, handler_.devices[0].status.update_op) << "not reported by itself";
    device->set_update_op(UPGRADE_OP_FLASHING, true);
    EXPECT_EQ(UPGRADE_OP_NONE, handler_.devices[0].status.update_op) << "unchanged: nothing reported";
    device->set_update_op(UPGRADE_OP_DONE, true);
    EXPECT_EQ(UPGRADE_OP_DONE, handler_.devices[0].status.update_op);
}

TEST_F(DeviceStateMachine, AbortEndsTheTransferAndLeavesFinishedDevicesAlone)
{
    HangingDevice* device = handler_.at(0);
    ASSERT_EQ(ZUP_ERR_SUCCESS, device->start());
    device->abort();
    // Exactly one cleanup: abort() must end the running transfer through
    // upload_and_flash_cleanup() and not call it twice.
    EXPECT_EQ(1, device->cleanups);
    EXPECT_FALSE(device->working());
    EXPECT_EQ(UPGRADE_STATUS_ERROR, handler_.devices[0].status.state);
    EXPECT_EQ(ZUP_ERR_INTERRUPTED, device->failure_error());
    EXPECT_STREQ("User abort", device->failure_text());
    // The error state counts as done, and such a device can't be continued, as the next check
    // shows.
    EXPECT_TRUE(device->is_done());
    EXPECT_EQ(ZUP_ERR_INVALIDSTATE, device->continue_from_reboot());
}

TEST_F(DeviceStateMachine, ARebootStartGoesFromUpdateDoneToDone)
{
    HangingDevice* device = handler_.at(0);
    EXPECT_TRUE(device->is_done()) << "state 0 equals the unset final state";
    EXPECT_TRUE(device->is_waiting());
    // HangingDevice would stay in the updating state if its transfer were entered, so reaching
    // done proves that this start skips the transfer.
    ASSERT_EQ(ZUP_ERR_SUCCESS, device->start_from_reboot());
    EXPECT_EQ(UPGRADE_STATUS_DONE, handler_.devices[0].status.state);
    EXPECT_EQ(ZUP_ERR_INVALIDSTATE, device->continue_from_reboot());
}

// Expected version-3 body for 127.0.0.1:9005 and "abc.ovk" with the codec's keyword arguments.
std::string codecV3(const std::string& extra)
{
    // The text is a Python expression evaluated by the codec, and [1] takes the second item of its
    // result, the body. The extra text follows the source argument directly, so it must be empty
    // or begin with a comma.
    return testsupport::ConmonServicePeer::codecHex(
        "v.upgrade_control_v3_library('reflasher', 0, source=(2, 9005, bytes([127, 0, 0, 1]), 0, 'abc.ovk')" + extra +
        ")[1]");
}

std::string hex(const uint8_t* data, size_t size)
{
    return testsupport::hexText(std::vector<unsigned char>(data, data + size));
}

// Pairs the handler's settings with the Python keyword arguments that should produce the same
// body.
struct BodyCase {
    const char* name;
    int override_flag;
    bool manufacturer;
    bool model;
    int no_flash;
    const char* codecArguments;
};

void PrintTo(const BodyCase& c, std::ostream* os)
{
    *os << c.name;
}

class Version3Body : public testing::TestWithParam<BodyCase> {};

TEST_P(Version3Body, MatchesTheCodec)
{
    const BodyCase& c = GetParam();
    firmware_upgrade_conmon_t handler;
    // The address is passed in network byte order. No port is given, and the expected body names
    // 9005, so this also checks the default port.
    handler.set_file_server(htonl(INADDR_LOOPBACK));
    ASSERT_TRUE(handler.set_file("abc.ovk"));
    const uint8_t manufacturer[8] = {'M', 'A', 'N', 'F', 0, 0, 0, 1};
    const uint8_t model[8] = {'M', 'O', 'D', 'L', 0, 0, 0, 2};
    // A null pointer stands for an id that is not known.
    handler.set_override(c.override_flag != 0, c.manufacturer ? manufacturer : nullptr, c.model ? model : nullptr);
    handler.no_flash = c.no_flash;
    // Builds the bodies from the settings made so far, so the file, server, override and no_flash
    // must all be set before it.
    ASSERT_EQ(ZUP_ERR_SUCCESS, handler.init_upgrade_message_body());
    EXPECT_EQ(codecV3(c.codecArguments), hex(handler.v3_body(), handler.v3_body_size()));
}

// An override needs both ids: if either is missing, both are sent as eight zero bytes. Without the
// override flag known ids are not sent as one. The doubled backslashes leave the escapes for
// Python to read.
INSTANTIATE_TEST_SUITE_P(
    Cases, Version3Body,
    testing::Values(BodyCase{"Plain", 0, true, true, 0, ""},
                    BodyCase{"OverrideBoth", 1, true, true, 0, ", override=(b'MANF\\0\\0\\0\\1', b'MODL\\0\\0\\0\\2')"},
                    BodyCase{"OverrideModelOnly", 1, false, true, 0, ", override=(bytes(8), bytes(8))"},
                    BodyCase{"OverrideManufacturerOnly", 1, true, false, 0, ", override=(bytes(8), bytes(8))"},
                    BodyCase{"NoFlash", 0, true, true, 1, ", no_write=True"}),
    [](const testing::TestParamInfo<BodyCase>& p) { return p.param.name; });

TEST(LegacyBody, KeepsTheFirst63CharactersOfTheName)
{
    firmware_upgrade_conmon_t handler;
    // 0xC0A80102 is 192.168.1.2. The handler takes it in network byte order, while the codec call
    // below gets the plain number.
    handler.set_file_server(htonl(0xC0A80102), 9005);
    // The name has 74 characters, so the cut at 63 also removes the ".ovk" ending and leaves only
    // the letter x.
    const std::string name = std::string(70, 'x') + ".ovk";
    ASSERT_TRUE(handler.set_file(name.c_str()));
    // Both flags are set although the expected call has no argument for them: the legacy body must
    // come out the same with or without them.
    handler.override_flag = 1;
    handler.no_flash = 1;
    ASSERT_EQ(ZUP_ERR_SUCCESS, handler.init_upgrade_message_body());
    EXPECT_EQ(testsupport::ConmonServicePeer::codecHex("v.upgrade_control_library('reflasher', 0, 0xC0A80102, 9005, '" +
                                                       name.substr(0, 63) + "')"),
              hex(handler.legacy_body(), handler.legacy_body_size()));
}

// One handler goes through both failures in turn. Adding the file between them removes the first
// cause, so the second refusal can only come from the address, which is no longer IPv4.
TEST(UpgradeBodies, NeedOneFileAndAnIpv4Server)
{
    firmware_upgrade_conmon_t handler;
    handler.set_file_server(htonl(INADDR_LOOPBACK));
    EXPECT_EQ(ZUP_ERR_INVALIDPARAMETER, handler.init_upgrade_message_body()) << "no file";
    ASSERT_TRUE(handler.set_file("abc.ovk"));
    (void)zup_sockaddr_init_unix(&handler.file_server, "/tmp/not-an-address");
    EXPECT_EQ(ZUP_ERR_INVALIDPARAMETER, handler.init_upgrade_message_body());
}

// With the simulated service, so that the device-model client gets ready: the five devices enter
// state 2 in the pass that starts them (one notification at its end), and their next-state events
// of that end move them to 3, the state they end in (one more, in the next pass).
TEST(UpgradeNotifications, ComeOncePerEventLoopPassForAllChangesOfThatPass)
{
    testsupport::ConmonServicePeer service;
    // The service must be running before handler.run(), which needs the device-model client to
    // become ready before devices start.
    ASSERT_TRUE(service.start({}));
    Owner owner;
    LocalHandler<InstantDevice> handler;
    handler.owner = &owner;
    handler.lock_cb = ownerLock;
    handler.change_cb = ownerChange;
    handler.notify_cb = ownerNotify;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(handler.add_device(("d" + std::to_string(i)).c_str(), orvik_instance_id{}, 0x300));
        // Makes state 3 the end of the run for these devices, so they count as done there and no
        // reboot phase follows.
        handler.devices[i].final_state = UPGRADE_STATUS_UPDATE_DONE;
    }
    zup_env* env = nullptr;
    zup_event_loop* loop = nullptr;
    ASSERT_EQ(ZUP_ERR_SUCCESS, zup_event_loop_new(&loop));
    ASSERT_EQ(ZUP_ERR_SUCCESS, zup_env_setup_local_no_log(&env, loop));
    // Returns once the devices have reached their final state, so the counters below can be read
    // without waiting.
    EXPECT_EQ(ZUP_ERR_SUCCESS, handler.run(env));
    // The environment uses the loop, so it is released first and the loop deleted after it.
    zup_env_release(env);
    (void)zup_event_loop_delete(loop);
    // Five devices with two changes each, to state 2 and to state 3, make ten changes, but only
    // two passes and so two notifications.
    EXPECT_EQ(10, owner.changes.load());
    EXPECT_EQ(2, owner.notifications.load());
    EXPECT_EQ(5u, handler.done_count());
    for (const upgrade_device_info_t& r : records(&owner, &handler))
        EXPECT_EQ(UPGRADE_STATUS_UPDATE_DONE, r.status.state) << r.name;
}

} // namespace
