#pragma once
// The form classes of the wizard's pages. Each builds its controls and binds them to virtual
// handlers whose own versions only let the event go on; the page classes override them.
// Controls carry names ("next", "back", ...) so that tests can find them.
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

class WxFrameSelectNetwork : public wxFrame {
public:
    WxFrameSelectNetwork(wxWindow* parent);

protected:
    virtual void onClose(wxCloseEvent& event) { event.Skip(); }
    virtual void onPrev(wxCommandEvent& event) { event.Skip(); }
    virtual void onNext(wxCommandEvent& event) { event.Skip(); }
    virtual void onQuit(wxCommandEvent& event) { event.Skip(); }

    wxBoxSizer* m_mainSizer;
    wxStaticText* m_title;
    wxChoice* m_choiceInterface;
    wxButton* m_btnBack;
    wxButton* m_btnNext;
    wxButton* m_btnQuit;
};

class WxFrameMain : public wxFrame {
public:
    WxFrameMain(wxWindow* parent);

protected:
    virtual void onClose(wxCloseEvent& event) { event.Skip(); }
    virtual void onNormalUpgrade(wxCommandEvent& event) { event.Skip(); }
    virtual void onBtnSafeRecovery(wxCommandEvent& event) { event.Skip(); }
    virtual void onPrev(wxCommandEvent& event) { event.Skip(); }
    virtual void onQuit(wxCommandEvent& event) { event.Skip(); }

    wxBoxSizer* m_mainSizer;
    wxStaticText* m_title;
    wxButton* m_btnUpdate;
    wxButton* m_btnRecovery;
    wxButton* m_btnBackHidden;
    wxButton* m_btnBack;
    wxButton* m_btnQuit;
};

class WxFrameSelectFile : public wxFrame {
public:
    WxFrameSelectFile(wxWindow* parent);

protected:
    virtual void onClose(wxCloseEvent& event) { event.Skip(); }
    virtual void onBtnBrowse(wxCommandEvent& event) { event.Skip(); }
    virtual void onPrev(wxCommandEvent& event) { event.Skip(); }
    virtual void onNext(wxCommandEvent& event) { event.Skip(); }

    wxBoxSizer* m_mainSizer;
    wxStaticText* m_title;
    wxTextCtrl* m_fileField;
    wxButton* m_btnBrowse;
    wxCheckBox* m_checkOverride;
    wxButton* m_btnBack;
    wxButton* m_btnNext;
};

class WxDialogSelectModelFile : public wxDialog {
public:
    WxDialogSelectModelFile(wxWindow* parent);

protected:
    virtual void OnOk(wxCommandEvent& event) { event.Skip(); }
    virtual void OnCancel(wxCommandEvent& event) { event.Skip(); }

    wxChoice* m_choiceModel;
};

class WxFrameStartTftp : public wxFrame {
public:
    WxFrameStartTftp(wxWindow* parent);

protected:
    virtual void onClose(wxCloseEvent& event) { event.Skip(); }
    virtual void onPrev(wxCommandEvent& event) { event.Skip(); }
    virtual void onStart(wxCommandEvent& event) { event.Skip(); }
    virtual void onNext(wxCommandEvent& event) { event.Skip(); }

    wxBoxSizer* m_mainSizer;
    wxStaticText* m_title;
    wxStaticText* m_status;
    wxTextCtrl* m_log;
    wxBoxSizer* m_buttonRow;
    wxButton* m_btnBack;
    wxButton* m_btnStart;
    wxButton* m_btnNext;
};

class wxAnimationCtrl;
class wxGrid;
class wxGridEvent;
class wxGridSizeEvent;

// The upgrade page: title, subtitle, the found count (shown with the debug switch), the file label
// with the select-all button, the device grid (seven columns), Back, Refresh, Start and the
// loading animation. 840 x 600 pixels, at least 750 x 600.
class WxFrameUpgrade : public wxFrame {
public:
    WxFrameUpgrade(wxWindow* parent);

protected:
    virtual void confirmExit(wxCloseEvent& event) { event.Skip(); }
    virtual void onPrev(wxCommandEvent& event) { event.Skip(); }
    virtual void onRefresh(wxCommandEvent& event) { event.Skip(); }
    virtual void onStart(wxCommandEvent& event) { event.Skip(); }
    virtual void OnSelectAll(wxCommandEvent& event) { event.Skip(); }
    virtual void OnDevSelectForUpgrade(wxGridEvent& event);
    virtual void OnDevGridColSize(wxGridSizeEvent& event);
    virtual void OnGridSortEvent(wxGridEvent& event);

    wxBoxSizer* m_mainSizer;
    wxStaticText* m_title;
    wxStaticText* m_subtitle;
    wxStaticText* m_foundLabel;
    wxStaticText* m_foundCount;
    wxStaticText* m_fileLabel;
    wxButton* m_btnSelectAll;
    wxGrid* m_devGrid;
    wxButton* m_btnBack;
    wxButton* m_btnRefresh;
    wxButton* m_btnStart;
    wxAnimationCtrl* m_animation;
};

// The browse and recovery pages' forms: a titled frame with Back and Quit for now.
class WxFramePlain : public wxFrame {
public:
    WxFramePlain(wxWindow* parent, const wxString& description);

protected:
    virtual void onClose(wxCloseEvent& event) { event.Skip(); }
    virtual void onPrev(wxCommandEvent& event) { event.Skip(); }
    virtual void onQuit(wxCommandEvent& event) { event.Skip(); }

    wxBoxSizer* m_mainSizer;
    wxStaticText* m_title;
    wxButton* m_btnBack;
    wxButton* m_btnQuit;
};
