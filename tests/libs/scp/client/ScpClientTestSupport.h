#pragma once
// Support of the client tests: texts between UTF-8 and KString, small tables that derive from the
// protocol's table bases and write down every call, an in-memory socket, and decoding one line into
// the key and data tables a command object receives.
#include "scp/client/ScpInfoReporter.h"

#include "scp/common/ScpAbstractDecoder.h"

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace scpclienttest {

SCP::KString text(const std::string& utf8, u32 capacity = 256);
std::string utf8(const SCP::KString& text);
std::string describe(const KVariant& value);

// Calls written down as one text each; joined with "; " for comparison.
struct CallLog {
    std::vector<std::string> calls;
    void add(const std::string& call) { calls.push_back(call); }
    std::string joined() const;
    void clear() { calls.clear(); }
};

typedef std::tuple<u32, u32, u32> Position; // index, x, y

// A parameter table of named addresses. Addresses not in the list are unknown; values default to
// int32 0; failures are injected per operation name or per unreadable position.
class TestParameterTable : public SCP::ScpParameter {
public:
    explicit TestParameterTable(CallLog& log) : m_log(log) {}

    std::vector<std::string> addresses;
    std::map<u32, std::pair<u32, u32>> dimensions; // index -> (xnum, ynum); default (1, 1)
    std::map<Position, int> values;
    std::map<Position, std::string> texts;
    std::vector<Position> unreadable;    // getValue fails there with ScpError::UnknownAddress
    std::map<std::string, u32> failures; // operation name -> its result
    bool keepsValues = false;            // setValue of a number keeps it in values, as a table holds it
    u32 currentSnapshot = 0;

    u32 getIndexFromAddress(u32& index, const SCP::KString& address) override;
    u32 getAddress(SCP::KString& out, u32 index) override;
    u32 setAddressNum(int count) override;
    u32 setValue(u8 session, u32 index, u32 x, u32 y, const KVariant& value) override;
    u32 setRatio(u8 session, u32 index, u32 x, u32 y, u32 ratio, u32 resolution) override;
    u32 setText(u8 session, u32 index, u32 x, u32 y, const SCP::KString& text) override;
    u32 setAttrib(SCP::ScpAddressAttrib& attrib, u32 index) override;
    u32 getValue(KVariant& out, u32 index, u32 x, u32 y) override;
    u32 getRatio(u32& ratio, u32 resolution, u32 index, u32 x, u32 y) override;
    u32 getText(SCP::KString& out, u32 index, u32 x, u32 y) override;
    u32 getAttrib(SCP::ScpAddressAttrib& out, u32 index) override;
    u32 setSnapshotNum(int count) override;
    u32 setSnapshotAttrib(SCP::ScpSnapshotAttrib& attrib, u32 index) override;
    u32 getCurrentSnapshot(u32& index, bool& flag) override;
    u32 setCurrentSnapshot(u32& index, bool flag) override;
    u32 recallSnapshot(u32 index) override;
    using SCP::ScpParameter::updateSnapshot;
    u32 updateSnapshot(u32 index) override;

private:
    // The injected result of an operation, or 0.
    u32 failure(const char* operation) const;

    CallLog& m_log;
};

class TestDeviceReporter : public SCP::ScpDeviceReporter {
public:
    explicit TestDeviceReporter(CallLog& log) : m_log(log) {}
    u32 result = 0;

    u32 reportDeviceInfo(u8 session, const SCP::KString& value, const SCP::KString& tag) const override;
    u32 reportDeviceStatus(u8 session, const SCP::KString& value, const SCP::KString& tag) const override;
    u32 changeDeviceMode(u8 session, const SCP::KString& mode) const override;
    u32 runEvent(u8 session, const SCP::KString& id, const SCP::KString& data) const override;

private:
    CallLog& m_log;
};

// Meter addresses by index; an address not in the list is UnknownAddress.
class TestMeterReporter : public SCP::ScpMeterReporter {
public:
    explicit TestMeterReporter(CallLog& log) : m_log(log) {}
    std::vector<std::string> addresses;
    u32 result = 0;
    std::vector<u8> bytes{1, 2, 3};

    u32 getIndexFromAddress(u32& index, const SCP::KString& address) override;
    u32 getAddress(SCP::KString& out, u32 index) override;
    u32 getMeters(const u8*& out, u32& count, u32 index) override;
    u32 getAttrib(SCP::ScpMeterAttrib& out, u32 index) override;
    u32 reportMeters(u8 session, const u8* meterBytes, u32 count, u32 index) const override;
    u32 reportAttrib(u8 session, const SCP::ScpMeterAttrib& attrib, u32 index) const override;
    u32 reportAddressNum(u8 session, int count) const override;

private:
    CallLog& m_log;
};

// A raw or JSON decoder with one line decoded into its tables (the line is complete when the
// result is true).
class DecodedLine {
public:
    explicit DecodedLine(const std::string& line);
    ~DecodedLine();
    bool complete() const { return m_complete; }
    SCP::ScpUnicodeStringTable& keys() { return m_decoder->getKeyTable(); }
    const SCP::ScpUnicodeStringTable& data() const { return m_decoder->getDataTable(); }

private:
    std::unique_ptr<SCP::ScpAbstractDecoder> m_decoder;
    bool m_complete;
};

// The tables of one client session, as the dispatcher hands them to a command object.
struct ClientTables {
    ClientTables();
    CallLog log;
    TestDeviceReporter device;
    TestParameterTable parameters;
    TestMeterReporter meters;
    SCP::ScpSessionData session;
    SCP::ScpInfoReporter reporter;
};

// Lets the command of the line's word receive the line: the command's result, or 0xDEAD when the
// word has no command.
u32 receiveLine(const std::string& line, ClientTables& tables, u8 session = 0);

} // namespace scpclienttest
