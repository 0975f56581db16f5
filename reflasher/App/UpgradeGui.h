#pragma once
// The Reflasher application object: start-up (command line, privilege step, program log,
// temporary folder, shared SDK environment, shared state and the seven pages) and the end.
#include "App/UpgradeWizard.h"

#include <memory>
#include <wx/app.h>
#include <wx/cmdline.h>

struct zup_env;
class UpgradeEnv;

class UpgradeGui : public wxApp {
public:
    UpgradeGui();
    ~UpgradeGui() override;

    bool OnInit() override;
    void OnInitCmdLine(wxCmdLineParser& parser) override;
    bool OnCmdLineParsed(wxCmdLineParser& parser) override;
    // The link-local check of the recovery road (no page calls it yet).
    [[nodiscard]] bool checkInterfaces() const;

    UpgradeEnv* env() const { return m_env; }

private:
    UpgradeEnv* m_env;
    std::unique_ptr<UpgradeWizard> m_wizard;
    zup_env* m_sdkEnv = nullptr; // shared for the whole run, never released
};

wxDECLARE_APP(UpgradeGui);
