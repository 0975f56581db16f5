// The Halvard program updates two simulated Tarn-A racks and the network-audio module of one of
// them, driven on a virtual X server with xdotool as a person would. The racks ("Rack-L" unit 1,
// "Rack-R" unit 2) answer beyond a veth pair with a Ksdp responder and a rack update peer each
// (TCP 49552, rx behind it; its erase and transfer progress is forwarded to the rack's progress
// parameter). The host side has the simulated control-and-monitoring service with one module
// "Rack-L" (it fetches with tftp from the program's port 1999), the simulated conmon manager
// running as "conmon_cmm", and DNS-SD (a private avahi-daemon on each side) publishing the
// module (and, once, a module given up while its service is gone). PID namespace of its own, real
// root only: skipped otherwise. The X server is started
// outside that namespace (XVFB), where the other servers can see that it lives.
#include "AvahiSide.h"
#include "CmmServicePeer.h"
#include "DocumentRig.h"
#include "TempDir.h"
#include "TestPaths.h"
#include "TestProcess.h"
#include "UdpPeer.h"
#include "WaitUntil.h"
#include "peers/simrack/SimRackProcess.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <net/if.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const char kDriver[] = "tests/halvard/window/halvard_on_xvfb.py";
const char kProgress[] = "IO:Current/Dev/HalvardFWUpdateProgress";
const int kImageBytes = 65536;

std::string home()
{
    return std::getenv("HOME");
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

struct Rack {
    std::string address;
    std::string name;
    std::string mac;
    u32 unit = 0;
    std::unique_ptr<simrack::RackProcess> scp;
    std::unique_ptr<testsupport::BackgroundProcess> responder;
    std::unique_ptr<testsupport::BackgroundProcess> update;
    std::string pending;          // a part line of the update peer
    std::vector<std::string> log; // the update peer's lines
    s32 modeAtFirstCommand = -1;  // the rack's update mode when its update port first heard a command
};

class FirmwareUpdateOnXvfb : public testing::Test {
protected:
    // Transfers of 2 KiB/s (32 s for the image) instead of full speed.
    virtual bool slowed() const { return false; }
    // More switches of a rack's update peer (by unit).
    virtual std::vector<std::string> updatePeerSwitches(u32 /*unit*/) const { return {}; }

    void SetUp() override
    {
        std::string why;
        if (geteuid() != 0 || !testsupport::AvahiSide::available(why))
            GTEST_SKIP() << "needs real root and avahi-daemon: " << why;
        for (const char* program : {"Xvfb", "xauth", "xdotool", "tftp", "rx"})
            if (!testsupport::haveProgram(program))
                GTEST_SKIP() << program << " is not installed (scripts/install-deps.sh)";
        // A home of its own (a short path: the module updater refuses long folders).
        setenv("HOME", homeDir.path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", homeDir.file(".config").c_str(), 1);
        ASSERT_EQ(testsupport::runProcess({"ip", "link", "set", "lo", "up"}).exitCode, 0);
        if (!network.make(why))
            GTEST_SKIP() << "no veth pair to a second namespace here (" << why << ")";
        for (const char* type : {"_netaudio-arc._udp", "_netaudio-cmc._udp"}) {
            const std::vector<std::string> txt = std::string(type) == "_netaudio-arc._udp"
                                                     ? std::vector<std::string>{"router_vers=4.2.1"}
                                                     : std::vector<std::string>{"id=001dc1000000aa01", "process=0"};
            ASSERT_TRUE(
                far.addStaticService("Rack-L", type, std::string(type) == "_netaudio-arc._udp" ? 4440 : 8800, txt));
        }
        ASSERT_TRUE(near.start(why)) << why;
        ASSERT_TRUE(far.start(why)) << why;
        setenv("DBUS_SYSTEM_BUS_ADDRESS", near.busAddress().c_str(), 1);
        setenv("AVAHI_COMPAT_NOWARN", "1", 1);
        makeFiles();
        startRack(racks[0], apptest::kRackAddress, "Rack-L", "00:a0:de:00:00:01", 1);
        startRack(racks[1], apptest::kSecondRackAddress, "Rack-R", "00:a0:de:00:00:02", 2);
        startHostServices();
        const std::string config = std::getenv("XDG_CONFIG_HOME");
        for (const std::string& folder : {config, config + "/Velkor"})
            ASSERT_TRUE(mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) << folder;
        ASSERT_TRUE(testsupport::writeFile(config + "/Velkor/Halvard.conf",
                                           std::string("[General]\nMACAddr=") + apptest::kOurMac + "\n"));
    }

    void TearDown() override
    {
        if (driver)
            driver->stop();
        cmm.reset();
        if (conmon)
            conmon->stop();
    }

    void makeFiles()
    {
        for (const std::string& folder : {work.file("data"), work.file("rx"), work.file("fetched"), work.file("ovk")})
            ASSERT_EQ(mkdir(folder.c_str(), 0700), 0) << folder;
        ASSERT_EQ(testsupport::runProcess({testsupport::python3(),
                                           testsupport::sourcePath("tests/halvard/fwupdate/nfu/src/nfa/ovk_writer.py"),
                                           work.file("ovk")})
                      .exitCode,
                  0);
        ASSERT_EQ(testsupport::runProcess({"cp", work.file("ovk/v3_valid.ovk"), work.file("data/module.ovk")}).exitCode,
                  0);
        ASSERT_EQ(testsupport::runProcess(
                      {"sh", "-c",
                       "head -c " + std::to_string(kImageBytes) + " /dev/urandom > " + work.file("data/main.BIN")})
                      .exitCode,
                  0);
        // Rack version V2.01a; module versions 4.1.2.1, newer than the module's 1.2.3.
        archive = home() + "/tarn.bin";
        ASSERT_EQ(testsupport::runProcess({testsupport::python3(),
                                           testsupport::sourcePath("tests/libs/fwarchive/make_update_archive.py"),
                                           archive, "HlvdTarn-A", "0x56020100", "0x04010201", "0x05060708",
                                           "0x090A0B0C", "data/", "data/main.BIN=" + work.file("data/main.BIN"),
                                           "data/module.ovk=" + work.file("data/module.ovk")})
                      .exitCode,
                  0);
    }

    void startRack(Rack& rack, const std::string& address, const std::string& name, const std::string& mac, u32 unit)
    {
        rack.address = address;
        rack.name = name;
        rack.mac = mac;
        rack.unit = unit;
        simrack::RackProcessOptions options;
        options.model = "Tarn-A";
        options.address = address;
        options.netmask = apptest::kMask;
        options.unitId = unit;
        options.networkNamespaceOf = network.side().pid();
        rack.scp = std::make_unique<simrack::RackProcess>(options);
        std::string why;
        ASSERT_TRUE(rack.scp->start(why)) << why;
        rack.scp->ask("devinfo devicename " + name);
        rack.responder = std::make_unique<testsupport::BackgroundProcess>(network.side().inside(
            {testsupport::python3(), testsupport::sourcePath("tests/halvard/device/discovery/ksdp_rack_responder.py"),
             "--address", address, "--mac", mac, "--model", "Tarn-A", "--unit", "K000" + std::to_string(unit)}));
        ASSERT_TRUE(rack.responder->waitForOutput("READY", 10000));
        std::vector<std::string> peer = {testsupport::python3(),
                                         testsupport::sourcePath("tests/peers/updaterack/update_rack.py"),
                                         "--rack",
                                         "--serve",
                                         "--address",
                                         address,
                                         "--port",
                                         "49552",
                                         "--rx-dir",
                                         work.file("rx"),
                                         "--rx-file",
                                         "unit" + std::to_string(unit) + ".bin",
                                         "--erase-seconds",
                                         "1",
                                         "--rate",
                                         slowed() ? "2048" : "0",
                                         "--progress-acks"};
        const std::vector<std::string> more = updatePeerSwitches(unit);
        peer.insert(peer.end(), more.begin(), more.end());
        rack.update = std::make_unique<testsupport::BackgroundProcess>(network.side().inside(peer));
        ASSERT_TRUE(rack.update->waitForOutput("READY", 10000));
    }

    void startHostServices()
    {
        const std::string networks =
            std::to_string(if_nametoindex("hvdoc0")) + "," + std::string(apptest::kOurAddress) + ",1";
        conmon = std::make_unique<testsupport::BackgroundProcess>(std::vector<std::string>{
            testsupport::python3(), testsupport::sourcePath("tests/peers/conmon/conmon_service.py"), "--networks",
            networks, "--device",
            // It fetches from the program's address in this namespace, so its own address is that.
            "Rack-L,001dc1000000aa01,0x0300,ip=" + std::string(apptest::kOurAddress) +
                ",keep=" + work.file("fetched")});
        ASSERT_TRUE(conmon->waitForOutput("READY 8900", 10000));
        cmm = std::make_unique<cmmpeer::CmmServicePeer>(8850, std::vector<std::string>{"--name", "conmon_cmm"});
        ASSERT_TRUE(cmm->ready());
        ASSERT_TRUE(cmm->command("options netns"));
        ASSERT_TRUE(cmm->command(R"(state {"processes": "clients", "current": []})"));
        ASSERT_TRUE(cmm->command("setconfig now"));
    }

    // The update peers' progress, forwarded to each rack's progress parameter: erasing 0 to 49,
    // transferring 50 to 100. Each line is acknowledged once the parameter is set: only then does
    // the peer go on, and answer the program, as a rack whose parameter follows its own progress.
    void pump()
    {
        for (Rack& rack : racks) {
            if (!rack.update)
                continue;
            rack.pending += rack.update->readAvailable();
            size_t end;
            while ((end = rack.pending.find('\n')) != std::string::npos) {
                const std::string line = rack.pending.substr(0, end);
                rack.pending.erase(0, end + 1);
                rack.log.push_back(line);
                if (line.rfind("COMMAND ", 0) == 0 && rack.modeAtFirstCommand < 0)
                    rack.scp->number("IO:Current/Dev/HalvardFWUpdateMode", 0, rack.modeAtFirstCommand);
                int value = -1;
                if (line.rfind("ERASE ", 0) == 0)
                    value = std::atoi(line.c_str() + 6) * 49 / 100;
                else if (line.rfind("TRANSFER END", 0) == 0)
                    value = 100;
                else if (line.rfind("TRANSFER ", 0) == 0)
                    value = 50 + static_cast<int>(std::atol(line.c_str() + 9) * 50 / kImageBytes);
                if (value >= 0) {
                    rack.scp->setNumber(kProgress, 0, std::min(value, 100));
                    rack.update->write("\n");
                }
            }
        }
    }

    // Waits with the peers pumped; false when the time ran out.
    bool pumpUntil(const std::function<bool()>& done, int timeoutMs)
    {
        return testsupport::waitUntil(
            [&] {
                pump();
                return done();
            },
            timeoutMs, 100);
    }

    testsupport::ProcessResult xdo(std::vector<std::string> arguments, int timeoutMs = 20000)
    {
        arguments.insert(arguments.begin(), {"env", "DISPLAY=" + display, "XAUTHORITY=" + xauthority, "xdotool"});
        return testsupport::runProcess(arguments, {}, timeoutMs);
    }
    bool windowShown(const std::string& title)
    {
        return xdo({"search", "--name", "^" + title + "$"}, 5000).exitCode == 0;
    }
    std::string windowNames() { return xdo({"search", "--name", ".", "getwindowname", "%@"}).out; }
    // Return to the message box with this title until it is gone (a box just mapped may not take
    // the focus yet). The next Return goes only when the box is still there long after: one that
    // arrives after the box closed reaches the dialog, whose default button it presses (on a
    // loaded machine the program may take seconds to close the box).
    bool dismiss(const std::string& title)
    {
        return pumpUntil(
            [&] {
                xdo({"search", "--sync", "--name", "^" + title + "$", "windowfocus", "--sync", "key", "Return"});
                return pumpUntil([&] { return !windowShown(title); }, 15000);
            },
            60000);
    }

    std::string applicationLog()
    {
        std::string text;
        testsupport::readFile(home() + "/Hlvd.log", &text);
        return text;
    }
    int scpmodeLines(Rack& rack)
    {
        int n = 0;
        for (const std::string& line : rack.scp->lines())
            n += line.rfind("scpmode ", 0) == 0 ? 1 : 0;
        return n;
    }

    void start()
    {
        // The program's X server is the one this test program runs on (XVFB): one started in this
        // PID namespace would find every other server's lock stale and take its display over.
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under tests/support/run-on-xvfb.sh";
        driver = std::make_unique<testsupport::BackgroundProcess>(std::vector<std::string>{
            testsupport::python3(), testsupport::sourcePath(kDriver), testsupport::binaryPath("bin/Halvard")});
        ASSERT_TRUE(driver->waitForOutput("STARTED", 125000)) << driver->readAvailable();
        for (const std::string& line : linesOf(driver->readAvailable()))
            if (line.rfind("DISPLAY ", 0) == 0)
                display = line.substr(8);
            else if (line.rfind("XAUTHORITY ", 0) == 0)
                xauthority = line.substr(11);
        ASSERT_FALSE(display.empty());
    }

    // Halvard started, both racks connected, "Firmware Update" opened from the menu, the archive
    // typed into the chooser, "CAUTION" for Rack-R dismissed, and the dialog ready.
    void openTheDialogAndChooseTheArchive()
    {
        start();
        // A bound only a hang reaches: on a loaded machine the program takes its time.
        ASSERT_TRUE(pumpUntil([&] { return scpmodeLines(racks[0]) == 1 && scpmodeLines(racks[1]) == 1; }, 150000))
            << "the program did not connect both racks";

        ASSERT_EQ(xdo({"search", "--sync", "--name", "^Halvard$", "windowfocus", "--sync"}).exitCode, 0);
        ASSERT_EQ(xdo({"key", "--delay", "300", "alt+f", "Right", "Return"}).exitCode, 0);
        ASSERT_TRUE(pumpUntil([&] { return windowShown("Firmware Update"); }, 15000));
        // The module updater connects to the conmon manager, which then offers the interfaces.
        ASSERT_FALSE(cmm->next({"\"recv\"", "\"opcode\": 1,"}, 20000).empty());
        ASSERT_TRUE(cmm->command("push options"));
        ASSERT_TRUE(cmm->command("push state"));
        // "Select" is enabled once the module updater has its interface: press it until the chooser opens.
        ASSERT_TRUE(pumpUntil(
            [&] {
                xdo({"search", "--name", "^Firmware Update$", "mousemove", "--window", "%1", "560", "52", "click",
                     "1"});
                return pumpUntil([&] { return windowShown("Choose a File to load"); }, 1500);
            },
            20000));
        ASSERT_EQ(xdo({"type", "--delay", "20", archive}).exitCode, 0);
        ASSERT_EQ(xdo({"key", "Return"}).exitCode, 0);
        // Rack-R has no module.
        ASSERT_TRUE(pumpUntil([&] { return windowShown("CAUTION"); }, 60000)) << applicationLog();
        ASSERT_TRUE(dismiss("CAUTION"));
        ASSERT_TRUE(pumpUntil([&] { return applicationLog().find("UPDATE_UI_READY") != std::string::npos; }, 60000))
            << applicationLog();
    }
    // Waits until the dialog has become ready after the first log line with the text.
    bool readyAfter(const std::string& text)
    {
        return pumpUntil(
            [&] {
                const std::string log = applicationLog();
                const size_t at = log.find(text);
                return at != std::string::npos &&
                       log.find("#### State Changed : UPDATE_UI_READY", at) != std::string::npos;
            },
            60000);
    }
    // Waits until the rack's update peer has printed the line.
    bool peerPrinted(const Rack& rack, const std::string& wanted, int timeoutMs)
    {
        return pumpUntil([&] { return std::find(rack.log.begin(), rack.log.end(), wanted) != rack.log.end(); },
                         timeoutMs);
    }
    // Waits for the end of the update run with the given number of ends before, its summary box
    // of that title (watched from before the end: it is looked for while the run goes on), and
    // dismisses the box.
    void awaitRunEndAndSummary(const std::string& title, size_t endsBefore = 0)
    {
        testsupport::BackgroundProcess summary({"env", "DISPLAY=" + display, "XAUTHORITY=" + xauthority, "xdotool",
                                                "search", "--sync", "--name", "^" + title + "$"});
        ASSERT_TRUE(pumpUntil([&] { return countOf(applicationLog(), "updateEnd All") > endsBefore; }, 120000))
            << applicationLog();
        // The watcher is an X client like any other: a window destroyed while it walks the tree
        // (the question box just closed) can end it with an X error, so the box is also looked for
        // afresh.
        std::string summaryWindow;
        EXPECT_TRUE(pumpUntil(
            [&] {
                summaryWindow += summary.readAvailable();
                return !summaryWindow.empty() || windowShown(title);
            },
            10000))
            << windowNames() << applicationLog();
        EXPECT_TRUE(dismiss(title));
    }
    static size_t countOf(const std::string& text, const std::string& part)
    {
        size_t found = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++found;
        return found;
    }
    // The first answer to a read request of the module image from the module's own address, as
    // the module would make it.
    static std::string firstAnswerToTheModule()
    {
        testsupport::UdpPeer module(apptest::kOurAddress);
        if (!module.sendTo(apptest::kOurAddress, 1999, std::string("\0\x01module.ovk\0octet\0", 19)))
            return "not sent";
        std::string answer;
        return module.receive(10000, &answer) ? answer : "none";
    }
    // Clicks "Update", with Return released first.
    void pressUpdate()
    {
        // Xvfb may keep Return down after the boxes and the chooser closed on it: its repeat would
        // answer the next box the moment it shows.
        xdo({"keyup", "Return"});
        ASSERT_EQ(xdo({"search", "--sync", "--name", "^Firmware Update$", "mousemove", "--window", "%1", "535", "560",
                       "click", "1"})
                      .exitCode,
                  0);
    }
    // The update states that the log gives one half of one unit ("MODEL" or "ORVIK"), repeats and
    // 0 left out.
    std::vector<int> halfStates(const std::string& log, u32 unit, const std::string& half)
    {
        std::vector<int> states;
        const std::string tag =
            "###### DEVICE OBJECT #" + std::to_string(unit) + "  : " + half + " UPDATE STATE CHANGED : ";
        for (const std::string& line : linesOf(log))
            if (line.find(tag) != std::string::npos)
                states.push_back(std::atoi(line.c_str() + line.find(tag) + tag.size()));
        states.erase(std::remove(states.begin(), states.end(), 0), states.end());
        states.erase(std::unique(states.begin(), states.end()), states.end());
        return states;
    }

    testsupport::TempDir homeDir;
    testsupport::TempDir work;
    apptest::RackNetwork network;
    testsupport::AvahiSide near{"hvdlgnear", nullptr};
    testsupport::AvahiSide far{"hvdlgfar", &network.side()};
    Rack racks[2];
    std::string archive;
    std::unique_ptr<testsupport::BackgroundProcess> conmon;
    std::unique_ptr<cmmpeer::CmmServicePeer> cmm;
    std::unique_ptr<testsupport::BackgroundProcess> driver;
    std::string display;
    std::string xauthority;
};

TEST_F(FirmwareUpdateOnXvfb, UpdatesBothRacksAndTheModuleThenGivesTheRacksBack)
{
    ASSERT_NO_FATAL_FAILURE(openTheDialogAndChooseTheArchive());
    ASSERT_NO_FATAL_FAILURE(pressUpdate());
    ASSERT_NO_FATAL_FAILURE(awaitRunEndAndSummary("UPDATE COMPLETED"));

    const std::string log = applicationLog();
    size_t at = 0;
    for (const char* line : {"======= updateStarted Model 0 ======", "======= updateStarted Orvik 0 ======",
                             "======= updateStarted Model 1 ======", "======= updateEnd All ======"}) {
        const size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << log;
        at = found;
    }
    for (u32 unit : {1u, 2u})
        EXPECT_EQ(halfStates(log, unit, "MODEL"), (std::vector<int>{1, 3, 4, 6})) << "unit " << unit;
    // Writing (5) shows only when the dialog reads the module's state before the module is done:
    // the simulated module reports its steps back to back.
    std::vector<int> moduleStates = halfStates(log, 1, "ORVIK");
    moduleStates.erase(std::remove(moduleStates.begin(), moduleStates.end(), 5), moduleStates.end());
    EXPECT_EQ(moduleStates, (std::vector<int>{1, 4, 6}));
    // A rack's progress parameter and its update connection's answers come over two links in no
    // order: a report after the end leaves the rack finished.
    for (Rack& rack : racks)
        ASSERT_TRUE(rack.scp->setNumber(kProgress, 0, 60));
    EXPECT_FALSE(pumpUntil(
        [&] {
            const std::string now = applicationLog();
            return halfStates(now, 1, "MODEL").size() > 4 || halfStates(now, 2, "MODEL").size() > 4;
        },
        3000));
    for (u32 unit : {1u, 2u})
        EXPECT_EQ(halfStates(applicationLog(), unit, "MODEL"), (std::vector<int>{1, 3, 4, 6})) << "unit " << unit;
    // Each rack's update port was spoken to only once the rack was in update mode.
    for (Rack& rack : racks)
        EXPECT_EQ(rack.modeAtFirstCommand, 1) << rack.name;
    for (u32 unit : {1u, 2u})
        EXPECT_EQ(testsupport::runProcess(
                      {"cmp", work.file("data/main.BIN"), work.file("rx/unit" + std::to_string(unit) + ".bin")})
                      .exitCode,
                  0)
            << unit;
    const std::string fetched =
        testsupport::runProcess({"sh", "-c", "ls " + work.file("fetched") + "/*.fetched | head -n 1"}).out;
    ASSERT_FALSE(fetched.empty());
    EXPECT_EQ(testsupport::runProcess({"cmp", work.file("data/module.ovk"), linesOf(fetched)[0]}).exitCode, 0);

    // Closing gives the racks back: update mode off, and the program's own connections again.
    ASSERT_EQ(
        xdo({"search", "--sync", "--name", "^Firmware Update$", "windowfocus", "--sync", "key", "Escape"}).exitCode, 0);
    // The dialog's own connection closes; the main window negotiates its connection anew.
    EXPECT_TRUE(pumpUntil([&] { return scpmodeLines(racks[0]) >= 3 && scpmodeLines(racks[1]) >= 3; }, 30000));
    EXPECT_TRUE(
        pumpUntil([&] { return racks[0].scp->openConnections() == 1 && racks[1].scp->openConnections() == 1; }, 15000));
    for (Rack& rack : racks) {
        s32 mode = -1;
        EXPECT_TRUE(rack.scp->number("IO:Current/Dev/HalvardFWUpdateMode", 0, mode));
        EXPECT_EQ(mode, 0) << rack.name;
    }
    EXPECT_EQ(driver->write("quit alt+n\n"), true);
}

// The module takes its flash up ("get file") and then the control-and-monitoring service goes
// away. The dialog's watchdog fails the module after its 30 s, and what the summary then reports
// is what happens: from then on the module's address is refused the image, and the interface
// lock comes back at once, not at the module engine's own bound 30 s later.
TEST_F(FirmwareUpdateOnXvfb, AModuleTheDialogGivesUpFetchesNothingMoreAndTheLockComesBack)
{
    ASSERT_NO_FATAL_FAILURE(openTheDialogAndChooseTheArchive());
    ASSERT_TRUE(conmon->write("upgrade Rack-L ignore\n"));
    ASSERT_TRUE(conmon->waitForOutput("\"command\": \"upgrade\"", 10000));
    ASSERT_NO_FATAL_FAILURE(pressUpdate());
    ASSERT_TRUE(pumpUntil([&] { return conmon->waitForOutput("\"file_block\"", 100); }, 180000)) << applicationLog();
    EXPECT_FALSE(cmm->next({"\"recv\"", "\"opcode\": 272,", "\"lock\": 1"}, 15000).empty());
    ASSERT_TRUE(conmon->write("status Rack-L 1 0 0\n"));
    // Transferring (4): the module fetches, as far as the dialog knows.
    ASSERT_TRUE(pumpUntil(
        [&] {
            const std::vector<int> states = halfStates(applicationLog(), 1, "ORVIK");
            return !states.empty() && states.back() == 4;
        },
        30000))
        << applicationLog();
    // While its flash lasts, the module's address is served the image.
    EXPECT_EQ(firstAnswerToTheModule().substr(0, 4), std::string("\0\x03\0\x01", 4)) << "the first block";
    conmon->stop();
    // The watchdog's 30 s and a little; the run goes on with Rack-R.
    ASSERT_TRUE(pumpUntil(
        [&] { return applicationLog().find("======= updateStarted Model 1 ======") != std::string::npos; }, 90000))
        << applicationLog();
    EXPECT_EQ(halfStates(applicationLog(), 1, "ORVIK").back(), 7) << "failed";
    EXPECT_EQ(firstAnswerToTheModule(), std::string("\0\x05\0\x02", 4)) << "refused";
    // A bound far below the 30 s after which the engine would have unlocked on its own.
    EXPECT_FALSE(cmm->next({"\"recv\"", "\"opcode\": 272,", "\"lock\": 0"}, 10000).empty());
    ASSERT_NO_FATAL_FAILURE(awaitRunEndAndSummary("CAUTION"));
    EXPECT_EQ(driver->write("quit alt+n\n"), true);
}

class FirmwareUpdateOnXvfbSlowed : public FirmwareUpdateOnXvfb {
protected:
    bool slowed() const override { return true; }
};

TEST_F(FirmwareUpdateOnXvfbSlowed, CancelLetsTheRackUnderWayFinish)
{
    ASSERT_NO_FATAL_FAILURE(openTheDialogAndChooseTheArchive());
    ASSERT_NO_FATAL_FAILURE(pressUpdate());
    // Rack 0's erase is over: its transfer runs for about 32 s.
    ASSERT_TRUE(peerPrinted(racks[0], "ERASE 100%", 60000)) << applicationLog();
    // "Cancel", then Yes ("y") to the question. A click can be lost on a loaded machine: pressed
    // again until the question shows (while it shows, the dialog takes no clicks).
    ASSERT_TRUE(pumpUntil(
        [&] {
            xdo({"search", "--sync", "--name", "^Firmware Update$", "mousemove", "--window", "%1", "645", "560",
                 "click", "1"});
            return pumpUntil([&] { return windowShown("CONFIRMATION"); }, 5000);
        },
        60000))
        << applicationLog();
    ASSERT_EQ(xdo({"search", "--sync", "--name", "^CONFIRMATION$", "windowfocus", "--sync", "key", "y"}).exitCode, 0);
    // Escape during a run ("WARNING") is checked by the dialog's own tests: sent to the program
    // here, right after the question box closed, it does not reliably reach the dialog under
    // Xvfb, which runs no window manager.
    xdo({"keyup", "y"});
    // The dialog stays (the window list of a loaded server can miss it for a moment).
    EXPECT_TRUE(pumpUntil([&] { return windowShown("Firmware Update"); }, 10000));
    // Not every ticked half finished: the summary is a cancel's, not a completed update's.
    ASSERT_NO_FATAL_FAILURE(awaitRunEndAndSummary("UPDATE CANCELLED"));
    // The rows change only once the summary box has closed; the dialog is ready after them.
    EXPECT_TRUE(readyAfter("======= updateEnd All ======")) << applicationLog();

    const std::string log = applicationLog();
    EXPECT_EQ(halfStates(log, 1, "MODEL"), (std::vector<int>{1, 3, 4, 6}));
    EXPECT_EQ(halfStates(log, 1, "ORVIK"), (std::vector<int>{1, 2}));
    EXPECT_EQ(halfStates(log, 2, "MODEL"), (std::vector<int>{1, 2}));
    EXPECT_EQ(log.find("updateStarted Orvik"), std::string::npos);
    EXPECT_EQ(log.find("updateStarted Model 1"), std::string::npos);
    EXPECT_EQ(countOf(windowNames(), "UPDATE COMPLETED"), 0u);
    // The cancelled halves can be ticked again: back to ready (3) after the run.
    const std::string after = log.substr(log.find("======= updateEnd All ======"));
    EXPECT_NE(after.find("###### DEVICE OBJECT #1  : ORVIK STATE CHANGED : 3 ######"), std::string::npos);
    EXPECT_NE(after.find("###### DEVICE OBJECT #2  : MODEL STATE CHANGED : 3 ######"), std::string::npos);
    EXPECT_EQ(testsupport::runProcess({"cmp", work.file("data/main.BIN"), work.file("rx/unit1.bin")}).exitCode, 0);
    EXPECT_EQ(driver->write("quit alt+n\n"), true);
}

// Rack-L's update peer lets its first transfer die: rx is killed after 20000 bytes and the rack
// stays silent. The sender gives up after its 30 s of silence; the row fails then, and the run
// goes on with Rack-L's module and Rack-R. Rack-L is analysed again afterwards, and its retry
// stores the image.
class FirmwareUpdateOnXvfbSilentRack : public FirmwareUpdateOnXvfb {
protected:
    std::vector<std::string> updatePeerSwitches(u32 unit) const override
    {
        return unit == 1 ? std::vector<std::string>{"--kill-rx-after", "20000", "--faults-once"}
                         : std::vector<std::string>{};
    }
};

TEST_F(FirmwareUpdateOnXvfbSilentRack, FailsAtOnceTheNextRackGoesOnAndARetryUpdatesIt)
{
    ASSERT_NO_FATAL_FAILURE(openTheDialogAndChooseTheArchive());
    ASSERT_NO_FATAL_FAILURE(pressUpdate());
    ASSERT_TRUE(peerPrinted(racks[0], "RX KILLED", 60000)) << applicationLog();
    // The sender's 30 s and a little: a bound far below the transfer step's 300 s that held
    // every other rack of the run.
    EXPECT_TRUE(pumpUntil(
        [&] { return applicationLog().find("======= updateStarted Model 1 ======") != std::string::npos; }, 90000))
        << applicationLog();
    ASSERT_NO_FATAL_FAILURE(awaitRunEndAndSummary("CAUTION"));
    std::string log = applicationLog();
    EXPECT_EQ(halfStates(log, 1, "MODEL"), (std::vector<int>{1, 3, 4, 7}));
    EXPECT_EQ(halfStates(log, 2, "MODEL"), (std::vector<int>{1, 3, 4, 6}));
    EXPECT_EQ(testsupport::runProcess({"cmp", work.file("data/main.BIN"), work.file("rx/unit2.bin")}).exitCode, 0);

    // The failed rack is analysed again on its standing control connection; its box is ticked.
    ASSERT_TRUE(readyAfter("re-analysing the rack of row 0")) << applicationLog();
    ASSERT_NO_FATAL_FAILURE(pressUpdate());
    ASSERT_NO_FATAL_FAILURE(awaitRunEndAndSummary("UPDATE COMPLETED", 1));
    log = applicationLog();
    EXPECT_EQ(countOf(log, "======= updateStarted Model 0 ======"), 2u);
    EXPECT_EQ(countOf(log, "======= updateStarted Model 1 ======"), 1u) << "the updated rack is not updated again";
    EXPECT_EQ(testsupport::runProcess({"cmp", work.file("data/main.BIN"), work.file("rx/unit1.bin")}).exitCode, 0);
    EXPECT_EQ(driver->write("quit alt+n\n"), true);
}

struct ShortImageCase {
    const char* name;
    std::vector<std::string> switches; // Rack-L's
    std::vector<std::string> printed;  // what Rack-L prints on the way
    bool mustComplete = false;         // a rack every answer of which comes in time: it ends "Finished"
};

void PrintTo(const ShortImageCase& row, std::ostream* out)
{
    *out << row.name;
}

const std::string kLastBlock = std::to_string(kImageBytes / 1024);
const std::string kBlockBeforeTheLast = std::to_string(kImageBytes / 1024 - 1);

// Rack-L answers late and refuses the last block, in ways that once had a rack store an image one
// block short and say "OK". The row may end failed unless the case must complete; it shows
// "Finished" only with the whole image stored, never one block short.
class FirmwareUpdateOnXvfbShortImage : public FirmwareUpdateOnXvfb, public testing::WithParamInterface<ShortImageCase> {
protected:
    std::vector<std::string> updatePeerSwitches(u32 unit) const override
    {
        return unit == 1 ? GetParam().switches : std::vector<std::string>{};
    }
};

TEST_P(FirmwareUpdateOnXvfbShortImage, IsShownFinishedOnlyWithTheWholeImage)
{
    ASSERT_NO_FATAL_FAILURE(openTheDialogAndChooseTheArchive());
    ASSERT_NO_FATAL_FAILURE(pressUpdate());
    ASSERT_NO_FATAL_FAILURE(
        awaitRunEndAndSummary(GetParam().mustComplete ? "UPDATE COMPLETED" : "(UPDATE COMPLETED|CAUTION)"));
    for (const std::string& line : GetParam().printed) {
        EXPECT_TRUE(peerPrinted(racks[0], line, 5000)) << line;
    }
    const std::string log = applicationLog();
    const std::vector<int> states = halfStates(log, 1, "MODEL");
    ASSERT_FALSE(states.empty());
    const bool whole =
        testsupport::runProcess({"cmp", work.file("data/main.BIN"), work.file("rx/unit1.bin")}).exitCode == 0;
    if (GetParam().mustComplete) {
        EXPECT_EQ(states.back(), 6) << "finished";
        EXPECT_TRUE(whole) << "the whole image stored";
    } else if (states.back() == 6) {
        EXPECT_TRUE(whole) << "shown finished with a short image";
    } else {
        EXPECT_EQ(states.back(), 7) << "failed";
    }
    EXPECT_EQ(halfStates(log, 2, "MODEL"), (std::vector<int>{1, 3, 4, 6}));
    EXPECT_EQ(testsupport::runProcess({"cmp", work.file("data/main.BIN"), work.file("rx/unit2.bin")}).exitCode, 0);
    EXPECT_EQ(driver->write("quit alt+n\n"), true);
}

INSTANTIATE_TEST_SUITE_P(
    RackL, FirmwareUpdateOnXvfbShortImage,
    testing::Values(
        // Answers 1.3 s late from block 60 of 64 on: blocks go out twice, and the late answer to
        // a copy comes while the last block is out.
        ShortImageCase{"LateNearTheEnd",
                       {"--answer-delay", "1300", "--late-from-block", "60", "--nak-block", kLastBlock},
                       {"LATE FROM BLOCK 60", "BLOCK NAKED " + kLastBlock}},
        // A checksum start repeated every 0.25 s behind a link that holds the rack's bytes 0.8 s:
        // start NAKs still under way when block 1 goes out.
        ShortImageCase{"ChecksumStartBehindASlowLink",
                       {"--start-naks", "250", "--answer-delay", "800", "--nak-block", kLastBlock},
                       {"START NAKS", "BLOCK NAKED " + kLastBlock}},
        // Answers at once up to block 62 of 64, the copies of block 63 answered 2.5, 5 and 8 s
        // late, the last block refused twice with its NAKs 9 and 6 s late: every answer within
        // 10 s of its copy. The row must end "Finished" with the whole image.
        ShortImageCase{"DelaysRisingTowardsTheLastBlock",
                       {"--copy-delays", kBlockBeforeTheLast + ":2500,5000,8000", "--copy-delays",
                        kLastBlock + ":9000,6000", "--nak-block", kLastBlock, "--nak-block", kLastBlock},
                       {"BLOCK NAKED " + kLastBlock},
                       true}),
    [](const testing::TestParamInfo<ShortImageCase>& param) { return std::string(param.param.name); });

} // namespace
