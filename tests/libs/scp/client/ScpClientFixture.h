#pragma once
// A session engine or a full client on an in-memory socket, with recording tables.
#include "ScpClientTestSupport.h"

#include "MemorySockets.h"
#include "VComWakeupLatch.h"

#include "scp/client/ScpClient.h"

#include <gtest/gtest.h>

namespace scpclienttest {

struct SocketTables {
    SocketTables() : device(log), parameters(log), meters(log)
    {
        socket.setConnected(true);
        parameters.addresses = {"InCh/Gain", "InCh/Phantom", "Mix/Name"};
        parameters.dimensions[0] = {8, 4};
        parameters.dimensions[1] = {4, 2};
        meters.addresses = {"Mtr/In"};
    }

    // Hands bytes to the client as one socket read.
    template <class Client>
    u32 deliver(Client& client, const std::string& bytes)
    {
        socket.inject(bytes);
        return client.onReceived(socket.getUserId(), 0);
    }

    CallLog log;
    TestDeviceReporter device;
    TestParameterTable parameters;
    TestMeterReporter meters;
    // The test is the server: what the client sent is taken from the socket, replies injected.
    testsupport::MemoryNetwork network;
    testsupport::MemoryClientSocket socket{network};
    testsupport::VComWakeupLatch wakeup;
};

class BaseClientTest : public ::testing::Test, public SocketTables {
protected:
    void SetUp() override
    {
        ASSERT_EQ(client.initialize(nullptr, socket, nullptr, device, parameters, meters), 0u);
        ASSERT_EQ(client.start(nullptr), 0u);
    }

    u32 deliver(const std::string& bytes) { return SocketTables::deliver(client, bytes); }

    SCP::ScpBaseClient client;
};

} // namespace scpclienttest
