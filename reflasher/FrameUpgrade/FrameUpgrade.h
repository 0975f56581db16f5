#pragma once
// The upgrade page. The finding and upgrading behind it come later; the navigation already calls
// ToState.
#include "Shared/PlainPage.h"

class FrameUpgrade : public PlainPage {
public:
    enum State : int {
        READY = 0,
        FINDING = 1,
    };

    FrameUpgrade(wxWindow* parent, WizardApp* app, UpgradeEnv* env);

    void ToState(int state);
    int state() const { return m_state; }

private:
    int m_state = READY;
};
