// The heartbeat as a listener sees it: socat -u UDP-RECV:9999,bind=127.0.0.1 prints each
// datagram; each message ends in its terminator, which the listener turns into a line end (as
// `tr '\000' '\n'` would).
#include "eventloop/zup_event_loop.h"

#include "TestProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>

namespace {

TEST(ZupHeartbeat, SocatListenerSeesEveryPhaseOfAPass)
{
    if (!testsupport::haveProgram("socat"))
        GTEST_SKIP() << "socat is not installed";
    testsupport::BackgroundProcess socat({"socat", "-u", "UDP-RECV:9999,bind=127.0.0.1", "-"});

    zup_event_loop* loop = nullptr;
    ASSERT_EQ(zup_event_loop_new(&loop), ZUP_ERR_SUCCESS);
    zup_sockaddr listener{};
    ASSERT_EQ(zup_sockaddr_init_loopback(&listener, AF_INET, 9999), ZUP_ERR_SUCCESS);
    zup_socket_t heartbeat = ZUP_SOCKET_INVALID;
    ASSERT_EQ(zup_socket_connect_datagram(&heartbeat, &listener), ZUP_ERR_SUCCESS);
    ASSERT_EQ(zup_event_loop_set_heartbeat_socket(loop, heartbeat), ZUP_ERR_SUCCESS);
    zup_event_loop_set_heartbeat_events(loop, 0x1113);

    // Passes of 20 ms until socat, which may still be starting, has printed a whole pass and the
    // start of the next.
    const auto wholePass = [](const std::string& text) {
        const size_t start = text.find("AT_START");
        const size_t end = text.find("AT_END", start == std::string::npos ? text.size() : start);
        return end != std::string::npos && text.find("AT_START", end) != std::string::npos;
    };
    std::string printed;
    const zup_utime wait{0, 20000};
    for (int i = 0; i < 500 && !wholePass(printed); ++i) {
        ASSERT_EQ(zup_event_loop_process(loop, &wait, nullptr), ZUP_ERR_SUCCESS);
        printed += socat.readAvailable();
    }
    ASSERT_EQ(zup_event_loop_delete(loop), ZUP_ERR_SUCCESS);
    std::replace(printed.begin(), printed.end(), '\0', '\n');

    // From the first whole pass on: AT_START, then five stamped phases.
    const size_t first = printed.find("AT_START\n");
    ASSERT_NE(first, std::string::npos) << printed;
    std::istringstream lines(printed.substr(first));
    const std::regex stamped(R"(([0-9]+)\.([0-9]+): (PRE_TIMER|PRE_POLL|PRE_SOCKET|PRE_POSTPROC|AT_END))");
    const char* const order[] = {"PRE_TIMER", "PRE_POLL", "PRE_SOCKET", "PRE_POSTPROC", "AT_END"};
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, "AT_START");
    std::string stamp;
    for (const char* phase : order) {
        ASSERT_TRUE(std::getline(lines, line)) << printed;
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(line, parts, stamped)) << line;
        EXPECT_EQ(parts[3].str(), phase);
        EXPECT_LT(std::stoul(parts[2].str()), 1000000u);
        EXPECT_NE(parts[2].str().size() > 1 ? parts[2].str()[0] : '1', '0'); // no leading zeros
        const std::string this_stamp = parts[1].str() + "." + parts[2].str();
        if (!stamp.empty()) {
            EXPECT_EQ(this_stamp, stamp); // one pass time for every phase
        }
        stamp = this_stamp;
    }
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, "AT_START");
}

} // namespace
