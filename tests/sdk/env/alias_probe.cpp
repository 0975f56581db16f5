// Adds or removes one alias address and prints the result ("<code> <name>"), for tests that run
// it under another user or in another namespace:
//   sdk_alias_probe add <interface> <address> <netmask>
//   sdk_alias_probe remove <interface> <address>
#include "env/zup_interface_list.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc < 4)
        return 2;
    zup_interface_address address{};
    if (zup_sockaddr_init(&address.address, AF_INET, argv[3], 0) != ZUP_ERR_SUCCESS)
        return 2;
    zup_error_t result = ZUP_ERR_INVALIDPARAMETER;
    if (std::strcmp(argv[1], "add") == 0 && argc == 5) {
        if (zup_sockaddr_init(&address.netmask, AF_INET, argv[4], 0) != ZUP_ERR_SUCCESS)
            return 2;
        result = zup_interface_add_address(argv[2], &address);
    } else if (std::strcmp(argv[1], "remove") == 0) {
        result = zup_interface_remove_address(argv[2], &address.address);
    }
    std::printf("%d %s\n", result, zup_error_get_name(result));
    return 0;
}
