// Request slots, completion and handles of the routing device set, without a peer.
#include "DeviceSetHarness.h"

namespace {

using devicesettest::DeviceSet;

// Claims a slot directly and sends nothing, so no peer has to listen on the ports opened here. A
// failed allocation is reported by EXPECT only, so the calling test carries on with the null id.
nr_request_id claim(nr_devices* devices, nr_device* device, nr_request_callback callback = nullptr)
{
    nr_request_id id = ORVIK_NULL_REQUEST_ID;
    EXPECT_EQ(ZUP_ERR_SUCCESS, nr_devices_allocate_request(devices, device, callback, &id));
    return id;
}

TEST_F(DeviceSet, SlotsAreClaimedInRotationNotTheOneJustFreed)
{
    nr_device* device = openAtPort(9);
    nr_request_id a = claim(devices_, device);
    claim(devices_, device);
    nr_request_id c = claim(devices_, device);
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_devices_cancel_request(devices_, a));
    // The search starts after the slot last claimed. With a, b and c in slots n, n+1 and n+2, d
    // lands in n+3 although slot n is free again. An id is the address of its slot, so
    // neighbouring slots differ by one nr_request.
    nr_request_id d = claim(devices_, device);
    EXPECT_NE(a, d);
    EXPECT_EQ(static_cast<nr_request*>(c) + 1, static_cast<nr_request*>(d));
}

TEST_F(DeviceSet, CompletionFreesTheSlotFirstAndTheSlotResultWins)
{
    nr_device* device = openAtPort(9);
    // With a single slot, the allocation inside the hook can succeed only if the slot was freed
    // before the callback ran.
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_devices_set_request_limit(devices_, 1));
    nr_request_id id = claim(devices_, device, onComplete);
    // A result stored on the slot beats the one given to the completion: 0x101 is stored, 0 is
    // passed below, and the callback sees 0x101.
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_devices_set_request_result(devices_, id, 0x101));
    nr_request_id reclaimed = ORVIK_NULL_REQUEST_ID;
    onCompleteHook_ = [&](nr_device* d, nr_request_id) {
        EXPECT_EQ(0, nr_devices_is_request_active(devices_, id));
        // A callback that allocates may receive the very slot it was called for.
        EXPECT_EQ(ZUP_ERR_SUCCESS, nr_devices_allocate_request(devices_, d, nullptr, &reclaimed));
    };
    // The callback runs inside this call, so completions_ can be checked right after it without
    // running a pass.
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_devices_complete_request(devices_, id, 0));
    ASSERT_EQ(1u, completions_.size());
    EXPECT_EQ(0x101u, completions_[0].result);
    EXPECT_EQ(id, reclaimed);
    // The hook captures locals of this test by reference and allocates a slot, so it is removed
    // before the slot is used again.
    onCompleteHook_ = nullptr;
    // reclaimed and id name the same slot, so cancelling one makes the other name a free slot too.
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_devices_cancel_request(devices_, reclaimed));
    // Completing a freed slot does nothing.
    EXPECT_EQ(ZUP_ERR_SUCCESS, nr_devices_complete_request(devices_, id, 0));
    EXPECT_EQ(1u, completions_.size());
}

TEST_F(DeviceSet, RequestLimitAndUnknownIds)
{
    nr_device* device = openAtPort(9);
    EXPECT_EQ(ZUP_ERR_INVALIDPARAMETER, nr_devices_set_request_limit(devices_, 0));
    nr_request_id id = claim(devices_, device);
    // The limit can change only while no slot is claimed. The same call succeeds below once the
    // request is cancelled.
    EXPECT_EQ(ZUP_ERR_INVALIDSTATE, nr_devices_set_request_limit(devices_, 2));
    int notASlot = 0;
    // An id must be the exact start of a slot: a foreign address, an address one byte into a real
    // slot and the null id are all refused.
    EXPECT_EQ(ZUP_ERR_INVALIDPARAMETER, nr_devices_set_request_code(devices_, &notASlot, 1));
    EXPECT_EQ(ZUP_ERR_INVALIDPARAMETER, nr_devices_cancel_request(devices_, static_cast<uint8_t*>(id) + 1));
    EXPECT_EQ(ZUP_ERR_INVALIDPARAMETER, nr_devices_complete_request(devices_, ORVIK_NULL_REQUEST_ID, 0));
    EXPECT_EQ(ZUP_ERR_SUCCESS, nr_devices_set_request_code(devices_, id, 7));
    EXPECT_EQ(7u, nr_devices_get_request_code(devices_, id));
    EXPECT_EQ(ZUP_ERR_SUCCESS, nr_devices_cancel_request(devices_, id));
    EXPECT_EQ(ZUP_ERR_SUCCESS, nr_devices_set_request_limit(devices_, 2));
    claim(devices_, device);
    claim(devices_, device);
    nr_request_id third = ORVIK_NULL_REQUEST_ID;
    EXPECT_EQ(ZUP_ERR_NOBUFS, nr_devices_allocate_request(devices_, device, nullptr, &third));
}

TEST_F(DeviceSet, ClosingADeviceFreesItsRequestsWithoutCallbacks)
{
    nr_device* device = openAtPort(9);
    nr_device* other = openAtPort(10);
    claim(devices_, device, onComplete);
    claim(devices_, other, onComplete);
    nr_device_close(device);
    // The closed device was opened first, so it is the first entry. Removing it keeps the fixture
    // from holding a pointer to a closed device.
    opened_.erase(opened_.begin());
    // The one request left belongs to the other device, so closing frees slots by owner.
    EXPECT_EQ(1u, nr_devices_num_requests_pending(devices_));
    EXPECT_TRUE(completions_.empty());
}

TEST_F(DeviceSet, SendWithoutAnyAddressIsInvalidState)
{
    // Opening a device without an address works; only sending fails. The failed ping must leave no
    // slot claimed, or repeated failures would use up the slots.
    nr_device* device = openDevice({nullptr});
    zup_error_t error = ZUP_ERR_SUCCESS;
    EXPECT_EQ(ORVIK_NULL_REQUEST_ID, ping(device, &error));
    EXPECT_EQ(ZUP_ERR_INVALIDSTATE, error);
    EXPECT_EQ(0u, nr_devices_num_requests_pending(devices_));
}

TEST(NrDevicesLifetime, DeleteRefusedWhileADeviceIsOpen)
{
    // The set is made without the fixture because the test deletes it itself.
    nr_devices* devices = nullptr;
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_devices_new(nullptr, &devices));
    nr_device* device = nullptr;
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_device_new_record(devices, 1, "d", &device));
    // A refused delete changes nothing: the device can still be closed, and the next delete
    // succeeds.
    EXPECT_EQ(ZUP_ERR_INVALIDSTATE, nr_devices_delete(devices));
    nr_device_close(device);
    EXPECT_EQ(ZUP_ERR_SUCCESS, nr_devices_delete(devices));
    EXPECT_EQ(ZUP_ERR_INVALIDPARAMETER, nr_devices_delete(nullptr));
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_devices_new(nullptr, &devices));
    EXPECT_EQ(ZUP_ERR_INVALIDPARAMETER, nr_devices_enable_protocol(devices, 3));
    EXPECT_EQ(ZUP_ERR_SUCCESS, nr_devices_enable_protocol(devices, NR_DEVICES_PROTOCOL_INET));
    EXPECT_EQ(ZUP_ERR_SUCCESS, nr_devices_delete(devices));
}

// The handle table stores the handle pointer at the start of the object it is given, so handle has
// to remain the first member.
struct Flow {
    nr_handle* handle = nullptr; // first word
    int payload = 0;
};

TEST(NrHandles, ObjectsShareOneCountedHandle)
{
    nr_handles* handles = nr_handles_new(2);
    ASSERT_NE(nullptr, handles);
    Flow a, b, c;
    nr_handle* ha = nr_handles_get_handle(handles, &a, NR_HANDLE_KIND_RXFLOW);
    ASSERT_NE(nullptr, ha);
    EXPECT_EQ(ha, a.handle);
    // Asking again for the same object takes no second slot but raises the count to 2, so two
    // releases are needed below.
    EXPECT_EQ(ha, nr_handles_get_handle(handles, &a, NR_HANDLE_KIND_RXFLOW));
    EXPECT_EQ(2, ha->refcount);
    nr_handle* hb = nr_handles_get_handle(handles, &b, NR_HANDLE_KIND_TXFLOW);
    ASSERT_NE(nullptr, hb);
    // a and b occupy both slots, so a third object gets null.
    EXPECT_EQ(nullptr, nr_handles_get_handle(handles, &c, NR_HANDLE_KIND_RXFLOW));
    EXPECT_EQ(ZUP_ERR_INVALIDSTATE, nr_handles_delete(handles));
    EXPECT_EQ(ZUP_ERR_INVALIDSTATE, nr_handles_set_num_handles(handles, 4));
    // A successful release nulls the caller's variable, so the address is kept here to release the
    // same handle again.
    nr_handle* keep = ha;
    EXPECT_EQ(ZUP_ERR_SUCCESS, nr_handle_release(&ha));
    EXPECT_EQ(nullptr, ha);
    ha = keep;
    EXPECT_EQ(ZUP_ERR_SUCCESS, nr_handle_release(&ha));
    EXPECT_EQ(nullptr, a.handle); // the last release clears the object's word
    ha = keep;
    // The count is already zero, so the release is refused, and the caller's variable is left as
    // it was.
    EXPECT_EQ(NR_RESULT_INVALID_HANDLE, nr_handle_release(&ha));
    EXPECT_EQ(keep, ha);
    EXPECT_EQ(ZUP_ERR_SUCCESS, nr_handle_release(&hb));
    // Even with no handle lent the table cannot shrink, here from 2 to 1; growing to 3 is allowed.
    EXPECT_EQ(ZUP_ERR_INVALIDPARAMETER, nr_handles_set_num_handles(handles, 1));
    EXPECT_EQ(ZUP_ERR_SUCCESS, nr_handles_set_num_handles(handles, 3));
    EXPECT_EQ(3u, nr_handles_get_num_handles(handles));
    EXPECT_EQ(ZUP_ERR_SUCCESS, nr_handles_delete(handles));
    EXPECT_EQ(nullptr, nr_handles_new(0));
}

// A stale word naming a slot that now serves another flow is not handed out for this one.
TEST(NrHandles, StaleWordIsNotReused)
{
    // A single slot forces b to receive the slot that a gave back.
    nr_handles* handles = nr_handles_new(1);
    Flow a, b;
    nr_handle* ha = nr_handles_get_handle(handles, &a, NR_HANDLE_KIND_RXFLOW);
    nr_handle* stale = ha;
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_handle_release(&ha));
    nr_handle* hb = nr_handles_get_handle(handles, &b, NR_HANDLE_KIND_RXFLOW);
    ASSERT_EQ(stale, hb);
    a.handle = stale; // as if the word had not been cleared
    // The slot's object is b, so a's word is not believed, and with no free slot left the answer
    // is null. Trusting the word would raise b's count and let a act on b's flow.
    EXPECT_EQ(nullptr, nr_handles_get_handle(handles, &a, NR_HANDLE_KIND_RXFLOW));
    EXPECT_EQ(1, hb->refcount);
    EXPECT_EQ(&b, hb->object);
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_handle_release(&hb));
    EXPECT_EQ(ZUP_ERR_SUCCESS, nr_handles_delete(handles));
}

} // namespace
