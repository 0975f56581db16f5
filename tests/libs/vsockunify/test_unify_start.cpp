// Before the unify layer is started every operation answers that it is not running.
#include "OSWRAP/oswrap.h"
#include "vsockunify/vsock_unify.h"

#include <gtest/gtest.h>

namespace {

// Starts the OS wrapper but not the unify layer. These tests need a program of their own: the
// environment in test_unify.cpp would start the layer before the first test.
class UnifyNotStarted : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(oswrap_init(), 0u); }
    void TearDown() override { EXPECT_EQ(oswrap_exit(), OSWRAP_E_OK); }
};

// Does nothing; it only makes the option record complete, so that creation is not refused for want
// of a callback.
void callback(int, netc_sock_cb_prm*) {}

TEST_F(UnifyNotStarted, EveryOperationAnswersNotRunning)
{
    // Record and option are filled in as for a real UDP socket, which leaves the stopped layer as
    // the only reason to refuse.
    VSOCK_SOCK_CREATE create{};
    create.type = VSOCK_TYPE_UDP;
    create.local.addr.family = NETC_AF_INET;
    VSOCK_SOCK_OPT option{};
    option.flags = VSOCK_OPT_CALLBACK;
    option.callback = callback;
    u8 buffer[8];
    VSOCK_ENDPOINT endpoint{};
    netc_addr address{};
    VSOCK_ADDRUNIT unit{};
    EXPECT_EQ(vsock_unifyCreateSock(&create, &option), VSOCK_E_OBJ);
    EXPECT_EQ(vsock_unifyCreateSock(nullptr, &option), VSOCK_E_PARAM) << "arguments first";
    // Id 0 is within the table, so the answer is about the layer and not about the id.
    EXPECT_EQ(vsock_unifyDeleteSock(0), VSOCK_E_OBJ);
    EXPECT_EQ(vsock_unifySetSockOption(0, &option), VSOCK_E_OBJ);
    EXPECT_EQ(vsock_unifyGetSockOption(0, buffer), VSOCK_E_OBJ);
    EXPECT_EQ(vsock_unifyGetSockStatus(0, buffer), VSOCK_E_OBJ);
    EXPECT_EQ(vsock_unifyAccept(0, &endpoint, -1), VSOCK_E_OBJ);
    EXPECT_EQ(vsock_unifyConnect(0, &endpoint, -1), VSOCK_E_OBJ);
    EXPECT_EQ(vsock_unifyShutdown(0, 1), VSOCK_E_OBJ);
    EXPECT_EQ(vsock_unifyAbort(0), VSOCK_E_OBJ);
    EXPECT_EQ(vsock_unifySendTcp(0, buffer, 1, -1), VSOCK_E_OBJ);
    EXPECT_EQ(vsock_unifyRecvTcp(0, buffer, 1, -1), VSOCK_E_OBJ);
    EXPECT_EQ(vsock_unifySendUdp(0, buffer, 1, &endpoint, -1), VSOCK_E_OBJ);
    EXPECT_EQ(vsock_unifyRecvUdp(0, buffer, 1, &endpoint), VSOCK_E_OBJ);
    EXPECT_EQ(vsock_unifyRecvUdpWithBuf(0, buffer, 1, &endpoint), VSOCK_E_OBJ);
    EXPECT_EQ(vsock_unifyGetLocalAddr(0, 4, &unit, 1), VSOCK_E_OBJ);
    EXPECT_EQ(vsock_unifySetLocalAddr(0, &unit), VSOCK_E_OBJ);
    EXPECT_EQ(vsock_unifyAddMulticastAddr(0, &address), VSOCK_E_OBJ);
    EXPECT_EQ(vsock_unifyDelMulticastAddr(0, &address), VSOCK_E_OBJ);
    EXPECT_EQ(vsock_unifyGetDnsServAddr(0, &address, 1), VSOCK_E_OBJ);
    EXPECT_EQ(vsock_unifySetDnsServAddr(&address, 1), VSOCK_E_OBJ);
    EXPECT_EQ(vsock_unifyGetDefaultGwAddr(&address), VSOCK_E_OBJ);
    EXPECT_EQ(vsock_unifySetDefaultGwAddr(&address), VSOCK_E_OBJ);
    EXPECT_EQ(vsock_unifyRslvHostAddr(), VSOCK_E_OBJ);
    // The exception among these calls: it succeeds even while the layer is stopped.
    EXPECT_EQ(vsock_unifySetStateCallback(), 0);
    // TearDown() then checks that the wrapper still exits cleanly after this.
    EXPECT_EQ(vsock_unifyEndModule(), 0) << "ending a layer that never started does nothing";
}

} // namespace
