#pragma once
// The choice of one model of a firmware file made for several, for an override upgrade.
#include "Forms/upgrade_gui.h"

class DialogSelectModelFile : public WxDialogSelectModelFile {
public:
    explicit DialogSelectModelFile(wxWindow* parent);

    void ClearComboBoxElements();
    // Appends an entry and selects the first one.
    void AddComboBoxElement(const wxString& text);
    int getSelectedEntry() const;
    unsigned count() const { return m_choiceModel->GetCount(); }

protected:
    void OnOk(wxCommandEvent& event) override;
    void OnCancel(wxCommandEvent& event) override;
};
