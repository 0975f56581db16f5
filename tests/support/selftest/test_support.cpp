// Checks the shared test helpers themselves: child processes and the private network namespace.
#include "PrivateNetwork.h"
#include "TempDir.h"
#include "TestProcess.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace testsupport;

TEST(TestSupport, RunProcessFeedsInputAndCollectsOutput)
{
    auto r = runProcess({"md5sum"}, "abc");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.substr(0, 32), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(TestSupport, PrivateNamespaceHasOnlyLoopback)
{
    auto r = runProcess({"ip", "-o", "link"});
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("lo:"), std::string::npos);
    EXPECT_EQ(r.out.find("eth"), std::string::npos);
    // A fixed low port can be bound without colliding with anything outside.
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(69);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    close(s);
}

TEST(TestSupport, TempDirIsRemoved)
{
    std::string path;
    {
        TempDir dir;
        path = dir.path();
        ASSERT_TRUE(writeFile(dir.file("x"), "data"));
    }
    EXPECT_NE(access(path.c_str(), F_OK), 0);
}
