// Device additions and removals, one per browse type.
#include "browse/nb_browse_tree_private.h"

#include <cstring>

namespace {

using namespace nbtree;

// Field-by-field copying that notes each difference.
class Changes {
public:
    // The new value goes through copy_name into a local buffer first, so the stored form is
    // compared with the stored form. Comparing the raw value instead would make a string too long
    // for its field look different on each repeated addition.
    void text(char* field, size_t size, const char* value)
    {
        char cut[NB_BROWSE_ROUTER_INFO_SIZE];
        // The smaller of the two sizes is passed, which keeps the copy within the local buffer as
        // well as within the field.
        copy_name(cut, size < sizeof cut ? size : sizeof cut, value);
        if (strcmp(field, cut) != 0) {
            strcpy(field, cut);
            any = true;
        }
    }
    // Compares and copies the object as raw bytes, so it suits plain data only. Both arguments
    // must have the same type T, or the template does not deduce.
    template <typename T>
    void whole(T* field, const T& value)
    {
        if (memcmp(field, &value, sizeof(T)) != 0) {
            *field = value;
            any = true;
        }
    }
    // An id that is given and differs is copied; one that is not given clears the field.
    void id(orvik_id64* field, const orvik_id64* value) { whole(field, value ? *value : k_orvik_id64_zero); }
    // The type bits live outside the plain fields, so types_add makes the change and its result
    // says whether there was one. Seeing a known device on another network can thus count as a
    // change even when its fields are equal.
    void type(const nb_browse_network* root, nb_browse_device* device, uint32_t network, uint32_t bit)
    {
        any |= types_add(root, &device->types, network, bit);
    }

    // Gathers the outcome of the whole addition. The helpers only ever raise it, so a later equal
    // field cannot hide an earlier difference.
    bool any = false;
};

// Finds or creates the device and notes the type and the host label, the first fields of every
// addition.
zup_error_t begin_addition(nb_browse_network* root, uint32_t network, const char* name, const char* host, uint32_t bit,
                           nb_browse_device** device, bool* created, Changes* changes)
{
    if (!root)
        return ZUP_ERR_INVALIDPARAMETER;
    // The lookup comes before the first write, so a failure here returns with the caller's changed
    // flag untouched and nothing reported.
    const zup_error_t found = get_device(root, name, device, created);
    if (found != ZUP_ERR_SUCCESS)
        return found;
    // This assignment must precede the type and host steps, because it would overwrite a
    // difference they had noted. A new device counts as changed even if its fields turn out equal
    // to the ones given.
    changes->any = *created;
    changes->type(root, *device, network, bit);
    changes->text((*device)->host, sizeof(*device)->host, host);
    return ZUP_ERR_SUCCESS;
}

// Runs after the last field is written, so whoever receives the report finds the device complete,
// and one addition gives at most one report from here.
void finish_addition(nb_browse_device* device, bool created, const Changes& changes, int* changed)
{
    // An identical repeat ends here. The changed flag is not cleared either, so the caller must
    // set it to 0 beforehand; one flag can then gather the result of several calls.
    if (!changes.any)
        return;
    set_flag(changed);
    report(device->network, NB_BROWSE_NODE_DEVICE, device, created ? NB_BROWSE_NODE_ADDED : NB_BROWSE_NODE_CHANGED);
}

// Clears the fields that belong only to a type once no network sees it any more.
typedef void (*clear_fields_fn)(nb_browse_device* device);

// Shared path of the removals. An unknown name gives NB_BROWSE_NO_SUCH_DEVICE, while a known
// device that did not have the type on that network gives success with no flag set and no report.
zup_error_t remove_type(nb_browse_network* root, uint32_t network, const char* name, uint32_t bit,
                        clear_fields_fn clear_fields, int* changed)
{
    if (!root)
        return ZUP_ERR_INVALIDPARAMETER;
    nb_browse_device* device = find_device(root, name);
    if (!device)
        return NB_BROWSE_NO_SUCH_DEVICE;
    if (!types_remove(root, &device->types, network, bit))
        return ZUP_ERR_SUCCESS;
    // The fields are held once per device, not per network. If networks 0 and 1 both see the type,
    // removing it from network 0 leaves the bit in the total and the fields stay; removing it from
    // network 1 then clears them. A null clear_fields leaves the fields as they are.
    if (!(device->types.total & bit) && clear_fields)
        clear_fields(device);
    // The host label is shared by the types, so it goes only with the last of them. This precedes
    // the emptiness test below because the device may remain in the tree without types and should
    // not keep an old host.
    if (!device->types.total)
        device->host[0] = '\0';
    set_flag(changed);
    // When the device has been removed it must not be touched again, so the change is reported
    // only if it is still there.
    if (!remove_device_if_empty(device))
        report(root, NB_BROWSE_NODE_DEVICE, device, NB_BROWSE_NODE_CHANGED);
    return ZUP_ERR_SUCCESS;
}

// Safe mode and upgrade mode take the same data but keep it in separate fields, so a device seen
// in both modes holds two versions and two ids. The bit chooses the set, and a bit other than safe
// mode writes the upgrade fields.
zup_error_t add_mode_device(nb_browse_network* root, uint32_t network, const char* name, const char* host,
                            const orvik_instance_id* instance_id, int* changed, uint16_t version, uint32_t bit)
{
    nb_browse_device* device = nullptr;
    bool created = false;
    Changes changes;
    const bool safe = bit == NB_BROWSE_TYPE_SAFE_MODE;
    const zup_error_t begun = begin_addition(root, network, name, host, bit, &device, &created, &changes);
    if (begun != ZUP_ERR_SUCCESS)
        return begun;
    // The version is kept without counting as a change.
    (safe ? device->safe_mode_version : device->upgrade_mode_version) = version;
    // A missing id is compared and stored as a zeroed one, so an addition without an id wipes the
    // one stored earlier and counts as a change if that was not already zero.
    changes.whole(safe ? &device->safe_mode_instance_id : &device->upgrade_mode_instance_id,
                  instance_id ? *instance_id : orvik_instance_id{});
    finish_addition(device, created, changes, changed);
    return ZUP_ERR_SUCCESS;
}

} // namespace

// Each addition describes the device in full: a null argument for a version, the router info or an
// id clears the field rather than keeping its old value. The fields are common to the networks, so
// the latest addition wins whichever network it names.
zup_error_t nb_browse_network_add_media_device_on_network(nb_browse_network* root, uint32_t network, const char* name,
                                                          const char* host, const orvik_version* crcp_version,
                                                          const orvik_version* crcp_min_version,
                                                          const orvik_version* router_version, const char* router_info,
                                                          const orvik_id64* manufacturer_id, const orvik_id64* model_id,
                                                          int* changed)
{
    nb_browse_device* device = nullptr;
    bool created = false;
    Changes changes;
    const zup_error_t begun =
        begin_addition(root, network, name, host, NB_BROWSE_TYPE_MEDIA_DEVICE, &device, &created, &changes);
    if (begun != ZUP_ERR_SUCCESS)
        return begun;
    // The zeroed temporary lives until the call ends, long enough for the comparison and the copy.
    changes.whole(&device->crcp_version, crcp_version ? *crcp_version : orvik_version{});
    changes.whole(&device->crcp_min_version, crcp_min_version ? *crcp_min_version : orvik_version{});
    changes.whole(&device->router_version, router_version ? *router_version : orvik_version{});
    changes.text(device->router_info, sizeof device->router_info, router_info ? router_info : "");
    // Media ids have their own fields, apart from the conmon ones, so the two types can come and
    // go without overwriting each other's ids. The readers choose between them.
    changes.id(&device->media_manufacturer_id, manufacturer_id);
    changes.id(&device->media_model_id, model_id);
    finish_addition(device, created, changes, changed);
    return ZUP_ERR_SUCCESS;
}

// Fills the fields that readers prefer over the media and via ones. An id left null here is stored
// as zero, which lets the manufacturer and model readers fall back to the media ids.
zup_error_t nb_browse_network_add_conmon_device_on_network(nb_browse_network* root, uint32_t network, const char* name,
                                                           const char* host, const orvik_instance_id* instance_id,
                                                           const orvik_id64* vendor_id,
                                                           uint32_t vendor_broadcast_address,
                                                           const orvik_id64* manufacturer_id,
                                                           const orvik_id64* model_id, int* changed)
{
    nb_browse_device* device = nullptr;
    bool created = false;
    Changes changes;
    const zup_error_t begun =
        begin_addition(root, network, name, host, NB_BROWSE_TYPE_CONMON_DEVICE, &device, &created, &changes);
    if (begun != ZUP_ERR_SUCCESS)
        return begun;
    changes.whole(&device->instance_id, instance_id ? *instance_id : orvik_instance_id{});
    changes.id(&device->vendor_id, vendor_id);
    // The address has no separate "not given" form; 0 is stored like another value and is also
    // what the reader returns without the type.
    changes.whole(&device->vendor_broadcast_address, vendor_broadcast_address);
    changes.id(&device->manufacturer_id, manufacturer_id);
    changes.id(&device->model_id, model_id);
    finish_addition(device, created, changes, changed);
    return ZUP_ERR_SUCCESS;
}

zup_error_t nb_browse_network_add_safe_mode_device_on_network(nb_browse_network* root, uint32_t network,
                                                              const char* name, const char* host,
                                                              const orvik_instance_id* instance_id, int* changed,
                                                              uint16_t version)
{
    return add_mode_device(root, network, name, host, instance_id, changed, version, NB_BROWSE_TYPE_SAFE_MODE);
}

zup_error_t nb_browse_network_add_upgrade_mode_device_on_network(nb_browse_network* root, uint32_t network,
                                                                 const char* name, const char* host,
                                                                 const orvik_instance_id* instance_id, int* changed,
                                                                 uint16_t version)
{
    return add_mode_device(root, network, name, host, instance_id, changed, version, NB_BROWSE_TYPE_UPGRADE_MODE);
}

// The via id goes into its own field, so adding this type to a conmon device does not disturb
// instance_id, which the reader returns first.
zup_error_t nb_browse_network_add_via_device_on_network(nb_browse_network* root, uint32_t network, const char* name,
                                                        const char* host, uint16_t port,
                                                        const orvik_instance_id* instance_id,
                                                        const orvik_version* min_version,
                                                        const orvik_version* curr_version, int* changed)
{
    nb_browse_device* device = nullptr;
    bool created = false;
    Changes changes;
    const zup_error_t begun =
        begin_addition(root, network, name, host, NB_BROWSE_TYPE_VIA_DEVICE, &device, &created, &changes);
    if (begun != ZUP_ERR_SUCCESS)
        return begun;
    // T is deduced from both the field and the argument, so the parameter must keep the exact type
    // of via_port.
    changes.whole(&device->via_port, port);
    changes.whole(&device->via_instance_id, instance_id ? *instance_id : orvik_instance_id{});
    changes.whole(&device->via_min_version, min_version ? *min_version : orvik_version{});
    changes.whole(&device->via_curr_version, curr_version ? *curr_version : orvik_version{});
    finish_addition(device, created, changes, changed);
    return ZUP_ERR_SUCCESS;
}

zup_error_t nb_browse_network_remove_media_device_on_network(nb_browse_network* root, uint32_t network,
                                                             const char* name, int* changed)
{
    // The lambda captures nothing, which is what lets it convert to the plain function pointer
    // remove_type takes. It runs only after the last network has lost the type, and before the
    // change is reported.
    return remove_type(
        root, network, name, NB_BROWSE_TYPE_MEDIA_DEVICE,
        [](nb_browse_device* device) {
            device->crcp_version = orvik_version{};
            device->crcp_min_version = orvik_version{};
            device->router_version = orvik_version{};
            device->router_info[0] = '\0';
            device->media_manufacturer_id = k_orvik_id64_zero;
            device->media_model_id = k_orvik_id64_zero;
        },
        changed);
}

// Once these fields are zeroed, the manufacturer and model readers give the media ids if the
// device is still seen as a media device, and the instance id reader gives the via id if there is
// one.
zup_error_t nb_browse_network_remove_conmon_device_on_network(nb_browse_network* root, uint32_t network,
                                                              const char* name, int* changed)
{
    return remove_type(
        root, network, name, NB_BROWSE_TYPE_CONMON_DEVICE,
        [](nb_browse_device* device) {
            device->instance_id = orvik_instance_id{};
            device->vendor_id = k_orvik_id64_zero;
            device->vendor_broadcast_address = 0;
            device->manufacturer_id = k_orvik_id64_zero;
            device->model_id = k_orvik_id64_zero;
        },
        changed);
}

zup_error_t nb_browse_network_remove_safe_mode_device_on_network(nb_browse_network* root, uint32_t network,
                                                                 const char* name, int* changed)
{
    // No clearing function is given, so the stored instance id survives the removal. Its reader
    // tests the type bit and returns null meanwhile, and the next safe mode addition overwrites
    // it.
    return remove_type(root, network, name, NB_BROWSE_TYPE_SAFE_MODE, nullptr, changed);
}

zup_error_t nb_browse_network_remove_upgrade_mode_device_on_network(nb_browse_network* root, uint32_t network,
                                                                    const char* name, int* changed)
{
    // As with safe mode, the stored fields are left alone; the type bit alone records that the
    // mode has ended.
    return remove_type(root, network, name, NB_BROWSE_TYPE_UPGRADE_MODE, nullptr, changed);
}

zup_error_t nb_browse_network_remove_via_device_on_network(nb_browse_network* root, uint32_t network, const char* name,
                                                           int* changed)
{
    // Zeroing the fields also sets the baseline for a later addition, whose values are compared
    // with zeros rather than with those of the earlier via device.
    return remove_type(
        root, network, name, NB_BROWSE_TYPE_VIA_DEVICE,
        [](nb_browse_device* device) {
            device->via_port = 0;
            device->via_instance_id = orvik_instance_id{};
            device->via_min_version = orvik_version{};
            device->via_curr_version = orvik_version{};
        },
        changed);
}
