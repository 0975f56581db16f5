#pragma once
// What a firmware file server may serve, and to whom: the names of this run's firmware files and
// the IPv4 addresses of the devices being updated. Every other name (other files share the
// folder) and every other host get nothing. Reflasher's upgrade page fills it with the file as
// chosen and its version-1 rewrite, Halvard's module updater with the module firmware file and
// the modules it flashes; the file servers ask it on their own threads for each request, so it is
// locked inside.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class TftpServeList {
public:
    // From now on serves names (as the devices are told them) to addresses (network order), in
    // place of what was served before.
    void serve(std::vector<std::string> names, std::vector<uint32_t> addresses);
    void clear();
    // Whether the file requested as name (compared byte for byte) may go to the host at address
    // (network order; 0, an unknown address, never).
    bool allows(const char* name, uint32_t address) const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_names;
    std::vector<uint32_t> m_addresses;
};
