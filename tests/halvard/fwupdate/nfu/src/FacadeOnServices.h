#pragma once
// The module updater facade over a running engine, beside the simulated control-and-monitoring
// service (8900; twenty modules, or one) and, for a module given up, the simulated conmon manager
// (8850) that keeps the interface lock; the dialog's side records every call.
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
#include "WaitUntil.h"
#include "fwupdate/nfu/src/nfa/nfa_conmon.h"
#include "fwupdate/nfu/src/nfa/nfa_device.h"
#include "fwupdate/nfu/src/nfa/nfa_main.h"
#include "vsock/vsock_wrapped.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace nfutest {

inline const int kModules = 20;
inline const u8 kHostMac[6] = {0x02, 0x00, 0x5e, 0x00, 0x02, 0x01};

inline std::string moduleName(int i)
{
    char name[16];
    std::snprintf(name, sizeof(name), "mod%02d", i);
    return name;
}

inline void shortBackoff(unsigned)
{
    usleep(100000);
}

class NfuFacadeRace : public testing::Test {
protected:
    void SetUp() override
    {
        nfatest::startTaskLayer();
        ASSERT_EQ(hlvdLogger_setPath(m_dir.file("AppLog.log").c_str()), 0);
        ASSERT_EQ(testsupport::runProcess({"mkdir", "-p", m_dir.file("proc/4242")}).exitCode, 0);
        ASSERT_TRUE(testsupport::writeFile(m_dir.file("proc/4242/comm"), "conmon_cmm\n"));
        nfa_main_set_proc_root(m_dir.file("proc").c_str());
        m_previousSleep = nfa_conmon_set_backoff_sleep(shortBackoff);
        std::vector<std::string> argv = {testsupport::python3(),
                                         testsupport::sourcePath("tests/peers/conmon/conmon_service.py")};
        if (m_modules > 1) {
            // Nothing reads the log of many modules, and a full pipe would stop the service.
            argv.push_back("--quiet");
        }
        for (int i = 1; i <= m_modules; ++i) {
            char id[17];
            std::snprintf(id, sizeof(id), "001dc1000000b0%02x", static_cast<unsigned>(i & 0xFF));
            argv.push_back("--device");
            // They fetch over loopback: 127.0.0.1 is their own address.
            argv.push_back(moduleName(i) + "," + id + ",0x0300,ip=127.0.0.1");
        }
        m_conmon = std::make_unique<testsupport::BackgroundProcess>(argv);
        ASSERT_TRUE(m_conmon->waitForOutput("READY 8900", 10000));
        if (m_withConmonManager) {
            m_lines = std::make_unique<nfatest::ServiceLines>(*m_conmon);
            m_cmm = std::make_unique<cmmpeer::CmmServicePeer>(8850, std::vector<std::string>{"--name", "conmon_cmm"});
            ASSERT_TRUE(m_cmm->ready());
            ASSERT_TRUE(m_cmm->offerOneInterface("eth0", "02:00:5e:00:02:01"));
        }
        m_facade = std::make_unique<OrvikFirmwareUpdateModule>();
        m_dialog.setFacade(m_facade.get());
        ASSERT_EQ(m_facade->InitializeNfa(&m_dialog, kHostMac), 0u);
        if (m_withConmonManager) {
            ASSERT_FALSE(m_cmm->next({"\"recv\"", "\"opcode\": 1,"}, 10000).empty());
            ASSERT_TRUE(m_cmm->command("push options"));
            ASSERT_TRUE(m_cmm->command("push state"));
            // The interface chain ends with the host's interface as the network-audio one.
            ASSERT_GE(m_dialog.waitFor("cb 6"), 0);
        }
        ASSERT_TRUE(nfatest::untilOnEngine([] { return nfa_conmon_is_initialized() != 0; }, 30000));
    }
    void TearDown() override
    {
        m_facade.reset();
        (void)nfa_conmon_set_backoff_sleep(m_previousSleep);
        nfa_main_set_proc_root(nullptr);
        m_cmm.reset();
        if (m_conmon) {
            m_conmon->stop();
        }
    }

    // The facade's TFTP server for the module firmware file on 127.0.0.1:1999.
    void serveTheFile()
    {
        static const bool sockets = [] { return vsock_wrappedSocketInitModule() >= 0; }();
        ASSERT_TRUE(sockets);
        ASSERT_EQ(
            testsupport::runProcess({testsupport::python3(), nfatest::ovkWriterScript(), m_dir.file("ovk")}).exitCode,
            0);
        u8 address[4] = {127, 0, 0, 1};
        const std::wstring path = nfatest::wide(m_dir.file("ovk/v3_valid.ovk"));
        ASSERT_EQ(m_facade->InitializeTftp(address, 1999, path.c_str()), 0u);
    }
    // The first octet of the module's address as the facade knows it (0 while unknown).
    u8 addressOf(int i)
    {
        T_IPADDRESS known{};
        return m_facade->getDeviceIpAddress(moduleName(i).c_str(), &known) == 0 ? known[0] : 0;
    }

    // What the browse does for each module it detects, on the engine thread.
    bool detectAll()
    {
        return nfatest::onEngine([this] {
            for (int i = 1; i <= m_modules; ++i) {
                const std::string name = moduleName(i);
                if (nfa_device_get(name.c_str()) == nullptr && nfa_device_create(name.c_str()) == 0) {
                    (void)nfa_conmon_query(name.c_str(), 0);
                }
            }
        });
    }

    size_t added()
    {
        size_t count = 0;
        for (const std::string& entry : m_dialog.entries()) {
            count += entry == "cb 3" ? 1 : 0;
        }
        return count;
    }

    int m_modules = kModules;
    bool m_withConmonManager = false;
    testsupport::TempDir m_dir;
    std::unique_ptr<testsupport::BackgroundProcess> m_conmon;
    std::unique_ptr<nfatest::ServiceLines> m_lines;
    std::unique_ptr<cmmpeer::CmmServicePeer> m_cmm;
    RecordingDialog m_dialog;
    std::unique_ptr<OrvikFirmwareUpdateModule> m_facade;
    NFA_CONMON_SLEEP_FUNC m_previousSleep = nullptr;
};

// One module that fetches over loopback, and the conmon manager that keeps the interface lock.
class NfuFacadeGiveUp : public NfuFacadeRace {
protected:
    NfuFacadeGiveUp()
    {
        m_modules = 1;
        m_withConmonManager = true;
    }

    // mod01, the target, is served the file and takes no flash request up.
    void targetAModuleThatTakesNothingUp()
    {
        ASSERT_NO_FATAL_FAILURE(serveTheFile());
        ASSERT_TRUE(detectAll());
        ASSERT_TRUE(testsupport::waitUntil([&] { return addressOf(1) == 127; }, 30000, 50));
        ASSERT_TRUE(m_conmon->write("upgrade mod01 ignore\n"));
        ASSERT_FALSE(m_lines->next({"\"command\": \"upgrade\""}).empty());
        ASSERT_EQ(m_facade->setTargetDevice("mod01"), 0u);
    }
    // The dialog asks for a flash of the target; the request has gone to the module.
    void askForAFlash()
    {
        ASSERT_EQ(m_facade->reqStartUpdateTargetDevice(), NFA_ERR_NOERR);
        ASSERT_FALSE(m_lines->next({"\"file_block\"", "\"target\": \"mod01\""}).empty());
    }
    void flashAModuleThatTakesNothingUp()
    {
        ASSERT_NO_FATAL_FAILURE(targetAModuleThatTakesNothingUp());
        ASSERT_NO_FATAL_FAILURE(askForAFlash());
    }

    bool lockSeen(int lock)
    {
        return !m_cmm->next({"\"recv\"", "\"opcode\": 272,", "\"lock\": " + std::to_string(lock)}, 15000).empty();
    }
    // Held still from before the engine starts: no flash times out here, however slow the machine.
    nfatest::EngineClock m_clock;
};

} // namespace nfutest
