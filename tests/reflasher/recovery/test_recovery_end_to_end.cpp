// A whole recovery as the wizard runs it: the simulated conmon manager names the veth end "vA"
// as the served interface; a python3 failsafe device on the far end "vB" (second namespace, no
// address) is found on 6700, ticked and started; it gets its ACK from the alias 1.0.0.2 and
// fetches the restore image over TFTP; "Recovery image uploaded." follows and the alias goes,
// also when the program quits in the middle of the recovery. Devices that retry every second,
// ask again for an old address or fetch a file that is not there are recovered, or shown failed.
// What other hosts on the link send cannot end the wizard or a device's recovery: a burst of
// thousands of requests leaves the page and its conmon manager client served, a request naming
// another server is not for this one, and a device that never takes its answer is given up after
// the bound while the next one is recovered; each run ends by itself with the right counts.
// The recovery form's column names before the upgrade page's list names its own alike at file
// scope (clang's -Wshadow).
#include "FrameRecovery/FrameRecovery.h"

#include "App/ProgramEnd.h"
#include "App/UpgradeWizard.h"
#include "FrameBrowse/FrameBrowse.h"
#include "FrameMain/FrameMain.h"
#include "FrameSelectFile/FrameSelectFile.h"
#include "FrameSelectNetwork/FrameSelectNetwork.h"
#include "FrameStartTftp/FrameStartTftp.h"
#include "FrameUpgrade/FrameUpgrade.h"
#include "Libs/bootp/bootp_server.h"
#include "CmmServicePeer.h"
#include "BootpRequests.h"
#include "PrivateNetwork.h"
#include "RecoveryKit.h"
#include "TempDir.h"
#include "TestPaths.h"
#include "TestProcess.h"
#include "ZupFakeClock.h"
#include "cmm/cmm_client.h"
#include "cmm/cmm_records.h"
#include "env/zup_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/stattext.h>

namespace {

using namespace recoverytest;

const char kDeviceMac[] = "02:00:00:00:00:01";
const char kSecondMac[] = "02:00:00:00:00:02";

std::string addressesOfA()
{
    return testsupport::runProcess({"ip", "-4", "-o", "addr", "show", "dev", "vA"}).out;
}

bool hasAlias()
{
    return addressesOfA().find(" 1.0.0.2/24 ") != std::string::npos;
}

// True once something listens on the UDP port.
bool udpBound(unsigned port)
{
    const std::string listed = testsupport::runProcess({"ss", "-uanH", "sport", "= :" + std::to_string(port)}).out;
    return !listed.empty();
}

// A DHCP request from the device, as hex for the device peer.
std::string request(uint8_t type, uint32_t xid, const char* requested = nullptr, const char* mac = kDeviceMac,
                    void (*change)(bootptest::Request&) = nullptr)
{
    bootptest::Request packet;
    packet.xid = xid;
    packet.mac = mac;
    packet.options = bootptest::messageType(type);
    if (requested != nullptr)
        packet.options = bootptest::operator+(bootptest::requestedAddress(requested), packet.options);
    if (change != nullptr)
        change(packet);
    return bootptest::hex(bootptest::encode(packet));
}

std::string failsafeDevice()
{
    return testsupport::sourcePath("tests/peers/failsafe/failsafe_device.py");
}

class RecoveryEndToEnd : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(rfltest::startWx());
        std::string why;
        ASSERT_TRUE(peer_.create(why)) << why;
        ASSERT_TRUE(service_.ready());
        ASSERT_EQ(zup_env_setup(&sdkEnv_), ZUP_ERR_SUCCESS);
        ASSERT_EQ(testsupport::runProcess({"mkdir", "-p", resources_.path() + "/Restore"}).exitCode, 0);
        std::ofstream image(resources_.path() + "/Restore/QLM.ovk", std::ios::binary);
        for (int i = 0; i < 5000; ++i)
            image.put(static_cast<char>((i * 13 + 5) & 0xFF));
        image.close();
        env_->m_tmpDir = wxFileName::DirName(tmp_.path());
        WizardPaths paths;
        paths.resourceDir = wxString::FromUTF8(resources_.path());
        // The program's own end, which ends only a main loop that runs (runMainLoop).
        wizard_ = std::make_unique<UpgradeWizard>(env_.get(), "1.2.3", paths, [this] {
            ++exits_;
            endProgram();
        });
        wizard_->createPages(sdkEnv_);
        ASSERT_FALSE(service_.next({"\"recv\"", "\"opcode\": 1,"}).empty());
        ASSERT_TRUE(service_.command(R"(state {"current": [{"name": "vA", "mac": "02:00:5e:00:00:0a"}]})"));
        ASSERT_TRUE(service_.command("push state"));
        ASSERT_TRUE(rfltest::pumpUntil([&] {
            const cmm_state* state = cmm_client_get_system_state(env_->m_cmmClient);
            return state != nullptr && cmm_state_get_current_config(state) != nullptr;
        }));
        page_ = wizard_->recoveryPage();
    }
    void TearDown() override
    {
        bootp_server_set_device_timeout_ms(0);
        endPages();
        if (sdkEnv_ != nullptr)
            zup_env_release(sdkEnv_);
    }

    // What the end of the program does to the pages.
    void endPages()
    {
        if (!wizard_)
            return;
        for (wxFrame* page :
             {static_cast<wxFrame*>(wizard_->startPage()), static_cast<wxFrame*>(wizard_->filePage()),
              static_cast<wxFrame*>(wizard_->tftpPage()), static_cast<wxFrame*>(wizard_->upgradePage()),
              static_cast<wxFrame*>(wizard_->recoveryPage()), static_cast<wxFrame*>(wizard_->browsePage()),
              static_cast<wxFrame*>(wizard_->networkPage())})
            delete page;
        wizard_.reset();
        page_ = nullptr;
    }

    // Runs the failsafe device script on vB.
    testsupport::ProcessResult device(std::vector<std::string> arguments, int timeoutMs = 60000)
    {
        arguments.insert(arguments.begin(), {testsupport::python3(), failsafeDevice()});
        return testsupport::runProcess(peer_.inside(arguments), {}, timeoutMs);
    }

    // Scans until the devices are listed, stops the scan, ticks them and starts.
    void findTickAndStart(const std::vector<std::string>& macs = {kDeviceMac})
    {
        findAndTick(macs);
        if (HasFatalFailure())
            return;
        boxes_.answer(wxID_OK); // "Recover the selected device?"
        rfltest::click(rfltest::child<wxButton>(page_, "start"));
        ASSERT_TRUE(page_->recovering()) << boxes_.messages();
        ASSERT_TRUE(rfltest::pumpUntil([&] { return hasAlias() && udpBound(69); }, 20000))
            << addressesOfA() << boxes_.messages();
    }

    // The devices heard by a scan, the scan stopped and the devices ticked.
    void findAndTick(const std::vector<std::string>& macs = {kDeviceMac})
    {
        page_->StartRecoveryFindThread();
        ASSERT_TRUE(page_->scanning());
        ASSERT_TRUE(rfltest::pumpUntil([&] { return udpBound(6700); }));
        for (const std::string& mac : macs) {
            const auto sent = device({"request", "--interface", "vB", "--mac", mac, "--message-type", "1"});
            ASSERT_EQ(sent.exitCode, 0) << sent.err;
        }
        const int rows = static_cast<int>(macs.size());
        ASSERT_TRUE(rfltest::pumpUntil([&] { return grid(page_)->GetNumberRows() == rows; }));
        for (int row = 0; row < rows; ++row) {
            EXPECT_EQ(grid(page_)->GetCellValue(row, WxFrameRecovery::COL_MAC), macs[static_cast<size_t>(row)]);
            EXPECT_EQ(grid(page_)->GetCellValue(row, WxFrameRecovery::COL_RX_PORT), "6700");
            EXPECT_EQ(grid(page_)->GetCellValue(row, WxFrameRecovery::COL_TX_PORT), "6800");
        }
        rfltest::click(rfltest::child<wxButton>(page_, "scan")); // "Stop Scan"
        ASSERT_FALSE(page_->scanning());
        for (int row = 0; row < rows; ++row) {
            clickCell(page_, row, WxFrameRecovery::COL_TICK);
            ASSERT_EQ(env_->m_devices.devices[row].selected, 1);
        }
    }

    testsupport::PeerNamespace peer_{testsupport::VethPair{"vA", "", {"10.77.0.1/24"}, "vB", "", {}}};
    cmmpeer::CmmServicePeer service_{8850, {}};
    zup_env* sdkEnv_ = nullptr;
    testsupport::TempDir tmp_;
    testsupport::TempDir resources_;
    testsupport::TempDir fetched_;
    std::unique_ptr<UpgradeEnv> env_ = std::make_unique<UpgradeEnv>();
    std::unique_ptr<UpgradeWizard> wizard_;
    rfltest::ModalAnswers boxes_;
    FrameRecovery* page_ = nullptr;
    int exits_ = 0;
};

TEST_F(RecoveryEndToEnd, DeviceGetsItsAddressAndTheImageThenTheAliasGoes)
{
    // Wireshark's own reading of what reaches the device (6800 decoded as DHCP); tshark takes a
    // while to start, so it starts first.
    testsupport::BackgroundProcess capture(peer_.inside(
        {"sh", "-c", "exec tshark -i vB -l -V -n -d udp.port==6800,dhcp -f 'udp dst port 6800' -c 2 2>&1"}));
    findTickAndStart();
    ASSERT_TRUE(capture.waitForOutput("Capturing on", 60000)) << capture.readAvailable();
    const std::string copy = fetched_.path() + "/QLM.ovk";
    const auto device = testsupport::runProcess(
        peer_.inside({testsupport::python3(), testsupport::sourcePath("tests/peers/failsafe/failsafe_device.py"),
                      "exchange", "--interface", "vB", "--wait", "5", "--fetch", "QLM.ovk", copy, request(1, 0x5001),
                      request(3, 0x5002, "1.0.0.3")}),
        {}, 60000);
    ASSERT_EQ(device.exitCode, 0) << device.err;
    EXPECT_NE(device.out.find("\ntftp 0"), std::string::npos) << device.out << device.err;
    EXPECT_EQ(testsupport::runProcess({"cmp", resources_.path() + "/Restore/QLM.ovk", copy}).exitCode, 0);
    ASSERT_TRUE(capture.waitForOutput("2 packets captured", 20000));
    const std::string decoded = capture.readAvailable();
    for (const char* seen :
         {"Message type: Boot Reply (2)", "Your (client) IP address: 1.0.0.3", "Next server IP address: 1.0.0.2",
          "Option: (53) DHCP Message Type (ACK)", "Option: (12) Host Name"})
        EXPECT_NE(decoded.find(seen), std::string::npos) << seen << "\n" << decoded;
    ASSERT_TRUE(rfltest::pumpUntil(
        [&] { return boxes_.messages().find("Recovery image uploaded.") != std::string::npos; }, 20000))
        << boxes_.messages();
    EXPECT_FALSE(page_->recovering());
    EXPECT_EQ(grid(page_)->GetCellValue(0, WxFrameRecovery::COL_IP), "1.0.0.3");
    EXPECT_EQ(grid(page_)->GetCellValue(0, WxFrameRecovery::COL_STATUS), "Restored from QLM.ovk");
    ASSERT_TRUE(rfltest::pumpUntil([&] { return !hasAlias(); }, 10000)) << addressesOfA();
}

// A device as impatient as some loaders: it waits one second for each reply, asks twice with the
// same DISCOVER, then (its REQUEST answered late, or so it thinks) starts over with a new
// transaction and asks for the address it had before the reboot. Every request is answered with
// the one address it was given, and it recovers.
TEST_F(RecoveryEndToEnd, ImpatientDeviceAskingForAnOldAddressIsRecovered)
{
    findTickAndStart();
    const std::string copy = fetched_.path() + "/QLM.ovk";
    const auto device = testsupport::runProcess(
        peer_.inside({testsupport::python3(), testsupport::sourcePath("tests/peers/failsafe/failsafe_device.py"),
                      "exchange", "--interface", "vB", "--wait", "1", "--fetch", "QLM.ovk", copy, request(1, 0x6001),
                      request(1, 0x6001), request(3, 0x6001, "1.0.0.3"), request(1, 0x6002),
                      request(3, 0x6002, "1.0.0.77")}),
        {}, 60000);
    ASSERT_EQ(device.exitCode, 0) << device.err;
    EXPECT_EQ(device.out.find("none"), std::string::npos) << "every request answered:\n" << device.out;
    size_t replies = 0;
    std::istringstream lines(device.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.size() < 2 * BOOTP_PACKET_SIZE)
            continue;
        ++replies;
        EXPECT_EQ(bootptest::dotted(bootptest::unhex(line), BOOTP_OFFSET_YIADDR), "1.0.0.3") << line;
    }
    EXPECT_EQ(replies, 5u) << device.out;
    EXPECT_NE(device.out.find("\ntftp 0"), std::string::npos) << device.out << device.err;
    ASSERT_TRUE(rfltest::pumpUntil(
        [&] { return boxes_.messages().find("Recovery image uploaded.") != std::string::npos; }, 20000))
        << boxes_.messages();
    EXPECT_EQ(grid(page_)->GetCellValue(0, WxFrameRecovery::COL_IP), "1.0.0.3");
    EXPECT_EQ(grid(page_)->GetCellValue(0, WxFrameRecovery::COL_STATUS), "Restored from QLM.ovk");
    EXPECT_EQ(rfltest::child<wxStaticText>(page_, "status")->GetLabel(), "Safe Recovery Done.");
}

// The device asks for a file the restore folder does not hold: TFTP error 1. The recovery ends
// saying so: no success text, the row tells the failure, the summary counts it.
TEST_F(RecoveryEndToEnd, MissingImageEndsAsAFailure)
{
    findTickAndStart();
    const auto device = testsupport::runProcess(
        peer_.inside({testsupport::python3(), testsupport::sourcePath("tests/peers/failsafe/failsafe_device.py"),
                      "exchange", "--interface", "vB", "--wait", "5", "--fetch", "missing.ovk",
                      fetched_.path() + "/missing.ovk", request(1, 0x7001), request(3, 0x7002, "1.0.0.3")}),
        {}, 60000);
    ASSERT_EQ(device.exitCode, 0) << device.err;
    ASSERT_TRUE(rfltest::pumpUntil([&] { return !page_->recovering(); }, 20000)) << boxes_.messages();
    EXPECT_EQ(boxes_.messages().find("Recovery image uploaded."), std::string::npos) << boxes_.messages();
    ASSERT_FALSE(boxes_.seen().empty());
    EXPECT_EQ(boxes_.seen().back().title, "Recovery failed") << boxes_.messages();
    EXPECT_EQ(boxes_.seen().back().message.rfind("The recovery image reached 0 of 1 selected devices; 1 failed.", 0),
              0u)
        << boxes_.messages();
    EXPECT_EQ(
        grid(page_)->GetCellValue(0, WxFrameRecovery::COL_STATUS).rfind("Failed to recover from missing.ovk: ", 0), 0u)
        << grid(page_)->GetCellValue(0, WxFrameRecovery::COL_STATUS);
    EXPECT_EQ(rfltest::child<wxStaticText>(page_, "status")->GetLabel(),
              "Safe Recovery ended: 0 of 1 devices got their image, 1 failed.");
}

// The service stopping while a modal window of the wizard is shown for real: the network page's
// watch, running in that window's own loop, asks for the end after its box, and the program ends
// once the window closes (the end asked inside it was lost). A recovery under the window goes
// with the program, its alias too.
struct ModalWindow {
    const char* name;
    bool recovering; // a recovery runs under the window
    wxFrame* (*page)(const UpgradeWizard&);
    const char* button;
    const char* title;
    const char* message;
    int closedWith; // the user's answer
};

void PrintTo(const ModalWindow& row, std::ostream* out)
{
    *out << row.name;
}

class ServiceLostUnderAModalWindow : public RecoveryEndToEnd, public testing::WithParamInterface<ModalWindow> {};

TEST_P(ServiceLostUnderAModalWindow, TheProgramEndsOnceTheWindowCloses)
{
    const ModalWindow& row = GetParam();
    if (row.recovering)
        findTickAndStart();
    wxFrame* page = row.page(*wizard_);
    page->Show();
    boxes_.letShow(90000, [&](wxDialog*) { ASSERT_TRUE(service_.process().write("stop\n")); });
    // "Reflasher was unable to connect to the Conmon manager.": OK, then the user closes the window.
    boxes_.answer(wxID_OK, [&](wxDialog*) { boxes_.closeShownLater(row.closedWith); });
    wxTheApp->CallAfter([&] { rfltest::click(rfltest::child<wxButton>(page, row.button)); });
    EXPECT_TRUE(rfltest::runMainLoop(120000)) << "the program ran on; " << boxes_.messages();

    const std::vector<rfltest::ModalAnswers::Seen>& seen = boxes_.seen();
    const auto window = std::find_if(seen.begin(), seen.end(), [&](const rfltest::ModalAnswers::Seen& box) {
        return box.title == row.title && box.message == row.message;
    });
    ASSERT_NE(window, seen.end()) << boxes_.messages();
    EXPECT_FALSE(window->outlived) << "the window was not closed";
    ASSERT_EQ(seen.end() - window, 2) << boxes_.messages();
    EXPECT_EQ(window[1].message.rfind("Reflasher was unable to connect to the Conmon manager.", 0), 0u);
    EXPECT_GE(exits_, 1);
    endPages();
    EXPECT_FALSE(hasAlias()) << addressesOfA();
}

INSTANTIATE_TEST_SUITE_P(Windows, ServiceLostUnderAModalWindow,
                         testing::Values(ModalWindow{"TheFileChooser", false,
                                                     [](const UpgradeWizard& w) -> wxFrame* { return w.filePage(); },
                                                     "browse", "Choose firmware image for update", "", wxID_CANCEL},
                                         ModalWindow{
                                             "TheAbortQuestion", true,
                                             [](const UpgradeWizard& w) -> wxFrame* { return w.recoveryPage(); },
                                             "start", "WARNING", "Abort recovery?", wxID_NO}),
                         [](const testing::TestParamInfo<ModalWindow>& row) { return std::string(row.param.name); });

// "Recover the selected device?" is open when the service stops; the box that says so comes over
// it and the user closes it, then answers the question OK if it is still there: no recovery
// begins (no BOOTP run, no alias address), and the program ends.
TEST_F(RecoveryEndToEnd, RecoverQuestionAnsweredAfterTheServiceBoxStartsNothing)
{
    findAndTick();
    if (HasFatalFailure())
        return;
    boxes_.letShow(90000,
                   [&](wxDialog*) { wxTheApp->CallAfter([&] { ASSERT_TRUE(service_.process().write("stop\n")); }); });
    boxes_.letShow(
        90000, [&](wxDialog*) { boxes_.closeShownLater(wxID_OK); }, [&] { boxes_.closeShownLater(wxID_OK); });
    wxTheApp->CallAfter([&] { rfltest::click(rfltest::child<wxButton>(page_, "start")); });
    EXPECT_TRUE(rfltest::runMainLoop(120000)) << "the program ran on; " << boxes_.messages();

    const std::vector<rfltest::ModalAnswers::Seen>& seen = boxes_.seen();
    ASSERT_EQ(seen.size(), 2u) << boxes_.messages();
    EXPECT_EQ(seen[0].message.rfind("Recover the selected device?", 0), 0u);
    EXPECT_FALSE(seen[0].outlived);
    EXPECT_EQ(seen[1].message.rfind("Reflasher was unable to connect to the Conmon manager.", 0), 0u);
    EXPECT_GE(exits_, 1);
    EXPECT_FALSE(page_->recovering());
    EXPECT_FALSE(hasAlias()) << addressesOfA();
}

TEST_F(RecoveryEndToEnd, QuittingMidRunRemovesTheAliasFirst)
{
    findTickAndStart();
    wxCloseEvent close(wxEVT_CLOSE_WINDOW, page_->GetId());
    close.SetEventObject(page_);
    page_->GetEventHandler()->ProcessEvent(close);
    EXPECT_EQ(exits_, 1);
    EXPECT_FALSE(hasAlias()) << "the program leaves only after the alias is gone: " << addressesOfA();
    EXPECT_NE(addressesOfA().find(" 10.77.0.1/24 "), std::string::npos);
}

// 300 devices asking 20 times each, as fast as the link takes them, while the page scans. The
// SDK clock runs ten times as fast, so the conmon manager client's silence limit (31 s) passes
// in about 3 s: a GUI thread held up that long by the burst would make it declare the service
// lost and end the wizard. It is served on time instead, the service's news reaches it at once,
// every device heard is listed, and another round of the same requests changes nothing on the
// page.
TEST_F(RecoveryEndToEnd, BurstOfRequestsLeavesThePageAndItsServicesServed)
{
    page_->StartRecoveryFindThread();
    ASSERT_TRUE(rfltest::pumpUntil([&] { return udpBound(6700); }));
    testsupport::ZupScaledClock quick(10);
    const auto burst = device({"request", "--interface", "vB", "--mac", "02:00:00:00:10:00", "--devices", "300",
                               "--count", "20", "--message-type", "1"});
    ASSERT_EQ(burst.exitCode, 0) << burst.err;
    rfltest::pumpFor(4000); // past the silence limit
    EXPECT_EQ(exits_, 0);
    EXPECT_TRUE(boxes_.seen().empty()) << boxes_.messages();
    ASSERT_EQ(cmm_client_get_connection_state(env_->m_cmmClient), CMM_CLIENT_CONNECTION_STATE_CONNECTED);
    ASSERT_TRUE(service_.command(R"(state {"device": "after-burst"})"));
    ASSERT_TRUE(service_.command("push state"));
    ASSERT_TRUE(rfltest::pumpUntil(
        [&] {
            const cmm_state* state = cmm_client_get_system_state(env_->m_cmmClient);
            const char* name = state != nullptr ? cmm_state_get_orvik_device_name(state) : nullptr;
            return name != nullptr && std::strcmp(name, "after-burst") == 0;
        },
        10000));
    // A burst may be more than the finder's socket holds: one more round, paced, so that every
    // device has been heard.
    const auto paced = device({"request", "--interface", "vB", "--mac", "02:00:00:00:10:00", "--devices", "300",
                               "--message-type", "1", "--pace", "0.001"});
    ASSERT_EQ(paced.exitCode, 0) << paced.err;
    const auto listedAll = [&] {
        std::lock_guard<std::mutex> lock(device_set_lock());
        return env_->m_devices.count == 300 && grid(page_)->GetNumberRows() == 300;
    };
    ASSERT_TRUE(rfltest::pumpUntil(listedAll, 20000)) << env_->m_devices.count << " recorded";
    rfltest::pumpFor(1000);
    const unsigned refreshes = page_->listRefreshes();
    const auto again = device({"request", "--interface", "vB", "--mac", "02:00:00:00:10:00", "--devices", "300",
                               "--count", "3", "--message-type", "1"});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    rfltest::pumpFor(1000);
    EXPECT_EQ(page_->listRefreshes(), refreshes) << "repeats of listed devices redrew the grid";
    EXPECT_TRUE(page_->scanning());
    EXPECT_EQ(exits_, 0);
}

// Any host may send a request with a ticked device's MAC that names another server: it is not
// for this server, and the device's own requests are answered as before; the run ends by itself.
TEST_F(RecoveryEndToEnd, RequestNamingAnotherServerLeavesTheDeviceServed)
{
    findTickAndStart();
    const auto spoofed =
        device({"exchange", "--interface", "vB", "--wait", "1",
                request(1, 0x5101, nullptr, kDeviceMac, [](bootptest::Request& r) { r.sname = "elsewhere"; })});
    ASSERT_EQ(spoofed.exitCode, 0) << spoofed.err;
    EXPECT_EQ(spoofed.out, "none\n");
    const std::string copy = fetched_.path() + "/QLM.ovk";
    const auto own = device({"exchange", "--interface", "vB", "--wait", "5", "--fetch", "QLM.ovk", copy,
                             request(1, 0x5101), request(3, 0x5102, "1.0.0.3")});
    ASSERT_EQ(own.exitCode, 0) << own.err;
    EXPECT_EQ(own.out.find("none"), std::string::npos) << own.out;
    EXPECT_NE(own.out.find("\ntftp 0"), std::string::npos) << own.out << own.err;
    ASSERT_TRUE(rfltest::pumpUntil([&] { return !page_->recovering(); }, 20000)) << boxes_.messages();
    EXPECT_NE(boxes_.messages().find("Recovery image uploaded."), std::string::npos) << boxes_.messages();
    EXPECT_EQ(grid(page_)->GetCellValue(0, WxFrameRecovery::COL_STATUS), "Restored from QLM.ovk");
    EXPECT_EQ(rfltest::child<wxStaticText>(page_, "status")->GetLabel(), "Safe Recovery Done.");
}

// The first ticked device asks without the broadcast flag, so no answer can reach it: it is
// given up when its time is over (3 s here, on the SDK clock that the test moves), and the device
// after it is recovered; the run ends by itself and counts the first one failed.
TEST_F(RecoveryEndToEnd, DeviceNeverAnsweredFailsInTimeAndTheNextIsRecovered)
{
    // The SDK clock stands still from here on, so the second device's time does not run out
    // however long it takes to ask and fetch; moved on only past the first device's time (well
    // short of the conmon manager client's silence limit).
    zup_utime now{};
    zup_clock_get(&now);
    testsupport::ZupFakeClock clock(now);
    bootp_server_set_device_timeout_ms(3000);
    findTickAndStart({kDeviceMac, kSecondMac});
    const auto unanswered =
        device({"exchange", "--interface", "vB", "--wait", "1",
                request(1, 0x5201, nullptr, kDeviceMac, [](bootptest::Request& r) { r.broadcast = false; })});
    ASSERT_EQ(unanswered.exitCode, 0) << unanswered.err;
    EXPECT_EQ(unanswered.out, "none\n");
    // Its request handled: the server serves it (its time began with the run).
    ASSERT_TRUE(rfltest::pumpUntil(
        [&] {
            std::lock_guard<std::mutex> lock(device_set_lock());
            return std::strcmp(env_->m_devices.devices[0].status_text, "Acquiring IP addr..") == 0;
        },
        20000));
    clock.advanceMs(3001);
    ASSERT_TRUE(rfltest::pumpUntil(
        [&] {
            std::lock_guard<std::mutex> lock(device_set_lock());
            return env_->m_devices.devices[0].done == RFL_DONE_FAILED;
        },
        20000));
    const std::string copy = fetched_.path() + "/QLM.ovk";
    const auto next = device({"exchange", "--interface", "vB", "--wait", "5", "--fetch", "QLM.ovk", copy,
                              request(1, 0x5202, nullptr, kSecondMac), request(3, 0x5203, nullptr, kSecondMac)});
    ASSERT_EQ(next.exitCode, 0) << next.err;
    EXPECT_EQ(next.out.find("none"), std::string::npos) << next.out;
    EXPECT_NE(next.out.find("\ntftp 0"), std::string::npos) << next.out << next.err;
    ASSERT_TRUE(rfltest::pumpUntil([&] { return !page_->recovering(); }, 20000)) << boxes_.messages();
    ASSERT_FALSE(boxes_.seen().empty());
    EXPECT_EQ(boxes_.seen().back().title, "Recovery failed") << boxes_.messages();
    EXPECT_EQ(boxes_.seen().back().message.rfind("The recovery image reached 1 of 2 selected devices; 1 failed.", 0),
              0u)
        << boxes_.messages();
    EXPECT_EQ(grid(page_)->GetCellValue(0, WxFrameRecovery::COL_STATUS).rfind("Timed out", 0), 0u)
        << grid(page_)->GetCellValue(0, WxFrameRecovery::COL_STATUS);
    EXPECT_EQ(grid(page_)->GetCellValue(1, WxFrameRecovery::COL_STATUS), "Restored from QLM.ovk");
    EXPECT_EQ(rfltest::child<wxStaticText>(page_, "status")->GetLabel(),
              "Safe Recovery ended: 1 of 2 devices got their image, 1 failed.");
}

} // namespace
