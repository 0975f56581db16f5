#pragma once
// The file page of the update road: the user chooses the module firmware file (".ovk"), which is
// loaded and checked at once and kept in the shared state. Next checks which device models the
// file is for, builds the device label the upgrade page shows, and handles the override of the
// device matching (one chosen model of a file made for several, after a warning).
#include "Forms/upgrade_gui.h"

class DialogSelectModelFile;
class UpgradeEnv;
class WizardApp;

class FrameSelectFile : public WxFrameSelectFile {
public:
    FrameSelectFile(wxWindow* parent, WizardApp* app, UpgradeEnv* env);

    // Forgets the chosen file and the TFTP root; Next disabled. Each entry of the update road.
    void ClearFilename();
    // Loads and checks the file into the shared state; false (after its error box) when it
    // cannot be used.
    [[nodiscard]] bool SetDevCode(const wxString& path);
    // What Browse does with the path the file dialog gave.
    void ChooseFile(const wxString& path);
    DialogSelectModelFile* modelDialog() const { return m_modelDialog; }

    void OnCheckBoxClicked(wxCommandEvent& event);
    void onQuit(wxCommandEvent& event);

protected:
    void onClose(wxCloseEvent& event) override;
    void onBtnBrowse(wxCommandEvent& event) override;
    void onPrev(wxCommandEvent& event) override;
    void onNext(wxCommandEvent& event) override;

private:
    // Fills the model dialog from the check result: the number of entries.
    int fillModelDialog();
    void buildDeviceLabel();

    WizardApp* m_app;
    UpgradeEnv* m_env;
    DialogSelectModelFile* m_modelDialog;
};
