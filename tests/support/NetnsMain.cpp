// gtest main for tests that bind fixed ports or broadcast: the whole test program runs in a
// network namespace of its own with only loopback, so nothing reaches the real interfaces and
// parallel test programs never collide.
#include "PrivateNetwork.h"

#include <cstdio>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    std::string why;
    if (!testsupport::enterPrivateNetworkNamespace(&why)) {
        std::fprintf(stderr, "cannot enter a private network namespace: %s\n", why.c_str());
        return 1;
    }
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
