#pragma once
// A server on a socket of the test's own (children that record what is sent to them and hand
// over what the test feeds them) and small tables with known contents, so that every reply,
// error and notification can be read as text.
#include "scp/server/ScpServer.h"

#include "ManualClock.h"
#include "MemorySockets.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace servertest {

std::string utf8(const SCP::KString& text);
SCP::KString text(const std::string& ascii, u32 capacity = 256);

// The listening socket: children 1..capacity, the test playing each one's far side.
typedef testsupport::MemoryServerSocket FakeServerSocket;

const u32 kFailingReadStatus = SCP::ScpError::NoPermission;

// Parameters of the test table: per address a size, a range and whether it may be written.
struct TestAddress {
    const char* name;
    u32 xnum;
    u32 ynum;
    s32 min;
    s32 max;
    SCP::ScpAddressAttrib::Access access;
    bool text; // holds texts instead of numbers
};

// Addresses: 0 "Test:Gain" 8x2 (-60..10), 1 "Test:Name" (text), 2 "Test:Status" (read-only), 3
// "Test:Failing" 4x2 whose cell (2,1) cannot be read (kFailingReadStatus), 4 "Test:Empty" (xnum 0),
// 5 "Test:Wide" 300x1 with long texts. Writes clamp to the range and answer 1 when they had to;
// every accepted write calls onParameterChanged and onFoundDirty. Snapshots 0..2, recall reports
// the new current one.
class TestParameterTable : public SCP::ScpParameter {
public:
    TestParameterTable();
    u32 getIndexFromAddress(u32& index, const SCP::KString& address) override;
    u32 getAddress(SCP::KString& out, u32 index) override;
    u32 getAddressNum() override;
    u32 setValue(u8 session, u32 index, u32 x, u32 y, const KVariant& value) override;
    u32 setRatio(u8 session, u32 index, u32 x, u32 y, u32 ratio, u32 resolution) override;
    u32 incDec(u8 session, u32 index, u32 x, u32 y, int step, u32, u32) override;
    u32 setText(u8 session, u32 index, u32 x, u32 y, const SCP::KString& text) override;
    u32 getValue(KVariant& out, u32 index, u32 x, u32 y) override;
    u32 getRatio(u32& ratio, u32 resolution, u32 index, u32 x, u32 y) override;
    u32 getText(SCP::KString& out, u32 index, u32 x, u32 y) override;
    u32 getAttrib(SCP::ScpAddressAttrib& out, u32 index) override;
    u32 getSnapshotNum() override { return 3; }
    u32 getSnapshotAttrib(SCP::ScpSnapshotAttrib& out, u32 index) override;
    u32 getCurrentSnapshot(u32& index, bool& flag) override;
    u32 recallSnapshot(u32 index) override;
    using SCP::ScpParameter::updateSnapshot;
    u32 updateSnapshot() override;

    s32 value(u32 index, u32 x, u32 y) const;
    void setStored(u32 index, u32 x, u32 y, s32 value) { m_values[key(index, x, y)] = value; }
    std::vector<std::string> changes; // "session index x y" of every onParameterChanged
    u32 currentSnapshot = 1;
    bool modified = false;

private:
    static u64 key(u32 index, u32 x, u32 y) { return (u64(index) << 40) | (u64(x) << 20) | y; }
    bool valid(u32 index, u32 x, u32 y) const;
    u32 store(u8 session, u32 index, u32 x, u32 y, s64 wanted);

    std::map<u64, s32> m_values;
    std::map<u64, std::string> m_texts;
};

// Meter addresses: 0 "Test:Level" (4 level values), 1 "Test:Peak" (200 hold values),
// 2 "Test:Short" (says 8 values, holds 3).
class TestMeterTable : public SCP::ScpMeter {
public:
    TestMeterTable();
    u32 getIndexFromAddress(u32& index, const SCP::KString& address) override;
    u32 getAddress(SCP::KString& out, u32 index) override;
    u32 getAddressNum() override { return 3; }
    u32 getMeters(const u8*& bytes, u32& count, u32 index) override;
    u32 getAttrib(SCP::ScpMeterAttrib& out, u32 index) override;

    std::vector<u8> level;
    std::vector<u8> peak;
    std::vector<u8> shortOne;
};

// Items "productname" (info) and "runmode" (status); events "identify"; modes "normal", "test".
class TestDeviceController : public SCP::ScpDeviceController {
public:
    u32 getDeviceInfo(SCP::KString& out, const SCP::KString& key) override;
    u32 getDeviceStatus(SCP::KString& out, const SCP::KString& key) override;
    u32 changeDeviceMode(const SCP::KString& mode) override;
    u32 runEvent(const SCP::KString& id, const SCP::KString& data) override;

    std::string mode = "normal";
    std::vector<std::string> events; // "id data" as the controller received them
};

using testsupport::ManualClock;

// A server of three sessions on the fake socket with the test tables.
class ServerFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Connects child n (1-based) as the socket would.
    void connect(s8 child);
    void disconnect(s8 child);
    // Hands bytes to the child and lets the server read them.
    void feed(s8 child, const std::string& bytes);
    // The lines the child was sent since the last call.
    std::vector<std::string> take(s8 child);
    // Sends one raw line from child 1 and returns the one line answered.
    std::string ask(const std::string& line, s8 child = 1);

    testsupport::MemoryNetwork network;
    FakeServerSocket socket{network, 3};
    TestParameterTable parameter;
    TestMeterTable meter;
    TestDeviceController device;
    SCP::ScpServer* server = nullptr;
    std::vector<std::string> ownerCalls;
};

} // namespace servertest
