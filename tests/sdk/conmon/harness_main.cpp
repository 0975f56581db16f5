// The cross-check harness as a program: each input line is "ipc <hex>" or "vendor <hex>", each
// output line the flat JSON of what the SDK's readers give.
#include "ConmonHarness.h"

#include <iostream>
#include <string>

int main()
{
    std::string kind;
    std::string text;
    while (std::cin >> kind >> text) {
        const conmonharness::Bytes bytes = conmonharness::unhex(text);
        const conmonharness::Fields fields =
            kind == "ipc" ? conmonharness::decodeIpc(bytes) : conmonharness::decodeVendor(bytes);
        std::cout << conmonharness::toFlatJson(fields) << '\n';
    }
    return 0;
}
