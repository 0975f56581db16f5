/*
 * Narrows an SCP string to one byte per character: code 0xE9 stays byte 0xE9, while 0x20AC becomes
 * a blank.
 */
#include "device/scpbridge/ScpDeviceText.h"

std::string scpDeviceText(const SCP::KString& value)
{
    std::string text;
    for (const KLIB::KUnicode& character : value) {
        if (text.size() >= kMaxScpDeviceText)
            break;
        const u32 code = character.get();
        text += code > 0xFF ? ' ' : static_cast<char>(static_cast<u8>(code));
    }
    return text;
}
