/*
 * Gives each test a fresh rack, stopped again after its body; startRack can be called within a
 * test to swap in another configuration.
 */
#pragma once
// A running socket layer and one simulated rack on 127.0.0.1:49280 for each test.
#include "peers/simrack/SimRack.h"
#include "SimRackTestClient.h"

#include <gtest/gtest.h>

#include <memory>

namespace simracktest {

class RackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(layer.ok());
        startRack(simrack::SimRackConfig());
    }
    void TearDown() override
    {
        if (rack)
            rack->stop();
        rack.reset();
    }
    void startRack(const simrack::SimRackConfig& config)
    {
        // The old rack must release the port first, since a second listener on it is refused.
        if (rack)
            rack->stop();
        rack.reset(new simrack::SimRack(config));
        std::string why;
        ASSERT_TRUE(rack->start(&why)) << why;
    }

    simrack::SocketLayer layer;
    std::unique_ptr<simrack::SimRack> rack;
};

} // namespace simracktest
