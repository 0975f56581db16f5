#pragma once
// The pieces of Halvard's start-up that main strings together (see main/main.cpp).
#include "app/HlvdStatus.h"

#include <QString>

// Turns momentum scrolling off for the process where the platform has it (macOS user defaults);
// X11 and the offscreen platform have none, so elsewhere it does nothing.
void disableInertialScroll();

// Brackets the task layer and the socket layer: made, it starts them ("VSOCK" task running);
// gone, it ends them. Their results are not looked at: start-up goes on.
class VSockObject {
public:
    VSockObject();
    virtual ~VSockObject();
    VSockObject(const VSockObject&) = delete;
    VSockObject& operator=(const VSockObject&) = delete;
};

namespace Hlvd {

// The log goes to home + "/Hlvd.log"; a log an earlier run left there is deleted. A home path too
// long for the logger is cut by it, so then nothing is deleted (the cut path may name another
// file). KLIB_E_FAIL in that case, else 0.
[[nodiscard]] kerr_t prepareLogFile(const QString& homeFolder);

} // namespace Hlvd
