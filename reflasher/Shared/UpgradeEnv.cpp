/*
 * Releases what the wizard's record owns, the firmware object and the match result's model list,
 * and renders identities as text.
 */
#include "Shared/UpgradeEnv.h"

#include <cstdio>
#include <cstring>

std::mutex& device_set_lock()
{
    // Made at the first call, so it is ready whenever another file's code first asks for it.
    static std::mutex lock;
    return lock;
}

UpgradeEnv::UpgradeEnv() = default;

UpgradeEnv::~UpgradeEnv()
{
    ClearUpgradeInfo();
    ovk_match_result_free_models(&m_matchResult);
}

void UpgradeEnv::ClearUpgradeInfo()
{
    if (m_ovk != nullptr) {
        ovk_free(m_ovk);
        m_ovk = nullptr;
    }
}

void UpgradeEnv::clearOverrideModel()
{
    std::memset(m_overrideModelId, 0, sizeof(m_overrideModelId));
    std::memset(m_overrideModelName, 0, sizeof(m_overrideModelName));
}

std::string UpgradeEnv::render_id_string(const char* text, const uint8_t* id)
{
    if (text != nullptr && text[0] != '\0')
        return text;
    std::string out = "0x";
    char digits[3];
    for (int i = 0; i < RFL_DEVICE_ID_SIZE; ++i) {
        // Each byte gives two digits: 0x0a becomes "0a". A null id gives sixteen zeros.
        std::snprintf(digits, sizeof(digits), "%02x", id != nullptr ? id[i] : 0);
        out += digits;
    }
    return out;
}
