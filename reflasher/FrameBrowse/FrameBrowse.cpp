#include "FrameBrowse/FrameBrowse.h"

FrameBrowse::FrameBrowse(wxWindow* parent, WizardApp* app, UpgradeEnv* env)
    : PlainPage(parent, app, env, "Searching for devices in safe mode")
{
}

void FrameBrowse::StartBrowseThread() {}

void FrameBrowse::StopBrowseThread() {}
