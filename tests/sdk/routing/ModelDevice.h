/*
 * Builds a routing model device for a test in a fixed order, create, initialise, then update
 * capabilities, with the same configuration for the first and last step. The wrapper deletes the
 * device when it goes out of scope. Creation and capability update keep separate error codes, so a
 * test can check either one.
 */
#pragma once
// A routing model device made, numbered and given its capabilities the way the device-model
// client does, deleted with the fixture.
#include "routing/model/nrm_device.h"
#include "routing/model/nrm_rxflow.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

namespace modeltest {

inline nrm_device_config smallConfig()
{
    nrm_device_config config{};
    config.num_interfaces = 2;
    config.tx = {4, 6, 3, 4, 2};
    config.rx = {4, 12, 3};
    return config;
}

struct Device {
    explicit Device(const nrm_device_config& config = smallConfig(), const nrm_struct_sizes* sizes = nullptr)
    {
        nrm_struct_sizes defaults;
        result = nrm_device_new(&config, sizes ? sizes : nrm_struct_sizes_init_defaults(&defaults), &device);
        if (result == ZUP_ERR_SUCCESS) {
            nrm_device_initialise(device);
            capabilities = nrm_device_update_capabilities(device, &config);
        }
    }
    ~Device() { nrm_device_delete(device); }
    // Two copies would delete the same device twice.
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
    nrm_tx* tx() const { return nrm_device_get_tx(device); }
    nrm_rx* rx() const { return nrm_device_get_rx(device); }
    nrm_rxflow* rxflow(uint16_t id) const { return nrm_rx_flow_with_id(rx(), id); }

    nrm_device* device = nullptr;
    zup_error_t result = ZUP_ERR_INVALIDSTATE;
    // Starts as an error, so that after a failed creation the skipped update does not read as a
    // success.
    zup_error_t capabilities = ZUP_ERR_INVALIDSTATE;
};

// Takes dotted IPv4 text, which inet_addr() turns into network byte order; the port is passed on
// as given.
inline zup_sockaddr inet(const char* text, uint16_t port)
{
    zup_sockaddr address{};
    zup_sockaddr_init_inet(&address, inet_addr(text), port);
    return address;
}

} // namespace modeltest
