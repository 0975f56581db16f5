#pragma once
// The device model: one device's routing model and component model under one handle. A model
// made by ndm_device_new owns and deletes both; a passive one only refers to them.
#include "platform/zup_error.h"
#include "routing/devicemodel/ncm_device.h"
#include "routing/model/nrm_types.h"

#include <cstdint>

enum : uint32_t {
    NDM_DEVICE_OWNS_ROUTING = 0x1,
    NDM_DEVICE_OWNS_COMPONENTS = 0x2,
};

struct ndm_device {
    uint32_t owned;
    nrm_device* routing;
    ncm_device* components;
};

// The routing model made for config (numbered, config as its current capabilities) and a zeroed
// component model. NOMEMORY, or the routing model's error; nothing stays allocated on failure.
[[nodiscard]] zup_error_t ndm_device_new(const nrm_device_config* config, const nrm_struct_sizes* sizes,
                                         ndm_device** device);
// Refers to both models without owning them. NOMEMORY.
[[nodiscard]] zup_error_t ndm_device_new_passive(nrm_device* routing, ncm_device* components, ndm_device** device);
void ndm_device_delete(ndm_device* device);

nrm_device* ndm_device_get_routing(const ndm_device* device);
ncm_device* ndm_device_get_components(const ndm_device* device);
// NULL without a routing model.
const char* ndm_device_get_name(const ndm_device* device);
nrm_struct_sizes* ndm_struct_sizes_init_defaults(nrm_struct_sizes* sizes);

int ndm_device_needs_reboot(const ndm_device* device);
// 1 equal, 0 different: routing models as the routing model compares them, component models with
// effective as ncm_device_equal_config.
int ndm_device_equal_config(const ndm_device* a, const ndm_device* b, int effective);
