#pragma once
// The safe-mode browse page. The browse worker comes later; the navigation already starts and
// stops it.
#include "Shared/PlainPage.h"

class FrameBrowse : public PlainPage {
public:
    FrameBrowse(wxWindow* parent, WizardApp* app, UpgradeEnv* env);

    void StartBrowseThread();
    void StopBrowseThread();
};
