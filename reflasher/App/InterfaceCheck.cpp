/*
 * Walks the interface list and stops at the first active IPv4 address outside the link-local
 * range, which it shows in an error box.
 */
#include "App/InterfaceCheck.h"

#include "Shared/WizardLog.h"
#include "env/zup_interface_list.h"

#include <arpa/inet.h>
#include <wx/msgdlg.h>

bool checkLinkLocalInterfaces()
{
    zup_interface* interfaces = nullptr;
    size_t count = 0;
    const zup_error_t listed = zup_interface_list(&interfaces, &count);
    if (listed != ZUP_ERR_SUCCESS) {
        char message[ZUP_ERROR_MESSAGE_SIZE];
        log_printf("Failed to load interfaces: %s\n", zup_error_message(listed, message));
        return wxMessageBox("Could not verify network. Continue anyway?", "Interface check failed",
                            wxOK | wxCANCEL | wxICON_WARNING) == wxOK;
    }
    bool good = true;
    for (size_t i = 0; i < count && good; ++i) {
        const zup_interface& interface = interfaces[i];
        if (!interface.up || interface.loopback || zup_sockaddr_family(&interface.address) != AF_INET)
            continue;
        const uint32_t address = ntohl(zup_sockaddr_host_inet(&interface.address));
        if ((address & 0xFFFF0000u) == 0xA9FE0000u)
            continue;
        char dotted[INET_ADDRSTRLEN] = {};
        // inet_ntop expects network byte order, so the address is taken again without ntohl.
        const in_addr raw{zup_sockaddr_host_inet(&interface.address)};
        inet_ntop(AF_INET, &raw, dotted, sizeof(dotted));
        wxMessageBox(wxString("Interface ") + interface.name + " has address " + dotted +
                         " which is not link-local (169.254.*.*).\nSafe recovery aborted.",
                     "Wrong address on interface", wxOK | wxICON_ERROR);
        // Ends the loop, so one box appears at most, and the list is still freed below.
        good = false;
    }
    zup_interface_list_free(interfaces);
    return good;
}
