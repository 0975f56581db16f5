#pragma once
// The wizard's one record of what has been chosen or found so far. The application makes it
// before any page and deletes it last; pages touch it on the GUI thread, workers write only
// their own fields while the page that started them waits for their events. The device table is
// the exception: finders, servers and pages read and write it at the same time, each only under
// device_set_lock(). The TFTP serve list locks itself.
#include "common/orvik_serve_list.h"
#include "ovkfile/ovk_file.h"
#include "socket/zup_interface.h"
#include "socket/zup_sockaddr.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <wx/filename.h>
#include <wx/string.h>

struct cmm_client;

#define RFL_MAX_DEVICES    512
#define RFL_TFTP_ROOT_SIZE 256
#define RFL_TEXT_SIZE      128
#define RFL_DEVICE_ID_SIZE 8

// One device, for both roads: the update road fills the identity and version fields (device
// finder), the recovery road the MAC text, BOOTP ports, address and status (recovery finder,
// BOOTP and TFTP servers).
struct device_info_s {
    char name[256];
    uint8_t model_id[RFL_DEVICE_ID_SIZE];
    uint8_t model_id_copy[RFL_DEVICE_ID_SIZE];
    char version_text[256];
    char ip_text[16];
    uint32_t capability_bit;
    int32_t selected;
    int32_t conversion_index; // 0 the file as chosen, 1 its version-1 rewrite
    char mac_text[RFL_TEXT_SIZE];
    uint16_t bootp_rx_port;
    uint16_t bootp_tx_port;
    char status_text[RFL_TEXT_SIZE];
    uint32_t ipv4_address; // network order, 0 = none
    uint32_t software_version;
    uint16_t upgrade_version;
    uint32_t done;           // RFL_DONE_*: how the device's TFTP transfer ended
    uint32_t fetch_started;  // 1 once a TFTP request of the device was accepted
    uint32_t identity_flags; // 2 manufacturer known, 4 model known
    uint8_t manufacturer_id[RFL_DEVICE_ID_SIZE];
    uint8_t manufacturer_model_id[RFL_DEVICE_ID_SIZE];
    char manufacturer_name[RFL_TEXT_SIZE];
    char model_name[RFL_TEXT_SIZE];
    uint8_t device_id[RFL_DEVICE_ID_SIZE];
    uint16_t process_id;
    uint32_t device_status;
    uint8_t lock;
};

enum : uint32_t {
    RFL_IDENTITY_MANUFACTURER_KNOWN = 2,
    RFL_IDENTITY_MODEL_KNOWN = 4,
};

enum : uint32_t {
    RFL_DONE_NOT = 0,
    RFL_DONE_DELIVERED = 1,
    RFL_DONE_FAILED = 2,
};

struct device_set_s {
    device_info_s devices[RFL_MAX_DEVICES];
    uint32_t count;
};

// Guards the records and the count of every device table (one table in the program; tests make
// more): workers and pages hold it for each read or write and never while they wait or post.
std::mutex& device_set_lock();

struct tftp_env_t {
    uint32_t host_address; // IPv4, network order
    zup_sockaddr server_address;
    char root[RFL_TFTP_ROOT_SIZE];
};

struct bootp_env_s {
    uint32_t alternate_ports; // 0: 67/68, 1: 6700/6800
    zup_interface interface;
    uint32_t host_address;        // network order
    uint32_t next_client_address; // network order
    zup_sockaddr server_address;
    zup_sockaddr client_address;
};

enum browse_mode_type_t : int {
    BROWSE_MODE_UPDATE = 0,
    BROWSE_MODE_SAFE = 1,
};

class UpgradeEnv {
public:
    UpgradeEnv();
    ~UpgradeEnv();
    UpgradeEnv(const UpgradeEnv&) = delete;
    UpgradeEnv& operator=(const UpgradeEnv&) = delete;

    // Frees the loaded firmware object, if any.
    void ClearUpgradeInfo();
    void setBrowseMode(browse_mode_type_t mode) { m_browseMode = mode; }
    // A manufacturer's or model's identity: the name when given and not empty, else "0x" and the
    // 8 id bytes as 16 lower-case hexadecimal digits.
    static std::string render_id_string(const char* text, const uint8_t* id);
    // Clears the override model (id and name).
    void clearOverrideModel();

    wxFileName m_tmpDir;
    wxFileName m_firmwareFile;
    ovk_file* m_ovk = nullptr; // owned
    uint32_t m_productVersion = 0;
    uint8_t m_versionMajor = 0;
    uint8_t m_versionMinor = 0;
    uint16_t m_versionBuild = 0;
    uint8_t m_override = 0;
    ovk_match_result m_matchResult{}; // its model list is owned
    wxString m_deviceLabel;
    uint8_t m_overrideModelId[RFL_DEVICE_ID_SIZE] = {};
    char m_overrideModelName[RFL_TEXT_SIZE] = {};
    tftp_env_t m_tftp{};
    TftpServeList m_tftpServed; // locked: the TFTP worker reads it
    bootp_env_s m_bootp{};
    device_set_s m_devices{};
    browse_mode_type_t m_browseMode = BROWSE_MODE_UPDATE;
    uint16_t m_safeType1Count = 0;
    uint16_t m_safeType2Count = 0;
    cmm_client* m_cmmClient = nullptr; // the network page's
    uint8_t m_debug = 0;
    uint8_t m_noFlash = 0;
};
