#include "FrameUpgrade/FrameUpgrade.h"

FrameUpgrade::FrameUpgrade(wxWindow* parent, WizardApp* app, UpgradeEnv* env)
    : PlainPage(parent, app, env, "Update Orvik devices")
{
}

void FrameUpgrade::ToState(int state)
{
    m_state = state;
}
