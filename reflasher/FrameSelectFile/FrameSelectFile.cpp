/*
 * Loads the firmware file the user picks and works out which devices it is made for. A chosen path
 * goes through ChooseFile to SetDevCode, which loads it and leaves the firmware object and its
 * version in the shared UpgradeEnv. Next then matches the file, lets the user pick one model when
 * an override has several to choose from, builds the device label and asks for confirmation before
 * it sets the override flag. The Next button is the gate: it stays disabled until a file has
 * loaded.
 */
#include "FrameSelectFile/FrameSelectFile.h"

#include "FrameSelectFile/DialogSelectModelFile.h"
#include "Forms/FormParts.h"
#include "Shared/NarrowPath.h"
#include "Shared/PageBox.h"
#include "Shared/UpgradeEnv.h"
#include "Shared/WizardApp.h"
#include "ovkfile/ovk_file.h"
#include "platform/zup_string.h"

#include <cstring>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>

namespace {

// An id of nothing but zero bytes counts as no id, and no text is made from it.
bool idIsZero(const uint8_t* id)
{
    for (int i = 0; i < OVK_ID_SIZE; ++i) {
        if (id[i] != 0)
            return false;
    }
    return true;
}

// Leaves out the entry that stands for any model. The dialog, the label and the lookup of the
// chosen model must all skip the same entries, or a dialog position would pick the wrong model.
bool listed(const ovk_match_model* model)
{
    return !ovk_model_id_equal(model->model_id, OVK_MODEL_ID_ANY);
}

// A name, else the non-zero id as id text, else nothing.
wxString nameOrId(const char* name, const uint8_t* id)
{
    if (name[0] != '\0')
        return wxString::FromUTF8(name);
    if (idIsZero(id))
        return wxString();
    return wxString(UpgradeEnv::render_id_string(nullptr, id));
}

} // namespace

// The model dialog is a child window of this page, so wxWidgets destroys it together with the
// page.
FrameSelectFile::FrameSelectFile(wxWindow* parent, WizardApp* app, UpgradeEnv* env)
    : WxFrameSelectFile(parent), m_app(app), m_env(env), m_modelDialog(new DialogSelectModelFile(this))
{
    m_title->SetLabel("Reflasher");
    SetTitle(wizardTitle(*m_app));
    addLogo(this, m_mainSizer, m_app->logoImagePath());
    m_btnNext->Disable();
}

void FrameSelectFile::ClearFilename()
{
    // File name and TFTP root are emptied together, as ChooseFile sets them together.
    m_env->m_firmwareFile.Clear();
    m_env->m_tftp.root[0] = '\0';
    m_fileField->Clear();
    m_btnNext->Disable();
}

bool FrameSelectFile::SetDevCode(const wxString& path)
{
    m_env->ClearUpgradeInfo();
    ovk_file* file = nullptr;
    if (ovk_new(&file) != ZUP_ERR_SUCCESS) {
        pageMessageBox("Internal resource error.", "Internal Error", wxOK | wxICON_ERROR, this);
        m_btnNext->Disable();
        return false;
    }
    const zup_error_t status = ovk_load(file, path.fn_str());
    if (status == ZUP_ERR_SUCCESS) {
        // From here m_env holds the firmware object; after a failed load it is freed below
        // instead.
        m_env->m_ovk = file;
        const uint32_t version = ovk_get_product_version(file);
        m_env->m_productVersion = version;
        // The version is packed as 8 bits major, 8 bits minor and 16 bits build: 0x01020304 gives
        // 1, 2 and 772 (0x0304).
        m_env->m_versionMajor = static_cast<uint8_t>(version >> 24);
        m_env->m_versionMinor = static_cast<uint8_t>(version >> 16);
        m_env->m_versionBuild = static_cast<uint16_t>(version);
        return true;
    }
    ovk_free(file);
    // No firmware object any more: Next waits for a file that loads.
    m_btnNext->Disable();
    if (status == ZUP_ERR_NOTFOUND)
        pageMessageBox("Failed to open file.", "Error", wxOK | wxICON_ERROR, this);
    else if (status == ZUP_ERR_VERSION)
        pageMessageBox(
            "Vovizive 1 files are not supported by this version of the Reflasher.\nPlease use version 1.0.6.",
            "Unsupported version", wxOK | wxICON_ERROR, this);
    else
        pageMessageBox("Could not read from selected file", "Error", wxOK | wxICON_ERROR, this);
    return false;
}

void FrameSelectFile::ChooseFile(const wxString& path)
{
    // The field, the file name and the TFTP root change only after the file has loaded.
    if (!SetDevCode(path))
        return;
    m_fileField->SetValue(path);
    m_env->m_firmwareFile = wxFileName(path);
    narrow_path_copy(m_env->m_tmpDir.GetPath(), m_env->m_tftp.root, sizeof(m_env->m_tftp.root));
    m_checkOverride->Enable();
    m_btnNext->Enable();
}

void FrameSelectFile::onBtnBrowse(wxCommandEvent&)
{
    wxFileDialog dialog(this, "Choose firmware image for update", m_app->appDir(), wxEmptyString,
                        "Orvik firmware image (*.ovk)|*.ovk", wxFD_OPEN);
    if (dialog.ShowModal() == wxID_OK)
        ChooseFile(dialog.GetPath());
}

int FrameSelectFile::fillModelDialog()
{
    const ovk_match_result& result = m_env->m_matchResult;
    m_modelDialog->ClearComboBoxElements();
    int entries = 0;
    for (const ovk_match_model* model = result.models; model != nullptr; model = model->next) {
        if (!listed(model))
            continue;
        // Entries are added in list order, so position n in the dialog is the n-th listed model;
        // onNext counts the same way to find it again.
        m_modelDialog->AddComboBoxElement(nameOrId(result.mfgc_name, result.mfgc_id) + " " +
                                          nameOrId(model->model_name, model->model_id));
        ++entries;
    }
    return entries;
}

void FrameSelectFile::buildDeviceLabel()
{
    const ovk_match_result& result = m_env->m_matchResult;
    wxString label;
    // The most exact description wins: without models the manufacturer id, then the model chosen
    // for an override by name, then by id, and last the list of models.
    if (result.models == nullptr) {
        if (result.present & OVK_MATCH_MFGC_ID)
            label = UpgradeEnv::render_id_string(nullptr, result.mfgc_id);
    } else if (result.mfgc_name[0] != '\0' && m_env->m_overrideModelName[0] != '\0') {
        label = wxString::FromUTF8(result.mfgc_name) + " " + wxString::FromUTF8(m_env->m_overrideModelName);
    } else if (!idIsZero(result.mfgc_id) && !idIsZero(m_env->m_overrideModelId)) {
        label = UpgradeEnv::render_id_string(nullptr, result.mfgc_id) + " " +
                UpgradeEnv::render_id_string(nullptr, m_env->m_overrideModelId);
    } else {
        for (const ovk_match_model* model = result.models; model != nullptr; model = model->next) {
            if (!listed(model))
                continue;
            // Separators only between listed models: an unlisted last model leaves no ", " behind.
            if (!label.empty())
                label += ", ";
            // For manufacturer M with models A and B, both parts present, the loop builds "M:A,
            // M:B".
            if (result.present & OVK_MATCH_MFGC_ID)
                label += nameOrId(result.mfgc_name, result.mfgc_id);
            if (result.present & OVK_MATCH_MODEL_ID)
                label += ":" + nameOrId(model->model_name, model->model_id);
        }
    }
    // Reached for instance when the only model is the unlisted one: the device code then names the
    // device.
    if (label.empty())
        label = wxString::FromUTF8(ovk_devcode_to_friendly_name(result.device_code)) + " (generic)";
    m_env->m_deviceLabel = label;
}

void FrameSelectFile::onNext(wxCommandEvent&)
{
    // Type checking goes off only once the user has said yes to the warning.
    const bool overriding = m_checkOverride->GetValue();
    // The choices of an earlier pass are wiped first, so going back and leaving out the override
    // does not keep the old flag or model.
    m_env->m_override = 0;
    m_env->clearOverrideModel();
    // The old model list is released before ovk_match fills the result again.
    ovk_match_result_free_models(&m_env->m_matchResult);
    const zup_error_t matched =
        m_env->m_ovk != nullptr ? ovk_match(m_env->m_ovk, nullptr, &m_env->m_matchResult) : ZUP_ERR_INVALIDSTATE;
    if (matched != ZUP_ERR_SUCCESS) {
        // A failed match does not stop a normal upgrade, which goes on with this label; only an
        // override is refused below.
        m_env->m_deviceLabel = "multiple device models";
    } else {
        const int entries = fillModelDialog();
        m_btnNext->Enable();
        // With fewer than two entries there is nothing to choose, and the override model stays
        // cleared.
        if (overriding && entries >= 2) {
            if (m_modelDialog->ShowModal() != wxID_OK) {
                // After a cancelled choice Next stays off until the override box is cleared or
                // another file is loaded.
                m_btnNext->Disable();
                return;
            }
            int wanted = m_modelDialog->getSelectedEntry();
            for (const ovk_match_model* model = m_env->m_matchResult.models; model != nullptr; model = model->next) {
                // The count goes down only for listed models. For the entries any, A, B and
                // position 1, the first is skipped uncounted, A lowers 1 to 0 and B is taken.
                if (!listed(model) || wanted-- != 0)
                    continue;
                std::memcpy(m_env->m_overrideModelId, model->model_id, OVK_ID_SIZE);
                // Always terminated, cut to fit.
                zup_char_lcpy(m_env->m_overrideModelName, model->model_name, sizeof(m_env->m_overrideModelName));
                break;
            }
        }
        // Built after the model choice, because a chosen model changes the label.
        buildDeviceLabel();
    }
    if (overriding) {
        if (matched != ZUP_ERR_SUCCESS) {
            pageMessageBox("Cannot use this file for override upgrade\n\nPlease choose a different file or de-select "
                           "override",
                           "Error", wxOK | wxICON_ERROR, this);
            return;
        }
        const int answer = pageMessageBox("File type checking is disabled. This makes it possible to update a device "
                                          "with incompatible firmware.\n\nAre you sure you want to do this?",
                                          "Warning", wxYES_NO | wxNO_DEFAULT | wxICON_WARNING, this);
        // Any answer but yes stays on this page with the override flag still 0.
        if (answer != wxYES)
            return;
        m_env->m_override = 1;
    }
    m_app->SetFrameNext(this);
}

void FrameSelectFile::OnCheckBoxClicked(wxCommandEvent&)
{
    // Turning the override off lifts the block left by a cancelled model choice, provided a file
    // name is set.
    if (!m_btnNext->IsEnabled() && !m_checkOverride->GetValue() && m_env->m_firmwareFile.IsOk())
        m_btnNext->Enable();
}

void FrameSelectFile::onPrev(wxCommandEvent&)
{
    m_app->SetFramePrev(this);
}

void FrameSelectFile::onClose(wxCloseEvent&)
{
    m_app->ExitWizard();
}

void FrameSelectFile::onQuit(wxCommandEvent&)
{
    m_app->ExitWizard();
}
