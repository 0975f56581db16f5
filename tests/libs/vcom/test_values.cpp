// The parts of the socket objects that need no network: addresses, the mapper and the
// collection.
#include "VComTestOwner.h"

#include "VsockTestSupport.h"
#include "vcom/VComCollection.h"
#include "vcom/VComSocketAddress.h"
#include "vcom/VComSocketMapper.h"
#include "vcom/VComUdpSocket.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace VCOM;
using namespace vcomtest;

namespace {

// Checks address parsing, the mapper's slots and the collection's bookkeeping without any traffic.
// The collection tests put FakeInstance objects in place of sockets: addInstance() starts one and
// gives it the collection as its wake-up target, wake() marks it pending and passes the signal on
// to the collection's parent, and the next runCallback() delivers to those marked. The counters in
// the fake then show what was started, stopped and delivered.
TEST(VComAddress, ParsesAndWritesText)
{
    VComSocketAddress address(NETC_AF_INET, "192.168.0.10");
    _E_NETC_AF family = NETC_AF_NONE;
    char text[16];
    ASSERT_EQ(0u, address.get(family, text, sizeof(text)));
    EXPECT_STREQ("192.168.0.10", text);
    EXPECT_EQ(NETC_AF_INET, family);
    EXPECT_EQ(VCOM_E_FAIL, address.set(NETC_AF_INET, "192.168.0"));
    EXPECT_EQ(VCOM_E_FAIL, address.set(NETC_AF_INET6, "1::2::3"));
    ASSERT_EQ(0u, address.set(NETC_AF_INET6, "fe80::1"));
    ASSERT_EQ(0u, address.get(family, text, sizeof(text)));
    EXPECT_STREQ("FE80::1", text);
    EXPECT_EQ(NETC_AF_INET6, family);
}

TEST(VComAddress, TextThatDoesNotFitLeavesTheFamilyAlone)
{
    VComSocketAddress address(NETC_AF_INET, "10.0.0.1");
    _E_NETC_AF family = NETC_AF_INET6;
    char text[8];
    EXPECT_EQ(VCOM_E_FAIL, address.get(family, text, sizeof(text)));
    EXPECT_EQ(NETC_AF_INET6, family);
    // A new address, and one built from text that does not parse, are all zero.
    netc_addr raw;
    VComSocketAddress(NETC_AF_INET, "nonsense").get(raw);
    EXPECT_EQ(0, std::memcmp(&raw, &netc_addr_any, sizeof(raw)));
    address.initialize();
    address.get(raw);
    EXPECT_EQ(0, std::memcmp(&raw, &netc_addr_any, sizeof(raw)));
}

// The task layer is needed for the objects' locks.
class VComWithTasks : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(vsocktest::ensureTaskLayer()); }
};

class VComMapper : public VComWithTasks {};

TEST_F(VComMapper, HoldsAtMost64SocketsAndFindsThemById)
{
    std::vector<std::unique_ptr<VComUdpSocket>> sockets;
    VComSocketMapper* mapper = getSocketMapper();
    for (int i = 0; i < VComSocketMapper::kSlotCount; ++i) {
        sockets.emplace_back(new VComUdpSocket());
        // The result is the slot taken, which counts up from 0 while the mapper fills.
        ASSERT_EQ(static_cast<u32>(i), mapper->addSocket(*sockets.back()));
    }
    VComUdpSocket extra;
    EXPECT_EQ(VCOM_E_FAIL, mapper->addSocket(extra));
    // Unregistered sockets report no socket id.
    EXPECT_EQ(0, mapper->SocketIdToHandle(-1));
    EXPECT_EQ(-1, mapper->SocketIdToHandle(5));
    EXPECT_EQ(VCOM_E_FAIL, mapper->deleteSocket(5));
    const netc_sock_cb_prm record = {VSOCK_EVENT_RECV_UDP, 10};
    EXPECT_EQ(VCOM_E_FAIL, mapper->runCallback(5, record)) << "an event for no socket is dropped";
    ASSERT_EQ(0u, mapper->removeSocket(*sockets[3]));
    EXPECT_EQ(VCOM_E_FAIL, mapper->removeSocket(*sockets[3]));
    // Slots 0 to 2 and 4 to 63 are still taken, so the freed slot 3 is the only place.
    EXPECT_EQ(3u, mapper->addSocket(extra)) << "the lowest empty slot";
    for (auto& socket : sockets)
        (void)mapper->removeSocket(*socket); // the fourth is not in the mapper
    EXPECT_EQ(VCOM::VCOM_OK, mapper->removeSocket(extra));
}

// A socket stand-in that counts what the collection does with it.
class FakeInstance : public IVCom {
public:
    u32 start(u32 userId, IVComWakeupFunction& wakeup) override
    {
        userId_ = userId;
        sink = &wakeup;
        ++starts;
        // The user id and the wake-up target are already stored when a failure is returned, so a
        // start set to fail still leaves sink pointing at the collection.
        return startResult;
    }
    u32 stop() override
    {
        userId_ = 0;
        sink = nullptr;
        ++stops;
        return 0;
    }
    u32 getUserId() const override { return userId_; }
    u32 numOfConnection() const override { return 0; }
    u32 capacityOfConnection() const override { return 1; }
    IVCom* getSession(s8) override { return this; }
    u32 getRemainSendBuff() const override { return 0; }
    bool isConnected() const override { return false; }
    u32 receive(u8*, u32, u32& got) override
    {
        got = 0;
        return 0;
    }
    u32 send(const u8*, u32, u32& sent) override
    {
        sent = 0;
        return 0;
    }
    u32 disconnect() override { return 0; }
    u32 runCallback(IVComCallback& callback) override
    {
        ++deliveries;
        // Runs before the callback and may wake or remove instances, this one included. If it is
        // stopped here, userId_ is 0 by the time onReceived reports it.
        if (duringDelivery)
            duringDelivery();
        callback.onReceived(userId_, 0);
        return 0;
    }
    // Needs a started instance: sink is null before start() and after stop().
    void wake() { (void)sink->wakeup(0, *this); } // refused once removed: the tests look at deliveries

    IVComWakeupFunction* sink = nullptr;
    u32 startResult = 0;
    int starts = 0;
    int stops = 0;
    int deliveries = 0;
    // Optional hook for a test to act in the middle of a delivery; when empty it is skipped.
    std::function<void()> duringDelivery;

private:
    u32 userId_ = 0;
};

class VComCollectionTest : public VComWithTasks {
protected:
    Owner owner;
};

TEST_F(VComCollectionTest, AddingStartsAndRefusesDuplicates)
{
    FakeInstance a;
    // Declared after the instance and so destroyed first. The collection's destructor stops what
    // it still holds, and the instance has to be alive for that.
    VComCollection collection;
    ASSERT_EQ(0u, collection.addInstance(7, a));
    EXPECT_EQ(1, a.starts);
    EXPECT_EQ(&collection, a.sink);
    EXPECT_EQ(7u, a.getUserId());
    // The refused duplicate leaves the first entry in place, so the size stays 1.
    EXPECT_EQ(VCOM_E_FAIL, collection.addInstance(7, a));
    EXPECT_EQ(1u, collection.size());
    EXPECT_EQ(&a, collection.getInstance(0));
    EXPECT_EQ(nullptr, collection.getInstance(1));
}

TEST_F(VComCollectionTest, AnInstanceThatDoesNotStartIsNotKept)
{
    FakeInstance a;
    a.startResult = VCOM_E_STATE;
    VComCollection collection;
    EXPECT_EQ(VCOM_E_STATE, collection.addInstance(4, a));
    EXPECT_EQ(0u, collection.size());
    EXPECT_EQ(0u, collection.getInstanceCountByUserId(4));
    // A wake-up for an instance that failed to start is refused, so no trace of it remains to be
    // delivered later.
    EXPECT_EQ(VCOM_E_FAIL, collection.wakeup(0, a)) << "no longer pending";
    a.startResult = 0;
    EXPECT_EQ(0u, collection.addInstance(4, a)) << "it may come again";
}

TEST_F(VComCollectionTest, HoldsAtMost64Instances)
{
    // One more than fits. The vector gets its full size at once because the collection refers to
    // the elements by address, and growing it would move them.
    std::vector<FakeInstance> instances(VComCollection::kCapacity + 1);
    VComCollection collection;
    for (u32 i = 0; i < VComCollection::kCapacity; ++i)
        ASSERT_EQ(0u, collection.addInstance(i, instances[i]));
    EXPECT_EQ(VCOM_E_FAIL, collection.addInstance(99, instances.back()));
    // Room is checked before the instance is started, so a refused one needs no stop.
    EXPECT_EQ(0, instances.back().starts);
    ASSERT_EQ(0u, collection.removeInstance(instances[10]));
    EXPECT_EQ(0u, collection.addInstance(99, instances.back()));
}

TEST_F(VComCollectionTest, InstancesUnderOneUserIdKeepTheirOrder)
{
    FakeInstance first, second, other;
    VComCollection collection;
    ASSERT_EQ(0u, collection.addInstance(5, first));
    ASSERT_EQ(0u, collection.addInstance(3, other));
    ASSERT_EQ(0u, collection.addInstance(5, second));
    EXPECT_EQ(2u, collection.getInstanceCountByUserId(5));
    EXPECT_EQ(&first, collection.getInstanceByUserId(5, 0));
    // The index counts only within one user id: second is entry 2 of the whole list but number 1
    // under id 5, because other has id 3.
    EXPECT_EQ(&second, collection.getInstanceByUserId(5, 1));
    EXPECT_EQ(nullptr, collection.getInstanceByUserId(5, 2));
    EXPECT_EQ(&other, collection.getInstanceByUserId(3, 0));
    ASSERT_EQ(0u, collection.removeInstance(second));
    EXPECT_EQ(1, second.stops);
    EXPECT_EQ(1u, collection.getInstanceCountByUserId(5));
    EXPECT_EQ(&first, collection.getInstanceByUserId(5, 0));
    EXPECT_EQ(nullptr, collection.getInstanceByUserId(5, 1));
    // The list keeps the order of adding.
    EXPECT_EQ(&first, collection.getInstance(0));
    EXPECT_EQ(&other, collection.getInstance(1));
}

TEST_F(VComCollectionTest, RemovingAnUnknownInstanceStopsNothing)
{
    FakeInstance stranger;
    VComCollection collection;
    EXPECT_EQ(VCOM_E_FAIL, collection.removeInstance(stranger));
    EXPECT_EQ(0, stranger.stops);
    EXPECT_EQ(VCOM_E_FAIL, collection.wakeup(0, stranger));
}

TEST_F(VComCollectionTest, DeliversOnlyWokenInstancesAndWakesTheParent)
{
    FakeInstance a, b;
    VComCollection collection;
    EXPECT_EQ(VCOM::VCOM_OK, collection.start(owner));
    ASSERT_EQ(0u, collection.addInstance(1, a));
    ASSERT_EQ(0u, collection.addInstance(2, b));
    // Adding an instance does not mark it pending, and neither adding nor this call wakes the
    // parent.
    EXPECT_EQ(0u, collection.runCallback(owner));
    EXPECT_EQ(0, a.deliveries + b.deliveries) << "nothing pending, nothing called";
    EXPECT_EQ(0, owner.wakeups());

    b.wake();
    EXPECT_EQ(1, owner.wakeups());
    EXPECT_EQ(0u, collection.runCallback(owner));
    EXPECT_EQ(0, a.deliveries);
    EXPECT_EQ(1, b.deliveries);
    EXPECT_EQ(0u, collection.runCallback(owner));
    EXPECT_EQ(1, b.deliveries) << "the flag was cleared";

    // A wake-up during a delivery is served by the next runCallback.
    b.duringDelivery = [&b] { b.wake(); };
    b.wake();
    EXPECT_EQ(VCOM::VCOM_OK, collection.runCallback(owner));
    EXPECT_EQ(2, b.deliveries);
    // Without this the next delivery would wake the instance once more and leave it pending.
    b.duringDelivery = nullptr;
    EXPECT_EQ(VCOM::VCOM_OK, collection.runCallback(owner));
    EXPECT_EQ(3, b.deliveries);

    EXPECT_EQ(VCOM::VCOM_OK, collection.stop());
    const int before = owner.wakeups();
    // Stopping the collection only detaches its parent. The instance is still started, so its sink
    // is valid and the wake-up reaches the collection.
    a.wake();
    EXPECT_EQ(before, owner.wakeups()) << "no parent: the wake-up goes no further";
}

TEST_F(VComCollectionTest, ADeliveryMayRemoveInstances)
{
    std::vector<FakeInstance> instances(6);
    VComCollection collection;
    for (u32 i = 0; i < instances.size(); ++i)
        ASSERT_EQ(0u, collection.addInstance(i, instances[i]));
    for (FakeInstance& instance : instances) {
        // Whichever instance is served first removes all six, itself included, while runCallback()
        // is still going through them. The objects live on in the vector; only their places in the
        // collection go.
        instance.duringDelivery = [&collection, &instances] {
            for (FakeInstance& other : instances)
                (void)collection.removeInstance(other); // those removed before are refused
        };
        instance.wake();
    }
    EXPECT_EQ(0u, collection.runCallback(owner));
    int delivered = 0;
    for (FakeInstance& instance : instances)
        delivered += instance.deliveries;
    // The other five were pending too, so removal must also drop their flags before runCallback()
    // gets to them.
    EXPECT_EQ(1, delivered) << "the first delivery removed everyone";
    EXPECT_EQ(0u, collection.size());
}

TEST_F(VComCollectionTest, DestructionStopsWhatIsLeft)
{
    FakeInstance a;
    {
        // The inner scope ends the collection while the instance is still alive, so its stop
        // counter can be read afterwards.
        VComCollection collection;
        ASSERT_EQ(0u, collection.addInstance(1, a));
    }
    EXPECT_EQ(1, a.stops);
}

} // namespace
