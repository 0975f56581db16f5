#pragma once
// The conmon manager's records as the python3 codec under tests/peers/cmm writes them in JSON:
// sorted keys, no blanks, texts with \u escapes beyond ASCII.
#include "cmm/cmmp.h"

#include <cstdio>
#include <string>

namespace cmmjson {

inline std::string quote(const std::wstring& text)
{
    std::string out = "\"";
    for (wchar_t c : text) {
        if (c == L'"' || c == L'\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

inline std::string quote(const char* text)
{
    std::wstring wide;
    for (const char* p = text; *p; ++p)
        wide += static_cast<wchar_t>(static_cast<unsigned char>(*p));
    return quote(wide);
}

inline std::string json(const cmm_interface& record)
{
    char mac[18];
    const uint8_t* m = record.mac_address;
    std::snprintf(mac, sizeof mac, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
    return "{\"mac\":\"" + std::string(mac) + "\",\"name\":" + quote(record.name) + "}";
}

inline std::string json(const cmm_process& record)
{
    return "{\"locking\":" + std::to_string(record.locking_configuration) + ",\"name\":" + quote(record.name) +
           ",\"pid\":" + std::to_string(record.id) + "}";
}

inline std::string json(const cmm_info& record)
{
    return "{\"bugfix\":" + std::to_string(record.version.bugfix) +
           ",\"major\":" + std::to_string(record.version.major) +
           ",\"max\":" + std::to_string(record.max_orvik_networks) +
           ",\"minor\":" + std::to_string(record.version.minor) + "}";
}

template <typename Record>
std::string list(const Record* records, size_t count)
{
    std::string out = "[";
    for (size_t i = 0; i < count; ++i)
        out += (i ? "," : "") + json(records[i]);
    return out + "]";
}

inline std::string json(const cmm_options& record)
{
    return list(record.interfaces, record.count);
}

inline std::string json(const cmm_config* record)
{
    return record ? list(record->interfaces, record->count) : "null";
}

inline std::string json(const cmm_system_config& record)
{
    return "{\"config\":" + json(record.config) + ",\"lock\":" + std::to_string(record.lock) +
           ",\"valid\":" + std::to_string(record.valid) + "}";
}

inline std::string json(const cmm_state& record)
{
    return "{\"current\":" + json(&record.current_config) + ",\"device\":" + quote(record.orvik_device_name) +
           ",\"pending\":" + json(cmm_state_get_pending_config(&record)) +
           ",\"processes\":" + list(record.processes, record.num_processes) +
           ",\"status\":" + std::to_string(record.system_status) + "}";
}

} // namespace cmmjson
