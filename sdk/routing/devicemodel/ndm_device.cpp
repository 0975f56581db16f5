// The device model: a routing model and a component model, owned or passive.
#include "routing/devicemodel/ndm_device.h"

#include "routing/model/nrm_device.h"

#include <memory>
#include <new>

namespace {

// Pairs a routing model with a component model under one handle and records in the owned bits
// which of them the handle must delete. ndm_device_new builds both and sets both bits, while
// ndm_device_new_passive sets neither, so ndm_device_delete then frees the handle alone. The
// deleters here guard half-built models during construction. The remaining functions pass queries
// on to the two models, and comparison tolerates missing ones.
struct RoutingDeleter {
    void operator()(nrm_device* device) const { nrm_device_delete(device); }
};
struct ComponentsDeleter {
    void operator()(ncm_device* device) const { ncm_device_delete(device); }
};

} // namespace

zup_error_t ndm_device_new(const nrm_device_config* config, const nrm_struct_sizes* sizes, ndm_device** device)
{
    if (!device)
        return ZUP_ERR_INVALIDPARAMETER;
    *device = nullptr;
    std::unique_ptr<ndm_device> made(new (std::nothrow) ndm_device{});
    if (!made)
        return ZUP_ERR_NOMEMORY;
    nrm_device* routingRaw = nullptr;
    zup_error_t err = nrm_device_new(config, sizes, &routingRaw);
    // Wrapped before the error is looked at, so whatever was returned is deleted on each early
    // return below.
    std::unique_ptr<nrm_device, RoutingDeleter> routing(routingRaw);
    if (err != ZUP_ERR_SUCCESS)
        return err;
    nrm_device_initialise(routing.get());
    err = nrm_device_update_capabilities(routing.get(), config);
    if (err != ZUP_ERR_SUCCESS)
        return err;
    std::unique_ptr<ncm_device, ComponentsDeleter> components(ncm_device_new());
    if (!components)
        return ZUP_ERR_NOMEMORY;
    // Set once nothing can fail any more. Until then the two models belong to their guards and the
    // handle holds no pointers to them.
    made->owned = NDM_DEVICE_OWNS_ROUTING | NDM_DEVICE_OWNS_COMPONENTS;
    made->routing = routing.release();
    made->components = components.release();
    *device = made.release();
    return ZUP_ERR_SUCCESS;
}

zup_error_t ndm_device_new_passive(nrm_device* routing, ncm_device* components, ndm_device** device)
{
    if (!device)
        return ZUP_ERR_INVALIDPARAMETER;
    *device = new (std::nothrow) ndm_device{0, routing, components};
    return *device ? ZUP_ERR_SUCCESS : ZUP_ERR_NOMEMORY;
}

void ndm_device_delete(ndm_device* device)
{
    if (!device)
        return;
    // The bits are tested one by one, so each model is deleted on its own account.
    if (device->owned & NDM_DEVICE_OWNS_ROUTING)
        nrm_device_delete(device->routing);
    if (device->owned & NDM_DEVICE_OWNS_COMPONENTS)
        ncm_device_delete(device->components);
    delete device;
}

nrm_device* ndm_device_get_routing(const ndm_device* device)
{
    return device->routing;
}

ncm_device* ndm_device_get_components(const ndm_device* device)
{
    return device->components;
}

const char* ndm_device_get_name(const ndm_device* device)
{
    return device->routing ? nrm_device_get_name(device->routing) : nullptr;
}

nrm_struct_sizes* ndm_struct_sizes_init_defaults(nrm_struct_sizes* sizes)
{
    return nrm_struct_sizes_init_defaults(sizes);
}

int ndm_device_needs_reboot(const ndm_device* device)
{
    // Without a component model the answer is 0.
    return device->components && ncm_device_needs_reboot(device->components) ? 1 : 0;
}

int ndm_device_equal_config(const ndm_device* a, const ndm_device* b, int effective)
{
    // Two null devices are equal (1); one null and one not are different (0).
    if (!a || !b)
        return a == b;
    // With a routing model missing, the pointers are compared instead: both missing counts as
    // equal and goes on to the components, one missing gives 0.
    if (!a->routing || !b->routing) {
        if (a->routing != b->routing)
            return 0;
    } else if (!nrm_device_equal_config(a->routing, b->routing)) {
        return 0;
    }
    return ncm_device_equal_config(a->components, b->components, effective);
}
