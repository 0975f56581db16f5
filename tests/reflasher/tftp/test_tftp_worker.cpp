// The TFTP worker and page: update mode serves this run's firmware files from the temporary
// folder on 9005 to the devices being upgraded and nothing else (no other file of the folder, no
// other host, nothing outside the folder), a port another program holds shows "TFTP Server already
// running.", and recovery mode on 69 serves only the addresses of selected devices and records
// what they were served.
#include "FrameStartTftp/FrameStartTftp.h"
#include "FrameStartTftp/ThreadStartTftp.h"
#include "Shared/RawClientData.h"
#include "Shared/UpgradeEnv.h"
#include "TempDir.h"
#include "TestPaths.h"
#include "TestProcess.h"
#include "TftpClients.h"
#include "WxTestKit.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>
#include <wx/button.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {

// Runs the TFTP server inside the test process and asks it for files from outside, with tftp, curl
// and small Python clients as child processes. TftpPage drives the server through its page, while
// TftpWorker starts the thread directly and collects its statuses in a StatusSink. The served
// folder, file lists and devices sit in an UpgradeEnv, filled before the server starts. A child
// process blocks the test thread while the server answers on its own, so statuses show up only
// once the test pumps events again. Both fixtures stop the server before the objects it uses are
// destroyed.
std::string bytes(size_t count)
{
    std::string data(count, '\0');
    // The values run 3, 10, 17 and so on, wrapping at 256: i = 37 gives 262, stored as 6. The
    // content is the same on each call, so a test can rebuild what it expects instead of keeping
    // it.
    for (size_t i = 0; i < count; ++i)
        data[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    return data;
}

class TftpPage : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(rfltest::startWx());
        // 1300 bytes make two full TFTP blocks of 512 and a last one of 276, so a fetch has to get
        // through several acknowledgements.
        ASSERT_TRUE(testsupport::writeFile(root_.file("abc.ovk"), bytes(1300)));
        std::strcpy(env_.m_tftp.root, root_.path().c_str());
        // As the upgrade page lists this run's file and devices; the name that leaves the folder
        // is listed too, so that the server's own refusal of it shows.
        env_.m_tftpServed.serve({"abc.ovk", "../../etc/hostname"}, {inet_addr("127.0.0.1")});
        // With the flag set the page stays up when the server runs, instead of leading on. Tests
        // that need it off clear it and build the page anew.
        env_.m_debug = 1;
        page_ = new FrameStartTftp(nullptr, &app_, &env_);
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown even after a fatal failure in SetUp, when there may be no page
        // yet.
        if (!page_)
            return; // SetUp stopped early
        // The thread has to be stopped while the page it reports to still exists.
        page_->StopTftpThread();
        delete page_;
    }

    std::string status() { return rfltest::child<wxStaticText>(page_, "status")->GetLabel().utf8_string(); }
    std::string log() { return rfltest::child<wxTextCtrl>(page_, "log")->GetValue().utf8_string(); }
    // True means only that the status moved on from the starting text. "Already running" ends the
    // wait just as success does, so callers check status() themselves.
    bool startAndWait()
    {
        page_->StartTftpThread();
        return rfltest::pumpUntil([&] { return status() != "Starting TFTP Server..."; });
    }

    testsupport::TempDir root_;
    testsupport::TempDir local_;
    UpgradeEnv env_;
    rfltest::RecordingApp app_;
    rfltest::ModalAnswers boxes_;
    // Owned by the fixture: the page has no parent window, and TearDown deletes it while env_ and
    // app_, which it points to, are still alive.
    FrameStartTftp* page_ = nullptr;
};

TEST_F(TftpPage, ServesTheFolderOn9005AndNothingOutsideIt)
{
    ASSERT_TRUE(startAndWait());
    EXPECT_EQ(status(), "TFTP Server is running ok.");
    EXPECT_NE(log().find("Path = " + root_.path() + "\n"), std::string::npos) << log();
    EXPECT_NE(log().find("Tftp Server is running on 0.0.0.0:9005 ("), std::string::npos) << log();
    EXPECT_TRUE(app_.next.empty()) << "with the debug flag the page waits for Next";

    const std::string copy = local_.file("abc.ovk");
    auto fetched = testsupport::runProcess(testsupport::tftpFetchCommand(testsupport::TFTP_HPA, 9005, "abc.ovk", copy));
    EXPECT_TRUE(testsupport::tftpFetchSucceeded(testsupport::TFTP_HPA, fetched)) << fetched.out << fetched.err;
    // cmp exits 0 only when both files exist and are identical.
    EXPECT_EQ(testsupport::runProcess({"cmp", root_.file("abc.ovk"), copy}).exitCode, 0);

    const std::string outside = local_.file("hostname");
    auto refused = testsupport::runProcess(
        testsupport::tftpFetchCommand(testsupport::TFTP_HPA, 9005, "../../etc/hostname", outside));
    EXPECT_EQ(refused.exitCode, 0) << "tftp-hpa exits 0 after an error";
    // Code 2 is TFTP's access violation; a name that merely did not exist would be code 1. So this
    // tells a refusal from a failed lookup.
    EXPECT_NE((refused.out + refused.err).find("Error code 2"), std::string::npos) << refused.out << refused.err;
    EXPECT_EQ(testsupport::fileContent(outside), "");
}

TEST_F(TftpPage, WithoutDebugTheRunningServerLeadsOnAtOnce)
{
    delete page_;
    env_.m_debug = 0;
    page_ = new FrameStartTftp(nullptr, &app_, &env_);
    EXPECT_FALSE(rfltest::child<wxButton>(page_, "next")->IsShown());
    ASSERT_TRUE(startAndWait());
    // Fatal, because the next line indexes the first entry.
    ASSERT_EQ(app_.next.size(), 1u);
    EXPECT_EQ(app_.next[0], page_);
    EXPECT_FALSE(page_->IsShown());
}

TEST_F(TftpPage, PortHeldByAnotherProgramShowsAlreadyRunningAndAllowsARetry)
{
    // Bound without SO_REUSEADDR: the server cannot share the port.
    testsupport::BackgroundProcess holder(
        {testsupport::python3(), "-u", "-c",
         "import socket,sys,time\ns=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\ns.bind(('0.0.0.0',9005))\n"
         "print('bound');sys.stdout.flush();time.sleep(60)"});
    // The port must be held before the page tries it, or the server could win the race and start
    // normally.
    ASSERT_TRUE(holder.waitForOutput("bound", 10000));
    delete page_;
    env_.m_debug = 0;
    page_ = new FrameStartTftp(nullptr, &app_, &env_);
    ASSERT_TRUE(startAndWait());
    EXPECT_EQ(status(), "TFTP Server already running.");
    EXPECT_NE(log().find("tftp server - init failed"), std::string::npos) << log();
    EXPECT_TRUE(page_->IsShown()) << "shown without the debug flag too";
    EXPECT_TRUE(rfltest::child<wxButton>(page_, "back")->IsEnabled());
    EXPECT_TRUE(rfltest::child<wxButton>(page_, "start")->IsEnabled());
    EXPECT_TRUE(app_.next.empty());
    // Frees the port before the retry; left alone, the holder would keep it for its 60 seconds.
    holder.stop();
    rfltest::click(rfltest::child<wxButton>(page_, "start"));
    // Waits for the success text itself: startAndWait() could return at once on the failure text
    // still showing from the first attempt.
    ASSERT_TRUE(rfltest::pumpUntil([&] { return status() == "TFTP Server is running ok."; })) << status();
}

// A page stand-in that keeps every status the worker posts.
class StatusSink : public wxEvtHandler {
public:
    StatusSink() { Bind(wxEVT_TEXT, &StatusSink::onStatus, this, RFL_ID_TFTP_STATUS); }
    void onStatus(wxCommandEvent& event)
    {
        // A command event does not delete its client object, so the receiver takes ownership here
        // and frees it on return.
        std::unique_ptr<RawClientData> data(static_cast<RawClientData*>(event.GetClientObject()));
        tftp_status_detail_t record{};
        std::memcpy(&record, data->data(), sizeof(record));
        statuses.push_back(record);
    }
    // Looks through the whole history, not just the latest status, so a status followed by others
    // is still found.
    bool has(uint32_t status) const
    {
        for (const tftp_status_detail_t& record : statuses) {
            if (record.status == status)
                return true;
        }
        return false;
    }
    std::vector<tftp_status_detail_t> statuses;
};

class TftpWorker : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(rfltest::startWx());
        ASSERT_TRUE(testsupport::writeFile(root_.file("restore.bin"), bytes(2000)));
        std::strcpy(env_.m_tftp.root, root_.path().c_str());
        // Shared with the worker thread, which therefore never holds a link that has been freed.
        link_ = std::make_shared<TftpWorkerLink>();
        link_->page = &sink_;
    }
    void TearDown() override
    {
        if (!link_)
            return; // SetUp stopped early
        {
            std::lock_guard<std::mutex> lock(link_->mutex);
            // Detaches the sink under the link's mutex, before the stop request. The lock is
            // released before the wait below, so a worker needing it to finish is not held up.
            link_->page = nullptr;
        }
        link_->stop = true;
        // The worker uses env_, which goes away with the fixture, so its end must be awaited here.
        EXPECT_TRUE(link_->waitFinished(60000));
    }

    // Returns the slot inside env_ itself, so a test can change the selection or read the outcome
    // while the server runs. The slot is counted before its fields are filled, so add devices
    // before start().
    device_info_s& addDevice(const char* mac, const char* address, int selected)
    {
        device_info_s& device = env_.m_devices.devices[env_.m_devices.count++];
        std::strcpy(device.mac_text, mac);
        device.ipv4_address = inet_addr(address);
        device.selected = selected;
        return device;
    }

    // mode: non-zero update, 0 recovery.
    void start(int mode = 0)
    {
        auto* worker = new ThreadStartTftp(link_, &env_, mode);
        ASSERT_EQ(worker->Run(), wxTHREAD_NO_ERROR);
        // Clients may send only once the server reports that it is running; an earlier request
        // could be lost. A fatal failure here leaves start(), not the test that called it.
        ASSERT_TRUE(rfltest::pumpUntil([&] { return sink_.has(TFTP_STATUS_RUNNING); }));
    }

    testsupport::TempDir root_;
    testsupport::TempDir local_;
    UpgradeEnv env_;
    StatusSink sink_;
    std::shared_ptr<TftpWorkerLink> link_;
};

// Recovery uses port 69, which lies below 1024 and so normally needs privileges to bind on Linux.
class RecoveryTftp : public TftpWorker {};

TEST_F(RecoveryTftp, OnlySelectedDevicesAreServedAndRecorded)
{
    // The two devices split the conditions: this one is selected but has another address, the next
    // has the client's address but is not selected. Neither is enough alone.
    device_info_s& other = addDevice("00:1d:c1:00:00:01", "10.9.8.7", 1);
    device_info_s& unselected = addDevice("00:1d:c1:00:00:02", "127.0.0.1", 0);
    start();
    const std::string copy = local_.file("restore.bin");
    // A refused request is answered with nothing that carries data.
    auto refused = testsupport::runProcess(
        {testsupport::python3(), "-c",
         "import socket\ns=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
         "s.sendto(b'\\x00\\x01restore.bin\\x00octet\\x00',('127.0.0.1',69))\ns.settimeout(2)\n"
         "try:\n  d,a=s.recvfrom(600)\n  print('opcode',d[1])\nexcept socket.timeout:\n  print('silence')"});
    // Opcode 3 is a data packet. An error packet (opcode 5) and silence both count as a refusal.
    EXPECT_NE(refused.out, "opcode 3\n") << refused.err;
    rfltest::pumpFor(300);
    // The one status is the running report that start() waited for.
    EXPECT_EQ(sink_.statuses.size(), 1u) << "a refused request reports nothing";
    EXPECT_EQ(other.done, 0u);
    EXPECT_EQ(unselected.done, 0u);

    // Selected while the server runs: the same request must now succeed without a restart.
    unselected.selected = 1;
    auto served =
        testsupport::runProcess(testsupport::tftpFetchCommand(testsupport::TFTP_HPA, 69, "restore.bin", copy));
    EXPECT_TRUE(testsupport::tftpFetchSucceeded(testsupport::TFTP_HPA, served)) << served.out << served.err;
    // The record and the posted status reach the test by different routes, so the wait covers
    // both.
    ASSERT_TRUE(rfltest::pumpUntil([&] { return unselected.done == 1 && sink_.has(TFTP_STATUS_DEVICE_PROGRESS); }));
    EXPECT_STREQ(unselected.status_text, "Restored from restore.bin");
    EXPECT_EQ(testsupport::runProcess({"cmp", root_.file("restore.bin"), copy}).exitCode, 0);
    EXPECT_TRUE(sink_.has(TFTP_STATUS_DEVICE_PROGRESS));
    EXPECT_EQ(other.done, 0u);
}

TEST_F(RecoveryTftp, TransferThatFailsMarksTheDeviceDoneAndNamesIt)
{
    device_info_s& device = addDevice("00:1d:c1:00:00:03", "127.0.0.1", 1);
    start();
    // A client that asks and then never acknowledges: the server gives up after its abort time.
    auto silent = testsupport::runProcess(
        {testsupport::python3(), "-c",
         "import socket\ns=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
         "s.sendto(b'\\x00\\x01restore.bin\\x00octet\\x00',('127.0.0.1',69))\ns.settimeout(3)\ns.recvfrom(600)"});
    // A receive that timed out would raise and exit non-zero, so 0 proves that the server did
    // answer before the client fell silent.
    EXPECT_EQ(silent.exitCode, 0) << silent.err;
    ASSERT_TRUE(rfltest::pumpUntil([&] { return sink_.has(TFTP_STATUS_DEVICE_FAILED); }, 20000));
    EXPECT_EQ(device.done, RFL_DONE_FAILED);
    // rfind with position 0 tests for a prefix; whatever follows the time-out text is left open.
    EXPECT_EQ(std::string(device.status_text).rfind("Failed to recover from restore.bin: operation timed out", 0), 0u)
        << "the row says the transfer failed: " << device.status_text;
    for (const tftp_status_detail_t& record : sink_.statuses) {
        if (record.status == TFTP_STATUS_DEVICE_FAILED) {
            EXPECT_EQ(std::string(record.text).rfind("Device 00:1d:c1:00:00:03 failed to recover: ", 0), 0u)
                << record.text;
        }
    }
}

struct ServeCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* label;
    const char* requested;
    std::vector<std::string> listedNames;
    const char* listedAddress; // nullptr: no address listed
    bool served;
};

// GoogleTest finds this by argument-dependent lookup and prints the label instead of the struct's
// raw bytes.
void PrintTo(const ServeCase& c, std::ostream* os)
{
    *os << c.label;
}

class UpdateTftp : public TftpWorker, public testing::WithParamInterface<ServeCase> {};

// Update mode hands out the files the upgrade page listed, to the devices it listed, and nothing
// else: the wizard's logs beside them (local paths, device names and addresses) stay on the host.
TEST_P(UpdateTftp, ServesOnlyTheListedFilesToTheListedDevices)
{
    if (!testsupport::haveProgram("curl"))
        GTEST_SKIP() << "curl is not installed (scripts/install-deps.sh)";
    // All four files exist, so a refused log is refused for not being listed. Each starts with its
    // own name, which would expose a mix-up between them.
    for (const char* name : {"abc.ovk", "abc_v1.ovk", "upgrade_tool_log.txt", "upgrade_thread.log"})
        ASSERT_TRUE(testsupport::writeFile(root_.file(name), std::string(name) + bytes(700)));
    std::vector<uint32_t> addresses;
    if (GetParam().listedAddress != nullptr)
        addresses.push_back(inet_addr(GetParam().listedAddress));
    env_.m_tftpServed.serve(GetParam().listedNames, addresses);
    start(1);
    const std::string copy = local_.file("copy");
    // A refusal may come as silence, so those cases give up after 2 seconds; a real transfer gets
    // 30.
    const auto fetched = testsupport::runProcess(
        {"curl", "--silent", "--show-error", "--max-time", GetParam().served ? "30" : "2", "--output", copy,
         "tftp://127.0.0.1:" + std::to_string(RFL_TFTP_UPDATE_PORT) + "/" + GetParam().requested});
    if (GetParam().served) {
        EXPECT_EQ(fetched.exitCode, 0) << fetched.err;
        // For abc.ovk that is 7 + 700 = 707 bytes, one full block and one of 195.
        EXPECT_EQ(testsupport::fileContent(copy), std::string(GetParam().requested) + bytes(700));
    } else {
        EXPECT_NE(fetched.exitCode, 0) << "served " << testsupport::fileContent(copy).size() << " bytes";
        // Checked besides the exit code, since a transfer that breaks off midway also fails but
        // leaves data behind.
        EXPECT_EQ(testsupport::fileContent(copy), "");
    }
}

const std::vector<std::string> kThisRun{"abc.ovk", "abc_v1.ovk"};

// The client is always 127.0.0.1. The refused cases change the requested name or the listed
// address, and the last one lists nothing at all.
INSTANTIATE_TEST_SUITE_P(Requests, UpdateTftp,
                         testing::Values(ServeCase{"file_to_device", "abc.ovk", kThisRun, "127.0.0.1", true},
                                         ServeCase{"rewrite_to_device", "abc_v1.ovk", kThisRun, "127.0.0.1", true},
                                         ServeCase{"wizard_log", "upgrade_tool_log.txt", kThisRun, "127.0.0.1", false},
                                         ServeCase{"thread_log", "upgrade_thread.log", kThisRun, "127.0.0.1", false},
                                         ServeCase{"name_in_other_case", "ABC.OVK", kThisRun, "127.0.0.1", false},
                                         ServeCase{"host_not_upgraded", "abc.ovk", kThisRun, "10.9.8.7", false},
                                         ServeCase{"no_upgrade_running", "abc.ovk", {}, nullptr, false}),
                         [](const testing::TestParamInfo<ServeCase>& testInfo) {
                             return std::string(testInfo.param.label);
                         });

} // namespace
