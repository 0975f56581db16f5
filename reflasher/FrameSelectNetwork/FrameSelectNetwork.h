#pragma once
// The first page: the user picks the host interface that carries the primary Orvik network; Next
// hands it to the conmon manager service and locks the configuration for this program (process
// "rfl"). The page's timer (every 200 ms, whichever page is shown) drives the service client for
// the whole run and ends the program when the service goes away.
#include "Forms/upgrade_gui.h"

#include <wx/timer.h>

struct cmm_client;
struct cmm_client_event_info_t;
struct zup_env;
class UpgradeEnv;
class WizardApp;

#define RFL_ID_NETWORK_TIMER 100013

class FrameSelectNetwork : public WxFrameSelectNetwork {
public:
    FrameSelectNetwork(wxWindow* parent, WizardApp* app, UpgradeEnv* env, zup_env* sdkEnv);
    ~FrameSelectNetwork() override;

    void onEventCmmClientStatus(wxTimerEvent& event);
    void cmm_client_event(cmm_client* client, const cmm_client_event_info_t* info);
    void PopulateInterfaces();
    void cmm_client_test_on_options_changed(cmm_client* client);
    void cmm_client_test_on_state_changed(cmm_client* client);
    void cmm_client_test_on_process_changed(cmm_client* client);
    void cmm_client_test_on_connection_changed(cmm_client* client);

    bool choiceAllowed() const { return m_choiceAllowed; }

    // The last connection state the timer saw: 1 once a client exists (so a service that never
    // answers brings the error box), 0 without one (nothing to watch).
    static int m_isConmonAvailable;

protected:
    void onClose(wxCloseEvent& event) override;
    void onPrev(wxCommandEvent& event) override;
    void onNext(wxCommandEvent& event) override;
    void onQuit(wxCommandEvent& event) override;

private:
    void selectInterfaceName(const wchar_t* name);
    void releaseLock();

    WizardApp* m_app;
    UpgradeEnv* m_env;
    wxTimer* m_timer;
    bool m_choiceAllowed = true;
};
