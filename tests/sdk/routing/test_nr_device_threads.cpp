// Two routing clients on two threads at once (as two upgrade threads of the wizard may run): each
// with its own device set, device and simulated service, querying, batching and committing flows
// and receive templates. Run under ThreadSanitizer, this shows that the clients share nothing
// between threads (the template commit's working lists are per thread).
#include "routing/src/nr_device_commands.h"
#include "routing/src/nr_device_flows.h"
#include "routing/src/nr_rxchannel.h"
#include "routing/src/nr_rxflow.h"
#include "routing/src/nr_txchannel.h"
#include "routing/src/nr_txflow.h"

#include "RoutingServiceHarness.h"

#include <atomic>
#include <thread>

using namespace routingservicetest;

namespace {

const char kDevice[] = "{\"name\": \"thread\", \"flags\": 256, \"max_labels\": 32, \"tx_slots\": 8, \"tx_channels\": "
                       "[{\"name\": \"a\"}, {\"name\": \"b\"}, {\"name\": \"c\"}], \"rx_channels\": [{\"name\": "
                       "\"r\"}], \"tx_flows\": []}";

struct Outcome {
    std::atomic<int> completions{0};
    uint32_t lastResult = 0xFFFFFFFFu;
};

void onDone(nr_device* device, nr_request_id, uint32_t result)
{
    auto* outcome = static_cast<Outcome*>(nr_device_get_context(device));
    outcome->lastResult = result;
    ++outcome->completions;
}

// One client's whole life on the calling thread; the failure text, empty when all went well.
std::string runClient(const std::string& path)
{
    nr_devices* devices = nullptr;
    if (nr_devices_new(nullptr, &devices) != ZUP_ERR_SUCCESS)
        return "no device set";
    nr_device* device = nullptr;
    std::string failure;
    Outcome outcome;
    auto wait = [&](int before) {
        devicesetloop::runUntil([&] { return outcome.completions > before; }, [&] { devicesetloop::pass(devices, 20); },
                                5000);
        return outcome.completions > before && outcome.lastResult == 0;
    };
    if (nr_device_open_path(devices, path.c_str(), 0, &device) != ZUP_ERR_SUCCESS) {
        nr_devices_delete(devices);
        return "open failed";
    }
    nr_device_set_context(device, &outcome);
    std::vector<nr_device_txlabel_item> labels(20);
    for (int i = 0; i < 20; ++i) {
        labels[i].channel_id = static_cast<uint16_t>(i % 3 + 1);
        std::snprintf(labels[i].name, sizeof labels[i].name, "l%d", i);
    }
    for (int round = 0; round < 5 && failure.empty(); ++round) {
        int before = outcome.completions;
        if (nr_device_query_capabilities(device, onDone, nullptr) != ZUP_ERR_SUCCESS || !wait(before))
            failure = "query";
        before = outcome.completions;
        nr_request_id id = ORVIK_NULL_REQUEST_ID;
        if (failure.empty() &&
            (nr_device_update_component(device, onDone, &id, NR_DEVICE_COMPONENT_TXCHANNELS) != ZUP_ERR_SUCCESS ||
             !wait(before)))
            failure = "channels";
        before = outcome.completions;
        if (failure.empty() &&
            (nr_device_batch_txlabel(device, onDone, &id, 20, labels.data()) != ZUP_ERR_SUCCESS || !wait(before)))
            failure = "labels";
        nr_txflow_config* config = nullptr;
        before = outcome.completions;
        if (failure.empty() && nr_txflow_config_new(device, static_cast<uint16_t>(round + 1), 3, &config) == 0) {
            nr_txflow_config_set_samplerate(config, 48000);
            nr_txflow_config_set_encoding(config, 24);
            nr_txflow_config_add_channel(config, nr_device_get_txchannel_by_id(device, 2), 1);
            if (nr_txflow_config_commit(config, onDone, nullptr) != ZUP_ERR_SUCCESS) {
                nr_txflow_config_discard(config);
                failure = "commit";
            } else if (!wait(before)) {
                failure = "commit reply";
            } else if (nr_device_num_txflows(device) != round + 1) {
                failure = "flows read back";
            }
        }
    }
    nr_device_close(device);
    nr_devices_delete(devices);
    return failure;
}

const char kTemplateDevice[] = "{\"name\": \"listener\", \"rx_slots\": 8, \"max_rx_flows\": 16, \"interfaces\": 2, "
                               "\"rx_channels\": [{\"name\": \"a\"}, {\"name\": \"b\"}, {\"name\": \"c\"}, "
                               "{\"name\": \"d\"}]}";

// One client committing unicast templates on the calling thread; the failure text, empty when all
// went well.
std::string runTemplateClient(const std::string& path)
{
    nr_devices* devices = nullptr;
    if (nr_devices_new(nullptr, &devices) != ZUP_ERR_SUCCESS)
        return "no device set";
    nr_device* device = nullptr;
    if (nr_device_open_path(devices, path.c_str(), 0, &device) != ZUP_ERR_SUCCESS) {
        nr_devices_delete(devices);
        return "open failed";
    }
    Outcome outcome;
    nr_device_set_context(device, &outcome);
    auto wait = [&](int before) {
        devicesetloop::runUntil([&] { return outcome.completions > before; }, [&] { devicesetloop::pass(devices, 20); },
                                5000);
        return outcome.completions > before && outcome.lastResult == 0;
    };
    std::string failure;
    int before = outcome.completions;
    nr_request_id id = ORVIK_NULL_REQUEST_ID;
    if (nr_device_query_capabilities(device, onDone, nullptr) != ZUP_ERR_SUCCESS || !wait(before))
        failure = "query";
    before = outcome.completions;
    if (failure.empty() &&
        (nr_device_update_component(device, onDone, &id, NR_DEVICE_COMPONENT_RXCHANNELS) != ZUP_ERR_SUCCESS ||
         !wait(before)))
        failure = "channels";
    for (uint16_t round = 1; round <= 6 && failure.empty(); ++round) {
        nr_rxflow_config* config = nullptr;
        if (nr_rxflow_config_new_unicast(device, round, "talker", 2, &config) != ZUP_ERR_SUCCESS) {
            failure = "config";
            break;
        }
        const std::string name = "tx" + std::to_string(round);
        nr_rxflow_config_add_associated_channel(config, nr_device_rxchannel_with_id(device, round % 4 + 1),
                                                name.c_str());
        before = outcome.completions;
        if (nr_rxflow_config_commit(config, onDone, nullptr) != ZUP_ERR_SUCCESS) {
            nr_rxflow_config_discard(config);
            failure = "commit";
        } else if (!wait(before)) {
            failure = "commit reply";
        } else if (nr_device_num_rxflows(device) != round) {
            failure = "templates read back";
        } else if (const char* subscribed =
                       nr_rxchannel_get_subscription_channel(nr_device_rxchannel_with_id(device, round % 4 + 1));
                   !subscribed || name != subscribed) {
            failure = "subscription";
        }
    }
    nr_device_close(device);
    nr_devices_delete(devices);
    return failure;
}

// Runs the client on two threads against two services; the services' logs are read meanwhile so
// that their pipes never fill.
void runOnTwoThreads(const char* json, std::string (*client)(const std::string&))
{
    testsupport::TempDir dir;
    RoutingService first(json, {"--unix", dir.file("first")});
    RoutingService second(json, {"--unix", dir.file("second")});
    std::string firstFailure;
    std::string secondFailure;
    std::thread a([&] { firstFailure = client(first.where()); });
    std::thread b([&] { secondFailure = client(second.where()); });
    std::atomic<bool> done{false};
    std::thread drain([&] {
        while (!done) {
            first.drain();
            second.drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    a.join();
    b.join();
    done = true;
    drain.join();
    EXPECT_EQ("", firstFailure);
    EXPECT_EQ("", secondFailure);
}

} // namespace

TEST(RoutingThreads, TwoClientsOnTwoThreadsCommitTemplatesAtOnce)
{
    runOnTwoThreads(kTemplateDevice, runTemplateClient);
}

TEST(RoutingThreads, TwoClientsOnTwoThreadsCommitFlowsAtOnce)
{
    runOnTwoThreads(kDevice, runClient);
}
