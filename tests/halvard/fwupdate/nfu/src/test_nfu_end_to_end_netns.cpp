// Module updates end to end through the facade, as the firmware-update dialog drives them: the
// simulated control-and-monitoring service (8900) and conmon manager (8850), and two modules
// advertised by a private avahi-daemon on the far side of a veth pair ("_netaudio-arc._udp" and
// "_netaudio-cmc._udp" under each module's name), found by the engine's browse on the near side.
// The modules fetch the .ovk with tftp-hpa from the facade's TFTP server on 127.0.0.1:1999, which
// serves it to the module being flashed only. The
// engine runs on a settable clock, moved in steps of 1 s. The program runs in PID and network
// namespaces of its own. Real root only (avahi-daemon, tcpdump): skipped otherwise.
#include "AvahiSide.h"
#include "CmmServicePeer.h"
#include "EngineClock.h"
#include "EngineOnThread.h"
#include "EngineRecorder.h"
#include "NfaTestKit.h"
#include "RecordingDialog.h"

#include "AppLog/hlvdLogger.h"
#include "TempDir.h"
#include "TestPaths.h"
#include "TestProcess.h"
#include "UdpPeer.h"
#include "vsock/vsock_wrapped.h"

#include <clocale>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <net/if.h>
#include <regex>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using nfutest::RecordingDialog;

const char* const kLink = "hvnfu";
// The modules fetch over loopback, so their own address is 127.0.0.1.
const char* const kModA = "mod-a,001dc1000000aa01,0x0300,ip=127.0.0.1";
const char* const kModB = "mod-b,001dc1000000aa02,0x0200,ip=127.0.0.1";
// Advertised only by its control-and-monitoring service: never listed.
const char* const kModC = "mod-c,001dc1000000aa03,0x0300";

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// From the kernel of this network namespace (/sys shows the one it was mounted in).
std::vector<u8> macOf(const std::string& interfaceName)
{
    const int probe = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, interfaceName.c_str(), IFNAMSIZ - 1);
    const bool known = probe >= 0 && ioctl(probe, SIOCGIFHWADDR, &request) == 0;
    if (probe >= 0) {
        close(probe);
    }
    if (!known) {
        return {};
    }
    const u8* bytes = reinterpret_cast<const u8*>(request.ifr_hwaddr.sa_data);
    return std::vector<u8>(bytes, bytes + 6);
}

class NfuEndToEnd : public testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        if (!testsupport::AvahiSide::available(why)) {
            GTEST_SKIP() << why;
        }
        if (!testsupport::haveProgram("tftp")) {
            GTEST_SKIP() << "tftp-hpa is not installed";
        }
        nfatest::startTaskLayer();
        static const bool sockets = [] { return vsock_wrappedSocketInitModule() >= 0; }();
        ASSERT_TRUE(sockets);
        std::setlocale(LC_ALL, "C.UTF-8");
        ASSERT_EQ(hlvdLogger_setPath(m_dir.file("AppLog.log").c_str()), 0);
        // The PID namespace's network namespace starts with loopback down.
        ASSERT_EQ(testsupport::runProcess({"ip", "link", "set", "lo", "up"}).exitCode, 0);
        ASSERT_TRUE(m_peer.create(why)) << why;
        for (const char* module : {"mod-a", "mod-b"}) {
            const std::string id = std::string(module) == "mod-a" ? "001dc1000000aa01" : "001dc1000000aa02";
            ASSERT_TRUE(m_far.addStaticService(module, "_netaudio-arc._udp", 4440, {"router_vers=4.2.1"}));
            ASSERT_TRUE(m_far.addStaticService(module, "_netaudio-cmc._udp", 8800, {"id=" + id, "process=0"}));
        }
        ASSERT_TRUE(m_far.addStaticService("mod-c", "_netaudio-cmc._udp", 8800, {"id=001dc1000000aa03", "process=0"}));
        ASSERT_TRUE(m_near.start(why)) << why;
        ASSERT_TRUE(m_far.start(why)) << why;
        setenv("DBUS_SYSTEM_BUS_ADDRESS", m_near.busAddress().c_str(), 1);
        setenv("AVAHI_COMPAT_NOWARN", "1", 1);
        // The module firmware file to serve; the engine finds the simulated conmon manager by its
        // process name in this PID namespace's /proc.
        ASSERT_EQ(testsupport::runProcess({"mkdir", "-p", m_dir.file("srv"), m_dir.file("fetched")}).exitCode, 0);
        ASSERT_EQ(
            testsupport::runProcess({testsupport::python3(), nfatest::ovkWriterScript(), m_dir.file("ovk")}).exitCode,
            0);
        ASSERT_EQ(testsupport::runProcess({"cp", m_dir.file("ovk/v3_valid.ovk"), ovkPath()}).exitCode, 0);
        startServices();
    }
    void TearDown() override
    {
        m_facade.reset();
        m_cmm.reset();
        if (m_conmon) {
            m_conmon->stop();
        }
    }

    std::string ovkPath() { return m_dir.file("srv/fw.ovk"); }

    void startServices()
    {
        const std::string link = std::string(kLink) + "0";
        const std::string networks = std::to_string(if_nametoindex(link.c_str())) + "," + m_peer.ourAddress() + ",1";
        const std::string keep = ",keep=" + m_dir.file("fetched");
        m_conmon = std::make_unique<testsupport::BackgroundProcess>(std::vector<std::string>{
            testsupport::python3(), testsupport::sourcePath("tests/peers/conmon/conmon_service.py"), "--networks",
            networks, "--device", kModA + keep, "--device", kModB + keep, "--device", kModC});
        ASSERT_TRUE(m_conmon->waitForOutput("READY 8900", 10000));
        m_lines = std::make_unique<nfatest::ServiceLines>(*m_conmon);
        m_cmm = std::make_unique<cmmpeer::CmmServicePeer>(8850, std::vector<std::string>{"--name", "conmon_cmm"});
        ASSERT_TRUE(m_cmm->ready());
        ASSERT_TRUE(m_cmm->command("options netns"));
        ASSERT_TRUE(m_cmm->command(R"(state {"processes": "clients", "current": []})"));
        ASSERT_TRUE(m_cmm->command("setconfig now"));
    }

    // InitializeNfa with the veth end's MAC, the interface chain, and the TFTP server.
    void startFacade()
    {
        m_facade = std::make_unique<OrvikFirmwareUpdateModule>();
        m_dialog.setFacade(m_facade.get());
        const std::vector<u8> mac = macOf(std::string(kLink) + "0");
        ASSERT_EQ(mac.size(), 6u);
        ASSERT_EQ(m_facade->InitializeNfa(&m_dialog, mac.data()), 0u);
        ASSERT_FALSE(m_cmm->next({"\"recv\"", "\"opcode\": 1,"}, 10000).empty());
        ASSERT_TRUE(m_cmm->command("push options"));
        ASSERT_TRUE(m_cmm->command("push state"));
        const long ifList = m_dialog.waitFor("cb 5");
        ASSERT_GE(ifList, 0) << dump();
        ASSERT_GE(m_dialog.waitFor("cb 6", static_cast<size_t>(ifList)), 0) << dump();
        u8 address[4] = {127, 0, 0, 1};
        const std::wstring path = nfatest::wide(ovkPath());
        ASSERT_EQ(m_facade->InitializeTftp(address, 1999, path.c_str()), 0u);
    }

    // Advances the engine clock by one second and lets the engine run two passes.
    void tick()
    {
        m_clock.advanceSeconds(1);
        ASSERT_TRUE(nfatest::onEngine([] {}));
        ASSERT_TRUE(nfatest::onEngine([] {}));
    }

    // A device-list request: both modules reported (real time), then the duration on the clock:
    // the list is complete at the first pass 10 whole seconds after the request.
    void listModules()
    {
        const size_t from = m_dialog.count();
        ASSERT_EQ(m_facade->reqDeviceList(), 0u);
        const long first = m_dialog.waitFor("cb 3", from, 40000);
        ASSERT_GE(first, 0) << dump();
        ASSERT_GE(m_dialog.waitFor("cb 3", static_cast<size_t>(first) + 1, 40000), 0) << dump();
        EXPECT_EQ(ticksUntilListed(from), 10);
        EXPECT_EQ(m_facade->getNfuDeviceNum(), 2);
        EXPECT_EQ(m_facade->getDeviceInfo("mod-c"), nullptr);
    }
    // Seconds on the engine clock until the list is complete (at most 20; -1 when it never is).
    int ticksUntilListed(size_t from)
    {
        for (int second = 1; second <= 20; ++second) {
            tick();
            if (m_dialog.waitFor("cb 2", from, 0) >= 0) {
                return second;
            }
        }
        return -1;
    }

    std::string dump()
    {
        std::string text;
        for (const std::string& entry : m_dialog.entries()) {
            text += entry + "\n";
        }
        return text;
    }
    std::vector<std::string> entriesFrom(size_t from)
    {
        const std::vector<std::string> all = m_dialog.entries();
        return std::vector<std::string>(all.begin() + static_cast<long>(std::min(from, all.size())), all.end());
    }

    bool lockSeen(int lock)
    {
        return !m_cmm->next({"\"recv\"", "\"opcode\": 272,", "\"lock\": " + std::to_string(lock)}, 15000).empty();
    }

    testsupport::TempDir m_dir;
    testsupport::PeerNamespace m_peer{"10.79.0.1", "10.79.0.2", 24, kLink};
    testsupport::AvahiSide m_near{"hvnfunear", nullptr};
    testsupport::AvahiSide m_far{"hvnfufar", &m_peer};
    nfatest::EngineClock m_clock;
    std::unique_ptr<testsupport::BackgroundProcess> m_conmon;
    std::unique_ptr<nfatest::ServiceLines> m_lines;
    std::unique_ptr<cmmpeer::CmmServicePeer> m_cmm;
    RecordingDialog m_dialog;
    std::unique_ptr<OrvikFirmwareUpdateModule> m_facade;
};

// A second request while the first runs restarts the browse: one list, 10 s after the second.
TEST_F(NfuEndToEnd, SecondListRequestReplacesTheFirst)
{
    ASSERT_NO_FATAL_FAILURE(startFacade());
    const size_t from = m_dialog.count();
    ASSERT_EQ(m_facade->reqDeviceList(), 0u);
    for (int second = 0; second < 4; ++second) {
        ASSERT_NO_FATAL_FAILURE(tick());
    }
    ASSERT_EQ(m_facade->reqDeviceList(), 0u);
    // The request is taken up before the clock moves on.
    ASSERT_TRUE(nfatest::onEngine([] {}));
    ASSERT_TRUE(nfatest::onEngine([] {}));
    const size_t second = m_dialog.count();
    EXPECT_EQ(ticksUntilListed(from), 10);
    EXPECT_EQ(m_dialog.waitFor("cb 2", from, 0), m_dialog.waitFor("cb 2", second, 0));
    for (int more = 0; more < 10; ++more) {
        ASSERT_NO_FATAL_FAILURE(tick());
    }
    size_t lists = 0;
    for (const std::string& entry : entriesFrom(from)) {
        lists += entry == "cb 2" ? 1 : 0;
    }
    EXPECT_EQ(lists, 1u) << dump();
}

struct FlashCase {
    const char* module;
    std::vector<std::string> fileBlock;
};

// The main road: both modules listed with their versions, each flashed from the TFTP server.
TEST_F(NfuEndToEnd, EachModuleFetchesTheFileAndReportsItsUpdateStates)
{
    ASSERT_NO_FATAL_FAILURE(startFacade());
    ASSERT_NO_FATAL_FAILURE(listModules());
    T_VERSION version{};
    EXPECT_EQ(m_facade->getDeviceVersion("mod-a", &version, VERSIONCAT_ORVIK_SOFTWARE), 0u);
    EXPECT_EQ(version.major, 1);
    EXPECT_EQ(version.minor, 2);
    EXPECT_EQ(version.bugfix, 3);
    const std::string served = readText(ovkPath());
    const std::vector<FlashCase> cases = {
        {"mod-a", {"\"file_block\": \"v3\"", "\"protocol\": 2", "\"port\": 1999", "\"length\": 0"}},
        {"mod-b", {"\"file_block\": \"legacy\"", "\"port\": 1999", "\"size\": 80"}}};
    for (const FlashCase& c : cases) {
        SCOPED_TRACE(c.module);
        const size_t from = m_dialog.count();
        ASSERT_EQ(m_facade->setTargetDevice(c.module), 0u);
        ASSERT_EQ(m_facade->reqStartUpdateTargetDevice(), NFA_ERR_NOERR);
        std::vector<std::string> block = c.fileBlock;
        block.push_back(std::string("\"target\": \"") + c.module + "\"");
        block.push_back("\"address\": \"7f000001\"");
        EXPECT_FALSE(m_lines->next(block).empty());
        EXPECT_TRUE(lockSeen(1));
        ASSERT_GE(m_dialog.waitFor("cb 4 state 3", from, 60000), 0) << dump();
        EXPECT_TRUE(lockSeen(0));
        const std::string fetched = m_lines->next({"\"fetched\"", c.module});
        ASSERT_FALSE(fetched.empty());
        EXPECT_EQ(readText(m_dir.file("fetched/") + c.module + ".fetched"), served);
        EXPECT_EQ(testsupport::runProcess({"cmp", ovkPath(), m_dir.file("fetched/") + c.module + ".fetched"}).exitCode,
                  0);
        // States 1, 2 and 3 in order; the write progress half way.
        const std::vector<std::string> seen = entriesFrom(from);
        const auto position = [&](const std::string& text) {
            for (size_t i = 0; i < seen.size(); ++i) {
                if (seen[i].compare(0, text.size(), text) == 0) {
                    return static_cast<long>(i);
                }
            }
            return -1L;
        };
        const long downloading = position("cb 4 state 1");
        const long writing =
            position("cb 4 state 2 progress " + std::to_string((served.size() / 2) * 100 / served.size()));
        const long finished = position("cb 4 state 3");
        EXPECT_GE(downloading, 0) << dump();
        EXPECT_GT(writing, downloading) << dump();
        EXPECT_GT(finished, writing) << dump();
        // The server's events: started, one per block, finished; the bytes sent at the last block.
        std::vector<std::string> sends;
        for (const std::string& entry : seen) {
            if (entry.compare(0, 5, "send ") == 0) {
                sends.push_back(entry.substr(entry.rfind(' ') + 1));
            }
        }
        const size_t blocks = served.size() / 512 + 1;
        std::vector<std::string> expected = {"1"};
        expected.insert(expected.end(), blocks, "5");
        expected.push_back("2");
        EXPECT_EQ(sends, expected) << dump();
        EXPECT_EQ(m_dialog.lastCommedSize(), served.size());
        EXPECT_EQ(m_facade->getDeviceUpdateState(c.module), NfuUpdate_FINISHED);
    }
}

struct FailureCase {
    const char* label;
    const char* command; // to the simulated service
    const char* expected;
    bool onTheClock; // the answer comes only once the engine clock passed 10 s
};

void PrintTo(const FailureCase& row, std::ostream* out)
{
    *out << row.label;
}

class NfuEndToEndFailure : public NfuEndToEnd, public testing::WithParamInterface<FailureCase> {};

TEST_P(NfuEndToEndFailure, FailedFlashReachesTheDialogWithTheModuleName)
{
    const FailureCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(startFacade());
    ASSERT_NO_FATAL_FAILURE(listModules());
    ASSERT_TRUE(m_conmon->write(std::string(c.command) + "\n"));
    ASSERT_FALSE(m_lines->next({"\"command\": \"upgrade\""}).empty());
    const size_t from = m_dialog.count();
    ASSERT_EQ(m_facade->setTargetDevice("mod-a"), 0u);
    ASSERT_EQ(m_facade->reqStartUpdateTargetDevice(), NFA_ERR_NOERR);
    EXPECT_TRUE(lockSeen(1));
    long failed = -1;
    if (c.onTheClock) {
        int at = 0;
        for (int second = 1; second <= 20 && failed < 0; ++second) {
            ASSERT_NO_FATAL_FAILURE(tick());
            failed = m_dialog.waitFor("err ", from, 0);
            at = second;
        }
        EXPECT_EQ(at, 10);
    } else {
        failed = m_dialog.waitFor("err ", from);
    }
    ASSERT_GE(failed, 0) << dump();
    EXPECT_EQ(m_dialog.entries()[static_cast<size_t>(failed)], c.expected);
    EXPECT_TRUE(lockSeen(0));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, NfuEndToEndFailure,
    testing::Values(FailureCase{"Ignored", "upgrade mod-a ignore", "err 8 0x8003 mod-a", true},
                    FailureCase{"ServerTimeout", "upgrade mod-a fail 0x305", "err 9 0xC305 mod-a", false},
                    FailureCase{"UnknownError", "upgrade mod-a fail 0x104", "err 9 0xCFFF mod-a", false},
                    FailureCase{"NoError", "upgrade mod-a fail none", "err 9 0xCFFF mod-a", false}),
    [](const testing::TestParamInfo<FailureCase>& param_info) { return std::string(param_info.param.label); });

// A TFTP read request of fw.ovk or another file from a host; the first answer.
std::string firstAnswer(const char* host, const std::string& name)
{
    testsupport::UdpPeer client(host);
    std::string answer;
    return client.ask("127.0.0.1", 1999, std::string("\0\x01", 2) + name + '\0' + "octet" + '\0', &answer) ? answer
                                                                                                           : "none";
}

const std::string kRefused("\0\x05\0\x02", 4);

// The file goes to the module being flashed, from its own address, and only while its flash
// lasts; another host, and another file of the folder, get ERROR 2 at any time.
TEST_F(NfuEndToEnd, TheFileIsServedToTheModuleBeingFlashedOnly)
{
    ASSERT_NO_FATAL_FAILURE(startFacade());
    ASSERT_NO_FATAL_FAILURE(listModules());
    ASSERT_TRUE(testsupport::writeFile(m_dir.file("srv/other.txt"), "not for modules"));
    EXPECT_EQ(firstAnswer("127.0.0.1", "fw.ovk"), kRefused) << "no module is being flashed";
    ASSERT_TRUE(m_conmon->write("upgrade mod-a ignore\n"));
    ASSERT_FALSE(m_lines->next({"\"command\": \"upgrade\""}).empty());
    const size_t from = m_dialog.count();
    ASSERT_EQ(m_facade->setTargetDevice("mod-a"), 0u);
    ASSERT_EQ(m_facade->reqStartUpdateTargetDevice(), NFA_ERR_NOERR);
    ASSERT_FALSE(m_lines->next({"\"file_block\"", "\"target\": \"mod-a\""}).empty());
    // The module's own fetch, as it would make it.
    const testsupport::ProcessResult fetched = testsupport::runProcess(
        {"tftp", "127.0.0.1", "1999", "-m", "binary", "-c", "get", "fw.ovk", m_dir.file("fetched/by-hand")});
    EXPECT_EQ(fetched.exitCode, 0) << fetched.out << fetched.err;
    EXPECT_EQ(readText(m_dir.file("fetched/by-hand")), readText(ovkPath()));
    EXPECT_EQ(firstAnswer("127.0.0.2", "fw.ovk"), kRefused) << "another host";
    EXPECT_EQ(firstAnswer("127.0.0.1", "other.txt"), kRefused) << "another file";
    // Not taken up within 10 s, the flash ends, and so does the module's access.
    for (int second = 1; second <= 12 && m_dialog.waitFor("err 8", from, 0) < 0; ++second) {
        ASSERT_NO_FATAL_FAILURE(tick());
    }
    ASSERT_GE(m_dialog.waitFor("err 8 0x8003 mod-a", from, 0), 0) << dump();
    EXPECT_EQ(firstAnswer("127.0.0.1", "fw.ovk"), kRefused) << "the flash has ended";
}

TEST_F(NfuEndToEnd, FileNameOf80CharactersIsRefusedAndNothingIsSent)
{
    ASSERT_NO_FATAL_FAILURE(startFacade());
    ASSERT_NO_FATAL_FAILURE(listModules());
    const std::string longName = m_dir.file("srv/") + std::string(76, 'n') + ".ovk";
    ASSERT_EQ(testsupport::runProcess({"cp", ovkPath(), longName}).exitCode, 0);
    u8 address[4] = {127, 0, 0, 1};
    const std::wstring path = nfatest::wide(longName);
    EXPECT_EQ(m_facade->InitializeTftp(address, 1999, path.c_str()), ORVIK_E_PATH_TOO_LONG);
    EXPECT_EQ(m_facade->getCommedSize(0), 0u);
    EXPECT_TRUE(m_lines->none({"\"file_block\""}, 500));
}

// The system reset on the wire, the list emptied, and the module back once it talks again.
TEST_F(NfuEndToEnd, RebootedModuleIsListedAgainOnceItTalks)
{
    if (!testsupport::haveProgram("tcpdump")) {
        GTEST_SKIP() << "tcpdump is not installed";
    }
    ASSERT_NO_FATAL_FAILURE(startFacade());
    ASSERT_NO_FATAL_FAILURE(listModules());
    const std::string capture = m_dir.file("capture.txt");
    // As real root in this network namespace; its output goes to a file it flushes per packet.
    testsupport::BackgroundProcess tcpdump(
        {"sh", "-c", "exec tcpdump -i lo -n -X -l -U udp port 8900 > \"$0\" 2>&1", capture});
    for (int waited = 0; waited < 100 && readText(capture).find("listening on") == std::string::npos; ++waited) {
        usleep(50000);
    }
    ASSERT_NE(readText(capture).find("listening on"), std::string::npos) << readText(capture);
    ASSERT_EQ(m_facade->setTargetDevice("mod-a"), 0u);
    const size_t from = m_dialog.count();
    ASSERT_EQ(m_facade->reqRebootTargetDevice(), 0u);
    EXPECT_EQ(m_facade->getNfuDeviceNum(), 0);
    EXPECT_EQ(m_facade->getTargetNfuDevice(), nullptr);
    EXPECT_FALSE(m_lines->next({"\"vendor\": \"071c00900000000000010001\"", "mod-a"}).empty());
    ASSERT_GE(m_dialog.waitFor("cb 3", from, 30000), 0) << dump();
    EXPECT_EQ(m_facade->getNfuDeviceNum(), 1);
    EXPECT_NE(m_facade->getDeviceInfo("mod-a"), nullptr);
    // The body on the wire: the hex columns of every line, joined.
    usleep(200000);
    std::string hex;
    std::istringstream lines(readText(capture));
    const std::regex columns("^\\s+0x[0-9a-f]+:\\s+((?:[0-9a-f]{2,4} )+)");
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_search(line, match, columns)) {
            for (char ch : match[1].str()) {
                if (ch != ' ') {
                    hex += ch;
                }
            }
        }
    }
    EXPECT_NE(hex.find("071c00900000000000010001"), std::string::npos) << readText(capture);
}

} // namespace
