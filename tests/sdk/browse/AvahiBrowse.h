#pragma once
// The device browse against real mDNS: a private avahi-daemon on each side of a veth pair (the
// test's own network namespace and a peer namespace) and a browse on the near side, run from a
// select() loop of the test's own.
#include "AvahiSide.h"
#include "BrowseEvents.h"
#include "browse/nb_browse.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <sys/select.h>
#include <vector>

namespace browsetest {

class BrowseAvahi : public testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        if (!testsupport::AvahiSide::available(why))
            GTEST_SKIP() << why;
        ASSERT_TRUE(peer_.create(why)) << why;
        addFarServices();
        ASSERT_TRUE(near_.start(why)) << why;
        ASSERT_TRUE(far_.start(why)) << why;
        // Read once per process, before the first DNS-SD call (the near side's bus keeps its
        // path for the whole process).
        setenv("DBUS_SYSTEM_BUS_ADDRESS", near_.busAddress().c_str(), 1);
        setenv("AVAHI_COMPAT_NOWARN", "1", 1);
    }
    void TearDown() override { nb_browse_delete(browse_); }

    // Static services of the far daemon, published from its start on.
    virtual void addFarServices() {}

    void startBrowse(uint32_t types)
    {
        ASSERT_EQ(ZUP_ERR_SUCCESS, nb_browse_new(nullptr, types, &browse_));
        nb_browse_set_context(browse_, this);
        nb_browse_set_node_changed_callback(browse_, onNode);
        ASSERT_EQ(ZUP_ERR_SUCCESS, nb_browse_start(browse_));
    }

    // Runs passes until done() says so or the bound passes, each after a select() of at most
    // wait_ms. A pass error (a record the browse refused) is kept in passErrors_ and the browse
    // goes on. idle_ tells whether the last wait found nothing to read and nothing resolves.
    bool runUntil(const std::function<bool()>& done, int bound_ms, int wait_ms = 100)
    {
        bool broken = false;
        const bool ended =
            testsupport::waitUntil([&] { return broken || done(); }, bound_ms,
                                   [&] {
                                       orvik_sockets sockets{};
                                       orvik_sockets_clear(&sockets);
                                       if (nb_browse_get_sockets(browse_, &sockets) != ZUP_ERR_SUCCESS) {
                                           broken = true;
                                           return;
                                       }
                                       timeval wait{wait_ms / 1000, static_cast<suseconds_t>(wait_ms % 1000) * 1000};
                                       const int ready = select(sockets.limit, &sockets.read, nullptr, nullptr, &wait);
                                       zup_utime next{};
                                       const zup_error_t passed = nb_browse_process(browse_, &sockets, &next);
                                       idle_ = ready == 0 && next.tv_sec == 0 && next.tv_usec == 0;
                                       if (passed == ZUP_ERR_DNSSDFAIL)
                                           broken = true;
                                       else if (passed != ZUP_ERR_SUCCESS)
                                           passErrors_.push_back(passed);
                                   });
        return ended && !broken;
    }
    bool runUntilEvent(const std::string& event, int bound_ms)
    {
        return runUntil([&]() { return seen(event); }, bound_ms);
    }
    bool seen(const std::string& event) const
    {
        for (const std::string& e : events_)
            if (e == event)
                return true;
        return false;
    }

    std::unique_ptr<testsupport::BackgroundProcess> publish(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv = {"avahi-publish", "-s"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return std::make_unique<testsupport::BackgroundProcess>(far_.withBus(argv));
    }

    testsupport::PeerNamespace peer_{"10.78.0.1", "10.78.0.2", 24, "hvmdns"};
    testsupport::AvahiSide near_{"hvnear", nullptr};
    testsupport::AvahiSide far_{"hvfar", &peer_};
    nb_browse* browse_ = nullptr;
    std::vector<std::string> events_;
    std::vector<zup_error_t> passErrors_;
    bool idle_ = false;

private:
    static void onNode(nb_browse* browse, const nb_browse_node* node, int change)
    {
        static_cast<BrowseAvahi*>(nb_browse_get_context(browse))->events_.push_back(event_text(node, change));
    }
};

} // namespace browsetest
