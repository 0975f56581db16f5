#pragma once
// A module-firmware TFTP server on 127.0.0.1:1999 serving a temporary folder, with an owner that
// records every callback. The layers below (oswrap, the socket layer) start once per process.
#include "fwupdate/tftp/TFTPServer.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tftptest {
const u16 kServerPort = 1999;

class RecordingOwner : public TFTPParentCallbackIF {
public:
    s32 parentCallback(unsigned short childIndex, TFTP::PARENT_CALLBACK_TYPE type) override;

    std::vector<std::pair<unsigned short, int>> calls();
    int count(TFTP::PARENT_CALLBACK_TYPE type);
    // Waits until `type` has been reported `times` times in all.
    bool waitFor(TFTP::PARENT_CALLBACK_TYPE type, int times, int timeoutMs);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<unsigned short, int>> calls_;
};

class TftpServerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A file of `size` bytes of a fixed pattern in the served folder; returns its content.
    std::string makeFile(const std::string& name, size_t size);

    testsupport::TempDir folder_;
    RecordingOwner owner_;
    std::unique_ptr<TFTPServer> server_;
};

// A read request datagram: 0x00 0x01 name 0x00 mode 0x00, then tail.
std::string readRequest(const std::string& name, const std::string& mode = "octet", const std::string& tail = "");
std::string ack(u16 block);
// Block number of a DATA packet, -1 for anything else.
int dataBlock(const std::string& packet);
} // namespace tftptest
