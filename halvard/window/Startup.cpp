#include "window/Startup.h"

#include "AppLog/hlvdLogger.h"
#include "OSWRAP/oswrap.h"
#include "vsock/vsock_wrapped.h"

void disableInertialScroll() {}

VSockObject::VSockObject()
{
    // Start-up goes on whatever the layers answer (a layer started already stays as it is).
    (void)oswrap_init();
    (void)vsock_wrappedSocketInitModule();
}

VSockObject::~VSockObject()
{
    // Close-down: nothing is left to do about a layer that does not end cleanly.
    (void)vsock_wrappedSocketEndModule();
    (void)oswrap_exit();
}

namespace Hlvd {

kerr_t prepareLogFile(const QString& homeFolder)
{
    const QByteArray path = (homeFolder + QStringLiteral("/Hlvd.log")).toUtf8();
    if (hlvdLogger_setPath(path.constData()) != 0)
        return KLIB_E_FAIL_S32;
    (void)hlvdLogger_cleanLogFile(); // no earlier log to delete is no failure
    return 0;
}

} // namespace Hlvd
