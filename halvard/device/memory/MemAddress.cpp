/*
 * Keeps an address text as given beside a list of channels, which comes from an array or from
 * decimal text separated by colons. Each setter replaces the previous list.
 */
#include "device/memory/MemAddress.h"

#include <QString>

MemAddress::MemAddress() = default;

MemAddress::MemAddress(const char* text, const u32* channels, u32 count)
{
    setMMSAddr(text, channels, count);
}

MemAddress::MemAddress(std::string text, std::string channelText)
{
    setAddr(text, channelText);
}

MemAddress::~MemAddress() = default;

s32 MemAddress::setMMSAddr(const char* text, const u32* channels, u32 count)
{
    m_address = text ? text : "";
    setChVector(channels, count);
    return 0;
}

s32 MemAddress::setAddr(const std::string& text, const std::string& channelText)
{
    m_address = text;
    return setCh(channelText);
}

s32 MemAddress::setCh(const std::string& channelText)
{
    m_channels.clear();
    size_t start = 0;
    for (;;) {
        const size_t colon = channelText.find(':', start);
        const std::string part =
            channelText.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        bool isNumber = false;
        const u32 value = QString::fromStdString(part).toUInt(&isNumber, 10);
        // The 0 keeps later channels in position: "1::x:4" gives 1, 0, 0, 4. An empty text has one
        // empty part and so gives a single channel 0.
        m_channels.push_back(isNumber ? value : 0);
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    return 0;
}

s32 MemAddress::setChVector(const u32* channels, u32 count)
{
    m_channels.clear();
    // A null array leaves the list empty, whatever count says.
    if (channels)
        m_channels.assign(channels, channels + count);
    return 0;
}
