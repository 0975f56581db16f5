/*
 * Offers a list of models in a dialog and hands back the position of the chosen one.
 */
#include "FrameSelectFile/DialogSelectModelFile.h"

DialogSelectModelFile::DialogSelectModelFile(wxWindow* parent) : WxDialogSelectModelFile(parent) {}

void DialogSelectModelFile::ClearComboBoxElements()
{
    m_choiceModel->Clear();
}

void DialogSelectModelFile::AddComboBoxElement(const wxString& text)
{
    m_choiceModel->Append(text);
    m_choiceModel->SetSelection(0);
}

int DialogSelectModelFile::getSelectedEntry() const
{
    // wxNOT_FOUND (-1) when nothing is selected, as with an empty list.
    return m_choiceModel->GetSelection();
}

void DialogSelectModelFile::OnOk(wxCommandEvent&)
{
    EndModal(wxID_OK);
}

void DialogSelectModelFile::OnCancel(wxCommandEvent&)
{
    Close();
}
