// The link-local check of the recovery road over the interfaces of the test's own namespace.
#include "App/InterfaceCheck.h"
#include "PrivateNetwork.h"
#include "WxTestKit.h"

#include <gtest/gtest.h>

namespace {

class LinkLocalCheck : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(rfltest::startWx()); }
    rfltest::ModalAnswers boxes_;
};

TEST_F(LinkLocalCheck, LoopbackAloneAndLinkLocalAddressesPass)
{
    EXPECT_TRUE(checkLinkLocalInterfaces());
    testsupport::PeerNamespace peer("169.254.7.1", "169.254.7.2", 16, "rfllink");
    std::string why;
    if (!peer.create(why))
        GTEST_SKIP() << why;
    EXPECT_TRUE(checkLinkLocalInterfaces());
    EXPECT_TRUE(boxes_.seen().empty()) << boxes_.messages();
}

TEST_F(LinkLocalCheck, RoutableAddressIsNamedAndStopsTheRecovery)
{
    // Our end of the pair is the link name with "0".
    testsupport::PeerNamespace peer("10.77.0.1", "10.77.0.2", 24, "rflwrong");
    std::string why;
    if (!peer.create(why))
        GTEST_SKIP() << why;
    EXPECT_FALSE(checkLinkLocalInterfaces());
    ASSERT_EQ(boxes_.seen().size(), 1u);
    EXPECT_EQ(boxes_.seen()[0].title, "Wrong address on interface");
    EXPECT_EQ(boxes_.seen()[0].message, "Interface rflwrong0 has address 10.77.0.1 which is not link-local "
                                        "(169.254.*.*).\nSafe recovery aborted.");
}

} // namespace
