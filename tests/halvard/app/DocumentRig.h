#pragma once
// A project document made for a test, inside the test program's own network namespace (every
// document test is built NETNS and TEMP_HOME): the layers it needs once per program, the rack
// network beside the test's namespace, the stored interface, and reading rack memory.
//
// The discovery library starts once per process: a test that needs the document's discovery to
// browse must build the first document of its process (CTest runs each test in a process of
// its own); firstDocumentOfProcess() tells.
#include "vsock/vsock_wrapped.h"

#include "PrivateNetwork.h"

#include "app/HlvdObject.h"

#include <QSignalSpy>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace apptest {

// The interfaces of the test's namespace. MAC texts in upper case, as the interface list gives
// them: the document compares them exactly.
constexpr char kOurMac[] = "02:48:56:0A:00:01";
constexpr char kOurAddress[] = "10.77.0.1";
constexpr char kOtherMac[] = "02:48:56:0B:00:01";
constexpr char kOtherAddress[] = "10.78.0.1";
constexpr char kDownMac[] = "02:48:56:0C:00:01";
constexpr char kMask[] = "255.255.255.0";
// The rack side of the first pair, where racks answer from.
constexpr char kRackAddress[] = "10.77.0.2";
constexpr char kSecondRackAddress[] = "10.77.0.3";

const QString kSlotState = QStringLiteral("/DevState/devstate:0/SlotState:0");
const QString kDeviceNum = QStringLiteral("/DevState/devstate:0/DeviceNum:0");
const QString kConnectReq = QStringLiteral("/DevState/devstate:0/ConnectReq:0");
const QString kDisconnectReq = QStringLiteral("/DevState/devstate:0/DisconnectReq:0");
const QString kConnectionState = QStringLiteral("/DevState/devstate:0/ConnectionState:0");

// A file dialog closed without a name, or an overwrite refused.
constexpr kerr_t kCancelled = static_cast<kerr_t>(0x80000001u);
constexpr int kUnreadable = -1000;

// The task and socket layers, the QApplication and the memory thread, once per program.
void prepareProgram();

// Three veth pairs to a peer namespace: ours (kOurMac, kOurAddress; the rack side answers from
// kRackAddress and kSecondRackAddress), another usable one (kOtherMac, kOtherAddress) and one
// whose end here is down (kDownMac).
class RackNetwork {
public:
    RackNetwork();
    bool make(std::string& why);
    testsupport::PeerNamespace& side() { return m_side; }

private:
    testsupport::PeerNamespace m_side;
};

// The preference "MACAddr" as a person's earlier run left it.
void storeInterface(const QString& mac);

// A document, counting the documents made in this process.
std::unique_ptr<Hlvd::HlvdObject> makeDocument();
bool firstDocumentOfProcess();

// An integer of the slot's memory, kUnreadable when there is none.
int readInt(Hlvd::HlvdObject& document, u32 slot, const QString& address);

// What the document told the main window.
class DocumentSignals {
public:
    explicit DocumentSignals(Hlvd::HlvdObject& document);
    std::vector<std::pair<quint32, int>> mounts() const;
    std::vector<std::pair<quint32, int>> takeMounts();
    int setupRequests() const { return m_setup.count(); }
    bool setupRequestsAllFalse() const;

private:
    QSignalSpy m_mounts;
    QSignalSpy m_setup;
};

} // namespace apptest
