#pragma once
// A connect sequence of listed items and an observer that records the client's synchronization,
// for tests of the control-protocol client and of what drives it.
#include "KLIB/klib_status.h"
#include "scp/client/IScpClient.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

class ListSequence : public SCP::IScpConnectSequence {
public:
    std::vector<SCP::ScpSequenceItem> items;
    std::vector<u32> missing; // items whose fetch fails

    u32 getCommandNum() const override { return static_cast<u32>(items.size()); }
    u32 getCommand(SCP::ScpSequenceItem& item, u32 n) const override
    {
        if (n >= items.size() || std::find(missing.begin(), missing.end(), n) != missing.end())
            return KLIB_E_FAIL;
        item = items[n];
        return 0;
    }

    ListSequence& text(u32 type, const char* first, const char* second = nullptr)
    {
        SCP::ScpSequenceItem item;
        item.setTexts(type, first, second);
        items.push_back(item);
        return *this;
    }
    ListSequence& numbers(u32 type, u32 index, u32 x = 0, u32 y = 0)
    {
        SCP::ScpSequenceItem item;
        item.setNumbers(type, index, x, y);
        items.push_back(item);
        return *this;
    }
};

class RecordingObserver : public SCP::IScpSynchronizeObserver {
public:
    std::vector<std::string> events; // "negotiated", "associated" in order
    int negotiated = 0;
    int associated = 0;
    std::function<void(SCP::IScpClient&)> onNegotiatedAction;

    u32 onNegotiated(SCP::IScpClient& client) override
    {
        events.push_back("negotiated");
        ++negotiated;
        if (onNegotiatedAction)
            onNegotiatedAction(client);
        return 0;
    }
    u32 onAssociated(SCP::IScpClient&) override
    {
        events.push_back("associated");
        ++associated;
        return 0;
    }
};

} // namespace testsupport
