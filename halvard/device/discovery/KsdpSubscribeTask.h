#pragma once
// The task "KSDPSUBSCRIBE": subscribes to the discovery library (which becomes ready on its own
// task a little after it is started) and hands every host event to the registry. It retries
// every 100 ms until the subscription holds, then sleeps until it is asked to end.
#include "OSWRAP/oswrap.h"
#include "ksdp/ksdp.h"

class KsdpSubscribeTask {
public:
    // Creates and starts the task; 0 either way.
    // Always 0.
    static s32 startup();
    // Ends and deletes the task.
    // Always 0.
    static s32 cleanup();

    static void taskMain(void* argument);
    static void callback_KsdpEvent(const _KSDP_HOST_INFO* host, unsigned char event);

    static OSWRAP_ID m_hTaskId;
};
