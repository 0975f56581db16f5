#pragma once
// The recovery page of failsafe devices. Its finder, BOOTP and TFTP workers come later; the
// navigation already starts and stops them.
#include "Shared/PlainPage.h"

class FrameRecovery : public PlainPage {
public:
    FrameRecovery(wxWindow* parent, WizardApp* app, UpgradeEnv* env);

    void StartRecoveryFindThread();
    void StopRecoveryFindThread();
    void StopRecoveryThread();
};
