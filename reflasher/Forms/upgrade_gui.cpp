/*
 * Builds the forms of several wizard steps: choosing a network interface, a mode, a firmware file
 * and a device model, starting the TFTP server, and a plain page with only a description. The
 * frames follow one pattern: beginPage creates the sizer and title, the constructor adds its
 * controls, endPage adds the button row and lays out, and the events are bound last. The model
 * dialog has no title or status bar, so it manages its own sizer. Lists, file names and titles
 * start empty for derived classes to fill.
 */
#include "Forms/upgrade_gui.h"

#include "Forms/FormParts.h"

WxFrameSelectNetwork::WxFrameSelectNetwork(wxWindow* parent) : wxFrame(parent, wxID_ANY, wxEmptyString)
{
    // Has to come first: it creates the sizer that the following lines add to, and sets m_title,
    // whose text stays empty until the page gives it one.
    m_mainSizer = beginPage(this, &m_title);
    m_mainSizer->Add(
        makeDescription(this, "Select the network interface used for the primary Orvik network", 11, "description"), 0,
        wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    // Created with no entries, so the selection is wxNOT_FOUND until the list is filled and an
    // entry chosen.
    m_choiceInterface = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxSize(400, -1), 0, nullptr, 0,
                                     wxDefaultValidator, "interfaces");
    m_mainSizer->Add(m_choiceInterface, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    // The spacer takes the spare height and so pushes the button row to the bottom of the page.
    m_mainSizer->AddStretchSpacer();
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    m_btnBack = addButton(this, row, "Back", "back");
    // Hidden before endPage lays out, so the sizer keeps no room for it and Next and Quit are
    // centred as a pair. A page that shows it later must call Layout again.
    m_btnBack->Hide();
    m_btnNext = addButton(this, row, "Next", "next");
    m_btnQuit = addButton(this, row, "Quit", "quit");
    endPage(this, m_mainSizer, row);

    // The base onClose skips the event, which leaves it to wxWidgets' default handling, and that
    // destroys the frame. An override that wants to keep the page open must not skip it.
    Bind(wxEVT_CLOSE_WINDOW, &WxFrameSelectNetwork::onClose, this);
    m_btnBack->Bind(wxEVT_BUTTON, &WxFrameSelectNetwork::onPrev, this);
    m_btnNext->Bind(wxEVT_BUTTON, &WxFrameSelectNetwork::onNext, this);
    m_btnQuit->Bind(wxEVT_BUTTON, &WxFrameSelectNetwork::onQuit, this);
}

WxFrameMain::WxFrameMain(wxWindow* parent) : wxFrame(parent, wxID_ANY, wxEmptyString)
{
    m_mainSizer = beginPage(this, &m_title);
    m_mainSizer->Add(makeDescription(this, "Choose Mode", 10, "description"), 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    auto* modes = new wxBoxSizer(wxVERTICAL);
    // A fixed width of 200 makes the two mode buttons equally wide although their labels differ in
    // length.
    m_btnUpdate = addButton(this, modes, "Update Orvik Firmware", "update", 200);
    m_btnRecovery = addButton(this, modes, "Failsafe Recovery", "recovery", 200);
    m_mainSizer->Add(modes, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    m_mainSizer->AddStretchSpacer();
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    // This button is hidden and the next one is visible. They carry different names, so a search
    // by name for "back" finds the visible one.
    m_btnBackHidden = addButton(this, row, "Back", "back_hidden");
    m_btnBackHidden->Hide();
    m_btnBack = addButton(this, row, "Back", "back");
    m_btnQuit = addButton(this, row, "Quit", "quit");
    endPage(this, m_mainSizer, row);

    Bind(wxEVT_CLOSE_WINDOW, &WxFrameMain::onClose, this);
    m_btnUpdate->Bind(wxEVT_BUTTON, &WxFrameMain::onNormalUpgrade, this);
    m_btnRecovery->Bind(wxEVT_BUTTON, &WxFrameMain::onBtnSafeRecovery, this);
    // Both Back buttons lead to the same handler, so showing the hidden one needs no further
    // wiring.
    m_btnBackHidden->Bind(wxEVT_BUTTON, &WxFrameMain::onPrev, this);
    m_btnBack->Bind(wxEVT_BUTTON, &WxFrameMain::onPrev, this);
    m_btnQuit->Bind(wxEVT_BUTTON, &WxFrameMain::onQuit, this);
}

WxFrameSelectFile::WxFrameSelectFile(wxWindow* parent) : wxFrame(parent, wxID_ANY, wxEmptyString)
{
    m_mainSizer = beginPage(this, &m_title);
    m_mainSizer->Add(makeDescription(this, "Select Firmware Update File", 11, "description"), 0,
                     wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    auto* fileRow = new wxBoxSizer(wxHORIZONTAL);
    // Read-only, so a path gets here through code such as the Browse handler and not by typing.
    m_fileField = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(450, -1), wxTE_READONLY,
                                 wxDefaultValidator, "file");
    fileRow->Add(m_fileField, 0, wxALL, 5);
    m_btnBrowse = addButton(this, fileRow, "Browse...", "browse");
    m_mainSizer->Add(fileRow, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    m_checkOverride = new wxCheckBox(this, wxID_ANY, "Override Device Matching", wxDefaultPosition, wxDefaultSize, 0,
                                     wxDefaultValidator, "override");
    // Starts disabled and unticked; the user cannot tick it until a derived page enables it. No
    // handler is bound to it, so its state has to be read when it is needed.
    m_checkOverride->Disable();
    m_mainSizer->Add(m_checkOverride, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    m_mainSizer->AddStretchSpacer();
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    m_btnBack = addButton(this, row, "Back", "back");
    m_btnNext = addButton(this, row, "Next", "next");
    endPage(this, m_mainSizer, row);

    Bind(wxEVT_CLOSE_WINDOW, &WxFrameSelectFile::onClose, this);
    m_btnBrowse->Bind(wxEVT_BUTTON, &WxFrameSelectFile::onBtnBrowse, this);
    m_btnBack->Bind(wxEVT_BUTTON, &WxFrameSelectFile::onPrev, this);
    m_btnNext->Bind(wxEVT_BUTTON, &WxFrameSelectFile::onNext, this);
}

WxDialogSelectModelFile::WxDialogSelectModelFile(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Select Model from OVK", wxDefaultPosition, wxSize(409, 166))
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(this, wxID_ANY,
                                "NOTE: This update file can be used to update multiple device models.\n Please "
                                "select the model type that you wish to update."),
               0, wxALL, 5);
    m_choiceModel =
        new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0, wxDefaultValidator, "models");
    sizer->Add(m_choiceModel, 0, wxALL | wxEXPAND, 5);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    // Local pointers are enough here: the dialog owns its child windows and destroys them, and the
    // buttons are needed again only for the bindings below.
    auto* ok = addButton(this, row, "OK", "ok");
    auto* cancel = addButton(this, row, "Cancel", "cancel");
    sizer->Add(row, 0, wxALL | wxALIGN_RIGHT, 5);
    // SetSizer alone does not resize the dialog, so it keeps the 409 x 166 given above. Layout
    // then places the controls within that size; a longer note or more controls would need a
    // larger one.
    SetSizer(sizer);
    Layout();
    // These buttons have no stock ID either, so the dialog stays open until an override of OnOk or
    // OnCancel ends it.
    ok->Bind(wxEVT_BUTTON, &WxDialogSelectModelFile::OnOk, this);
    cancel->Bind(wxEVT_BUTTON, &WxDialogSelectModelFile::OnCancel, this);
}

WxFrameStartTftp::WxFrameStartTftp(wxWindow* parent) : wxFrame(parent, wxID_ANY, wxEmptyString)
{
    m_mainSizer = beginPage(this, &m_title);
    // Kept as a member, unlike the fixed descriptions of the other pages, so that the text can
    // change as the server starts; setDescriptionText does that and lays the page out again.
    m_status = makeDescription(this, "Starting Tftp Server..", 11, "status");
    m_mainSizer->Add(m_status, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    m_log = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(-1, 200),
                           wxTE_MULTILINE | wxTE_READONLY, wxDefaultValidator, "log");
    // Proportion 1 lets the log grow from its 200 pixels into the spare height, so this page needs
    // no stretch spacer to keep the buttons at the bottom.
    m_mainSizer->Add(m_log, 1, wxALL | wxEXPAND, 5);
    auto* note =
        new wxStaticText(this, wxID_ANY, "NOTE: You may need to run program as super user (sudo) to access all ports.",
                         wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL, "note");
    note->SetFont(wxFont(10, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_ITALIC, wxFONTWEIGHT_NORMAL));
    m_mainSizer->Add(note, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    // The row is a member so that a derived page can add to it or rearrange it after construction.
    m_buttonRow = new wxBoxSizer(wxHORIZONTAL);
    m_btnBack = addButton(this, m_buttonRow, "Back", "back");
    m_btnStart = addButton(this, m_buttonRow, "Start", "start");
    m_btnNext = addButton(this, m_buttonRow, "Next", "next");
    endPage(this, m_mainSizer, m_buttonRow);

    Bind(wxEVT_CLOSE_WINDOW, &WxFrameStartTftp::onClose, this);
    m_btnBack->Bind(wxEVT_BUTTON, &WxFrameStartTftp::onPrev, this);
    m_btnStart->Bind(wxEVT_BUTTON, &WxFrameStartTftp::onStart, this);
    m_btnNext->Bind(wxEVT_BUTTON, &WxFrameStartTftp::onNext, this);
}

WxFramePlain::WxFramePlain(wxWindow* parent, const wxString& description) : wxFrame(parent, wxID_ANY, wxEmptyString)
{
    m_mainSizer = beginPage(this, &m_title);
    // The caller's description is the only text that sets one such page apart from another; it is
    // not kept in a member.
    m_mainSizer->Add(makeDescription(this, description, 11, "description"), 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    m_mainSizer->AddStretchSpacer();
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    m_btnBack = addButton(this, row, "Back", "back");
    m_btnQuit = addButton(this, row, "Quit", "quit");
    endPage(this, m_mainSizer, row);

    Bind(wxEVT_CLOSE_WINDOW, &WxFramePlain::onClose, this);
    m_btnBack->Bind(wxEVT_BUTTON, &WxFramePlain::onPrev, this);
    m_btnQuit->Bind(wxEVT_BUTTON, &WxFramePlain::onQuit, this);
}
