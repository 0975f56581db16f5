#include "FrameRecovery/FrameRecovery.h"

FrameRecovery::FrameRecovery(wxWindow* parent, WizardApp* app, UpgradeEnv* env)
    : PlainPage(parent, app, env, "Failsafe recovery")
{
}

void FrameRecovery::StartRecoveryFindThread() {}

void FrameRecovery::StopRecoveryFindThread() {}

void FrameRecovery::StopRecoveryThread() {}
