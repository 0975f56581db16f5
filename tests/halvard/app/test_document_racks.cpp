// Two racks of one unit id on the other side of a veth pair, each a simulated rack listening on
// an address of its own with a Ksdp responder that answers our announcements from it: the
// document browses on the stored interface, the first rack handled takes slot 4 and connects,
// the other is only listed, and when the first falls silent the second takes the slot.
#include "DocumentRig.h"

#include "DeviceTestLoop.h"
#include "TestPaths.h"
#include "TestProcess.h"
#include "peers/simrack/SimRackProcess.h"

#include "device/connection/DevComm.h"

#include <chrono>
#include <gtest/gtest.h>

using namespace apptest;

namespace {

typedef std::chrono::steady_clock Clock;

struct RackOnTheNetwork {
    const char* address;
    const char* mac;
    QString key;
    std::unique_ptr<simrack::RackProcess> rack;
    std::unique_ptr<testsupport::BackgroundProcess> responder;
};

class RacksOnTheNetwork : public testing::Test {
protected:
    void SetUp() override
    {
        prepareProgram();
        std::string why;
        if (!network.make(why))
            GTEST_SKIP() << "cannot make veth interfaces to a second network namespace here (" << why << ")";
        for (RackOnTheNetwork& each : racks)
            ASSERT_TRUE(start(each, why)) << why;
        storeInterface(QString::fromUtf8(kOurMac));
        document = makeDocument();
        ASSERT_EQ(document->init(), 0);
    }

    void TearDown() override
    {
        document.reset();
        devtest::drainEvents();
    }

    bool start(RackOnTheNetwork& each, std::string& why)
    {
        simrack::RackProcessOptions options;
        options.model = "Tarn-A";
        options.address = each.address;
        options.netmask = kMask;
        options.unitId = 5;
        options.networkNamespaceOf = network.side().pid();
        each.rack = std::make_unique<simrack::RackProcess>(options);
        if (!each.rack->start(why))
            return false;
        each.responder = std::make_unique<testsupport::BackgroundProcess>(network.side().inside(
            {testsupport::python3(), testsupport::sourcePath("tests/halvard/device/discovery/ksdp_rack_responder.py"),
             "--address", each.address, "--mac", each.mac, "--model", "Tarn-A", "--unit", "K0005"}));
        if (!each.responder->waitForOutput("READY", 10000)) {
            why = std::string("the responder of ") + each.address + " did not start";
            return false;
        }
        return true;
    }

    RackOnTheNetwork* byKey(const QString& key)
    {
        for (RackOnTheNetwork& each : racks) {
            if (each.key == key)
                return &each;
        }
        return nullptr;
    }

    bool connectedTo(const RackOnTheNetwork& each, int timeoutMs)
    {
        return devtest::spinUntil(
            [&] {
                Hlvd::DevComm* comm = document->getCommObject(4);
                return comm != nullptr && comm->key() == each.key && readInt(*document, 4, kConnectionState) == 2;
            },
            timeoutMs);
    }

    RackNetwork network;
    RackOnTheNetwork racks[2] = {
        {kRackAddress, "00:a0:de:00:00:51", QStringLiteral("K0005-00:a0:de:00:00:51"), {}, {}},
        {kSecondRackAddress, "00:a0:de:00:00:52", QStringLiteral("K0005-00:a0:de:00:00:52"), {}, {}}};
    std::unique_ptr<Hlvd::HlvdObject> document;
};

TEST_F(RacksOnTheNetwork, FirstOfAUnitIdConnectsAndTheOtherTakesOverWhenItFallsSilent)
{
    // Both answer the same announcement and are handled in one batch, in the order they came.
    ASSERT_TRUE(devtest::spinUntil([&] { return document->targetList(4).size() == 2; }, 20000))
        << "racks found: " << document->targetList(4).join(' ').toStdString();
    RackOnTheNetwork* first = byKey(document->targetList(4).at(0));
    RackOnTheNetwork* second = byKey(document->targetList(4).at(1));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(connectedTo(*first, 15000)) << "state " << readInt(*document, 4, kConnectionState);
    EXPECT_EQ(document->getCommObject(4)->rackAddress(), first->address);
    EXPECT_TRUE(document->isConnected(4));
    EXPECT_EQ(readInt(*document, 4, kSlotState), 2);
    EXPECT_EQ(readInt(*document, 4, kDeviceNum), 2);
    EXPECT_EQ(document->doFoundDevice(second->key), KLIB_E_FAIL_S32);
    EXPECT_EQ(first->rack->openConnections(), 1u);
    EXPECT_EQ(second->rack->openConnections(), 0u);
    HDevInfo info;
    ASSERT_EQ(document->getDevInfo(4, info), 0);
    EXPECT_EQ(info.productname, "Tarn-A");
    EXPECT_EQ(info.ipAddress, first->address);

    // Silent right after an answer: the library forgets it 6 s after that answer, the registry
    // on its tenth tick after that.
    first->responder->readAvailable();
    ASSERT_TRUE(devtest::spinUntil([&] { return first->responder->waitForOutput("ANSWERED", 10); }, 10000));
    first->responder->write("stop\n");
    const Clock::time_point silentFrom = Clock::now();
    ASSERT_TRUE(devtest::spinUntil([&] { return !document->hasTargetDevice(4); }, 25000)) << "never lost";
    const Clock::time_point lostAt = Clock::now();
    const double seconds = std::chrono::duration<double>(lostAt - silentFrom).count();
    EXPECT_GE(seconds, 14.5);
    EXPECT_LE(seconds, 20.0);
    EXPECT_EQ(document->getMountModelType(4), 0);

    ASSERT_TRUE(connectedTo(*second, 15000)) << "state " << readInt(*document, 4, kConnectionState);
    EXPECT_GE(std::chrono::duration<double>(Clock::now() - lostAt).count(), 0.9);
    EXPECT_EQ(document->targetList(4), QStringList{second->key});
    EXPECT_EQ(readInt(*document, 4, kDeviceNum), 1);
    EXPECT_EQ(document->getCommObject(4)->rackAddress(), second->address);
    EXPECT_EQ(second->rack->openConnections(), 1u);
    EXPECT_EQ(first->rack->openConnections(), 0u);
}

} // namespace
