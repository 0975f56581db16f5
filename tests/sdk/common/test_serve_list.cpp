// What a firmware file server may hand out, and to whom: names as the devices are told them, byte
// for byte, to the listed addresses only; and a list replaced while the server asks it is seen
// whole, before or after, never half of each.
#include "common/orvik_serve_list.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <thread>

namespace {

const uint32_t kDevice = inet_addr("192.168.1.10");
const uint32_t kOther = inet_addr("192.168.1.11");

TEST(TftpServeList, ServesTheListedNamesToTheListedAddressesOnly)
{
    TftpServeList list;
    EXPECT_FALSE(list.allows("abc.ovk", kDevice)) << "nothing before an upgrade";
    list.serve({"abc.ovk", "abc_v1.ovk"}, {kDevice});
    EXPECT_TRUE(list.allows("abc.ovk", kDevice));
    EXPECT_TRUE(list.allows("abc_v1.ovk", kDevice));
    EXPECT_FALSE(list.allows("abc.ovk", kOther));
    EXPECT_FALSE(list.allows("ABC.OVK", kDevice));
    EXPECT_FALSE(list.allows("./abc.ovk", kDevice));
    EXPECT_FALSE(list.allows("abc.ovk\n", kDevice));
    EXPECT_FALSE(list.allows("upgrade_tool_log.txt", kDevice));
    EXPECT_FALSE(list.allows("", kDevice));
    EXPECT_FALSE(list.allows(nullptr, kDevice));
    list.serve({"abc.ovk"}, {kDevice, 0});
    EXPECT_FALSE(list.allows("abc.ovk", 0)) << "an unknown address is nobody's";
    list.clear();
    EXPECT_FALSE(list.allows("abc.ovk", kDevice));
}

TEST(TftpServeList, ReplacedWhileAskedIsSeenWhole)
{
    TftpServeList list;
    std::atomic<bool> done{false};
    std::atomic<int> mixed{0};
    std::thread asker([&] {
        while (!done) {
            // Each list pairs its own name with its own address; a half-replaced one would pair
            // a name of one with the address of the other.
            if (list.allows("first.ovk", kOther) || list.allows("second.ovk", kDevice))
                ++mixed;
        }
    });
    for (int round = 0; round < 20000; ++round) {
        if (round % 2 == 0)
            list.serve({"first.ovk"}, {kDevice});
        else
            list.serve({"second.ovk"}, {kOther});
        if (round % 7 == 0)
            list.clear();
    }
    done = true;
    asker.join();
    EXPECT_EQ(mixed, 0);
}

} // namespace
