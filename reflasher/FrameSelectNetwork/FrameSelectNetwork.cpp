/*
 * Keeps the choice control in step with the interfaces the service client reports, and turns the
 * user's pick into a configuration request that also takes the lock. The timer tick pumps the
 * client, and its change events come back through clientEventCallback, which finds the page in the
 * client's context and lets cmm_client_event sort them by change bits. The handlers share
 * m_choiceAllowed, which decides whether the control is enabled. The client pointer lives in
 * UpgradeEnv: the constructor fills it and the destructor clears it, after detaching the page from
 * the client.
 */
#include "FrameSelectNetwork/FrameSelectNetwork.h"

#include "FrameSelectNetwork/InterfaceLock.h"
#include "Forms/FormParts.h"
#include "Shared/UpgradeEnv.h"
#include "Shared/WizardApp.h"
#include "cmm/cmm_client.h"

#include <cstring>
#include <wx/app.h>
#include <wx/msgdlg.h>

// Static, so the value outlives a page; a constructor that gets no client leaves it as it was.
int FrameSelectNetwork::m_isConmonAvailable = 0;

namespace {

// Used both to register the client and to recognise lock holders; if the two differed, our own
// lock would count as another program's.
const char kProcessName[] = "rfl";

void clientEventCallback(cmm_client* client, const cmm_client_event_info_t* info)
{
    // A null context means no page is attached, as after the destructor has cleared it, and the
    // event is dropped.
    auto* page = static_cast<FrameSelectNetwork*>(cmm_client_get_context(client));
    if (page != nullptr)
        page->cmm_client_event(client, info);
}

// A lock holder without a name counts as another process: "rfl" holding the lock gives false, a
// null name holding it gives true.
bool lockedByOther(const cmm_process* process)
{
    const char* name = cmm_process_get_name(process);
    return cmm_process_is_locking_configuration(process) && (name == nullptr || std::strcmp(name, kProcessName) != 0);
}

} // namespace

FrameSelectNetwork::FrameSelectNetwork(wxWindow* parent, WizardApp* app, UpgradeEnv* env, zup_env* sdkEnv)
    : WxFrameSelectNetwork(parent), m_app(app), m_env(env), m_timer(new wxTimer(this, RFL_ID_NETWORK_TIMER))
{
    m_title->SetLabel("Reflasher");
    SetTitle(wizardTitle(*m_app));
    Centre();
    addLogo(this, m_mainSizer, m_app->logoImagePath());

    cmm_client* client = cmm_client_new(sdkEnv);
    m_env->m_cmmClient = client;
    if (client != nullptr) {
        // A failed init or connect is not reported here; the first timer tick that finds no
        // connection takes the service-lost path instead.
        if (cmm_client_init(client, kProcessName) == ZUP_ERR_SUCCESS)
            (void)cmm_client_connect(client);
        m_isConmonAvailable = 1;
        cmm_client_set_event_cb(client, clientEventCallback);
        cmm_client_set_context(client, this);
    }
    Bind(wxEVT_TIMER, &FrameSelectNetwork::onEventCmmClientStatus, this, RFL_ID_NETWORK_TIMER);
    m_timer->Start(200);
    m_choiceAllowed = true;
}

FrameSelectNetwork::~FrameSelectNetwork()
{
    // Stopped first, so that no tick pumps the client while it is taken apart.
    m_timer->Stop();
    cmm_client* client = m_env->m_cmmClient;
    if (client != nullptr) {
        const cmm_state* state = cmm_client_get_system_state(client);
        const uint16_t count = state != nullptr ? cmm_state_num_processes(state) : 0;
        // The lock is given back only when the service lists its holder under our name; without a
        // state the count is 0 and the loop is skipped.
        for (uint16_t i = 0; i < count; ++i) {
            const cmm_process* process = cmm_state_process_at_index(state, i);
            const char* name = cmm_process_get_name(process);
            if (cmm_process_is_locking_configuration(process) && name != nullptr &&
                std::strcmp(name, kProcessName) == 0)
                releaseInterfaceLock(client);
        }
        if (cmm_client_has_active_request(client))
            (void)cmm_client_cancel_active_request(client);
        (void)cmm_client_disconnect(client);
        // Cleared before terminate, so an event raised during the teardown finds no page to call.
        cmm_client_set_context(client, nullptr);
        cmm_client_terminate(client);
        cmm_client_delete(client);
        m_env->m_cmmClient = nullptr;
    }
    delete m_timer;
}

void FrameSelectNetwork::onEventCmmClientStatus(wxTimerEvent&)
{
    cmm_client* client = m_env->m_cmmClient;
    int connectionState = CMM_CLIENT_CONNECTION_STATE_DISCONNECTED;
    if (client != nullptr) {
        zup_utime next{};
        (void)cmm_client_process(client, &next);
        connectionState = cmm_client_get_connection_state(client);
    }
    // Only a change is acted on. With 1 stored, a disconnected client gives 0 and runs the loss
    // path below; with 0 stored, the same state returns at once.
    const int connected = connectionState == CMM_CLIENT_CONNECTION_STATE_CONNECTED ? 1 : 0;
    if (connected == m_isConmonAvailable)
        return;
    m_isConmonAvailable = connected;
    if (connected) {
        m_btnNext->Enable();
        return;
    }
    m_btnNext->Disable();
    // Told once: the program ends when this box is closed, whatever comes meanwhile (the service
    // back and gone again, a page's timer, a worker's end).
    m_timer->Stop();
    // Comes before the box because the box's modal loop still dispatches events to other windows.
    m_app->ServiceLost();
    wxMessageBox("Reflasher was unable to connect to the Conmon manager.\nThis problem is most likely caused by the "
                 "Conmon manager service or daemon stopping unexpectedly.\n You may need to restart conmon service to "
                 "repair this problem.",
                 "Error", wxOK | wxICON_ERROR);
    if (wxWindow* top = wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr)
        top->Close(true);
    m_app->ExitWizard();
}

void FrameSelectNetwork::cmm_client_event(cmm_client* client, const cmm_client_event_info_t* info)
{
    // Options go first: the list must hold the new names before the state handler selects the
    // current interface by name.
    if (info->changes & CMM_CLIENT_CHANGE_OPTIONS)
        PopulateInterfaces();
    if (info->changes & CMM_CLIENT_CHANGE_STATE)
        cmm_client_test_on_state_changed(client);
    if (info->changes & CMM_CLIENT_CHANGE_LOCKING)
        cmm_client_test_on_process_changed(client);
}

// Rebuilds the whole list and selects the first entry, so an earlier pick is lost unless a later
// handler selects by name. Null options leave the old list in place.
void FrameSelectNetwork::PopulateInterfaces()
{
    const cmm_options* options = cmm_client_get_system_options(m_env->m_cmmClient);
    if (options == nullptr)
        return;
    m_choiceInterface->Clear();
    const uint16_t count = cmm_options_num_interfaces(options);
    for (uint16_t i = 0; i < count; ++i) {
        const wchar_t* name = cmm_interface_get_name(cmm_options_interface_at_index(options, i));
        m_choiceInterface->Append(name != nullptr ? wxString(name) : wxString());
    }
    if (count > 0)
        m_choiceInterface->SetSelection(0);
}

void FrameSelectNetwork::cmm_client_test_on_options_changed(cmm_client*)
{
    PopulateInterfaces();
}

void FrameSelectNetwork::selectInterfaceName(const wchar_t* name)
{
    if (name == nullptr)
        return;
    // The match is case sensitive, and a name that is not listed leaves the selection alone.
    const int at = m_choiceInterface->FindString(wxString(name), true);
    if (at != wxNOT_FOUND)
        m_choiceInterface->SetSelection(at);
}

void FrameSelectNetwork::cmm_client_test_on_state_changed(cmm_client* client)
{
    // The permission is worked out afresh on each state change. With two interfaces and only "rfl"
    // holding the lock it stays true; a single interface, or a lock held by another process, makes
    // it false.
    m_choiceAllowed = true;
    const cmm_options* options = cmm_client_get_system_options(client);
    const cmm_state* state = cmm_client_get_system_state(client);
    if (options != nullptr && cmm_options_num_interfaces(options) == 1) {
        m_choiceAllowed = false;
    } else if (state != nullptr) {
        const uint16_t count = cmm_state_num_processes(state);
        for (uint16_t i = 0; i < count; ++i) {
            if (lockedByOther(cmm_state_process_at_index(state, i)))
                m_choiceAllowed = false;
        }
    }
    const cmm_config* current = state != nullptr ? cmm_state_get_current_config(state) : nullptr;
    if (current != nullptr) {
        // The interface at index 0 is selected even when the control is about to be disabled, so
        // the page shows the one in use.
        const cmm_interface* primary = cmm_config_interface_at_index(current, 0);
        if (primary != nullptr)
            selectInterfaceName(cmm_interface_get_name(primary));
    }
    if (!m_choiceAllowed)
        m_choiceInterface->Disable();
    else if (!m_choiceInterface->IsEnabled())
        m_choiceInterface->Enable();
}

// Can clear m_choiceAllowed but not set it again; that is left to
// cmm_client_test_on_state_changed.
void FrameSelectNetwork::cmm_client_test_on_process_changed(cmm_client* client)
{
    const cmm_process* own = cmm_client_get_process(client);
    if (own != nullptr && lockedByOther(own))
        m_choiceAllowed = false;
    if (m_choiceAllowed) {
        if (!m_choiceInterface->IsEnabled())
            m_choiceInterface->Enable();
        return;
    }
    const cmm_state* state = cmm_client_get_system_state(client);
    const cmm_config* current = state != nullptr ? cmm_state_get_current_config(state) : nullptr;
    if (current != nullptr) {
        const cmm_interface* primary = cmm_config_interface_at_index(current, 0);
        if (primary != nullptr)
            selectInterfaceName(cmm_interface_get_name(primary));
    }
    m_choiceInterface->Disable();
}

void FrameSelectNetwork::cmm_client_test_on_connection_changed(cmm_client*) {}

// The wizard moves on in every case: without a client, a config or a matching interface no request
// is sent, and the result of sending is ignored.
void FrameSelectNetwork::onNext(wxCommandEvent&)
{
    cmm_client* client = m_env->m_cmmClient;
    if (client != nullptr) {
        cmm_config* config = cmm_client_get_temp_config(client);
        const wxString selected = m_choiceInterface->GetStringSelection();
        const cmm_options* options = cmm_client_get_system_options(client);
        // The list holds names while the config takes a MAC address, so the name is looked up
        // again; an interface that has gone since gives null.
        const cmm_interface* chosen =
            options != nullptr ? cmm_options_interface_with_name(options, selected.wc_str()) : nullptr;
        if (config != nullptr) {
            // Starts from an empty config, so the new pick does not join one added on an earlier
            // visit.
            cmm_config_reset(config);
            if (chosen != nullptr &&
                cmm_config_add_interface(config, options, cmm_interface_get_mac_address(chosen)) == ZUP_ERR_SUCCESS) {
                cmm_system_config request{};
                request.valid = CMM_SYSTEM_CONFIG_VALID_CONFIG | CMM_SYSTEM_CONFIG_VALID_LOCK;
                request.config = config;
                request.lock = 1;
                // One request at a time: a release still waiting for its answer must not swallow
                // the user's choice.
                if (cmm_client_has_active_request(client))
                    (void)cmm_client_cancel_active_request(client);
                (void)cmm_client_set_system_config(client, &request);
            }
        }
    }
    m_app->SetFrameNext(this);
}

void FrameSelectNetwork::onPrev(wxCommandEvent&)
{
    m_app->SetFramePrev(this);
}

void FrameSelectNetwork::onQuit(wxCommandEvent&)
{
    m_app->ExitWizard();
}

void FrameSelectNetwork::onClose(wxCloseEvent&)
{
    m_app->ExitWizard();
}
