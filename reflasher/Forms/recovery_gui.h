#pragma once
// The recovery page's form: status, "Expanded Search", the restore folder, the device grid, the
// log and the buttons. Its handlers only let the event go on; the page overrides them.
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/grid.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

class WxFrameRecovery : public wxFrame {
public:
    explicit WxFrameRecovery(wxWindow* parent);

    enum Column { COL_TICK = 0, COL_MAC, COL_IP, COL_RX_PORT, COL_TX_PORT, COL_STATUS, COL_COUNT };

protected:
    virtual void onClose(wxCloseEvent& event) { event.Skip(); }
    virtual void OnExpandedSearch(wxCommandEvent& event) { event.Skip(); }
    virtual void OnDevSelect(wxGridEvent& event) { event.Skip(); }
    virtual void OnDevGridColSize(wxGridSizeEvent& event) { event.Skip(); }
    virtual void onPrev(wxCommandEvent& event) { event.Skip(); }
    virtual void onRefresh(wxCommandEvent& event) { event.Skip(); }
    virtual void onStart(wxCommandEvent& event) { event.Skip(); }

    wxBoxSizer* m_mainSizer;
    wxStaticText* m_title;
    wxStaticText* m_status;
    wxCheckBox* m_expandedSearch;
    wxStaticText* m_folder;
    wxGrid* m_devices;
    wxTextCtrl* m_log;
    wxGridSizer* m_buttonRow;
    wxButton* m_btnBack;
    wxButton* m_btnScan;
    wxButton* m_btnStart;
};

// Choosing a restore folder: a read-only path with "Browse" beside it, "OK" and "Cancel".
class WxDialogSelectRestoreFile : public wxDialog {
public:
    explicit WxDialogSelectRestoreFile(wxWindow* parent);

protected:
    virtual void OnBtnBrowse(wxCommandEvent& event) { event.Skip(); }
    virtual void OnOk(wxCommandEvent& event) { event.Skip(); }
    virtual void OnCancel(wxCommandEvent& event) { event.Skip(); }

    wxTextCtrl* m_folder;
    wxButton* m_btnBrowse;
    wxButton* m_btnOk;
    wxButton* m_btnCancel;
};
