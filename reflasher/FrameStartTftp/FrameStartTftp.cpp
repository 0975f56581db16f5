/*
 * Runs the start, stop and progress display of one TFTP worker thread at a time. StartTftpThread
 * gives each worker its own link, and the worker's status records come back as events to
 * onEventTftpUpdateStatus, which updates the page and either advances the wizard or restores the
 * buttons. Stopping does not wait: the link is cut from the page and kept in m_stopped until its
 * worker has finished. Only the destructor waits for those workers.
 */
#include "FrameStartTftp/FrameStartTftp.h"

#include "Forms/FormParts.h"
#include "Shared/PageBox.h"
#include "Shared/RawClientData.h"
#include "Shared/UpgradeEnv.h"
#include "Shared/WizardApp.h"
#include "socket/zup_sockaddr.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <memory>
#include <wx/animate.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/msgdlg.h>

FrameStartTftp::FrameStartTftp(wxWindow* parent, WizardApp* app, UpgradeEnv* env)
    : WxFrameStartTftp(parent), m_app(app), m_env(env)
{
    m_title->SetLabel("Reflasher");
    SetTitle(wizardTitle(*m_app));
    addLogo(this, m_mainSizer, m_app->logoImagePath());
    m_animation = makeLoadingAnimation(this, m_app->loadingImagePath());
    m_buttonRow->Add(m_animation, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    if (!m_env->m_debug)
        m_btnNext->Hide();
    Layout();
    Bind(wxEVT_TEXT, &FrameStartTftp::onEventTftpUpdateStatus, this, RFL_ID_TFTP_STATUS);
}

FrameStartTftp::~FrameStartTftp()
{
    // Must precede the loop, because it moves the current link into m_stopped and so has that
    // worker waited for too.
    StopTftpThread();
    // A worker still ending must not outlive what it uses (the shared state, the SDK, the log)
    // when the program ends; each sees its stop within one pass of its loop.
    for (const auto& link : m_stopped)
        (void)link->waitFinished(2000);
}

void FrameStartTftp::StartTftpThread()
{
    // Also enables the Start button, so it has to run before the button is disabled below.
    if (m_link != nullptr)
        StopTftpThread();
    // A new link for each run keeps an old worker's stop flag and late reports apart from the new
    // worker's.
    auto link = std::make_shared<TftpWorkerLink>();
    link->page = this;
    m_animation->Show();
    m_animation->Play();
    m_btnStart->Disable();
    m_log->Clear();
    m_log->AppendText("Path = " + wxString(m_env->m_tftp.root, wxConvFile) + "\n");
    m_status->SetLabel("Starting TFTP Server...");
    m_btnBack->Disable();
    Layout();
    auto* worker = new ThreadStartTftp(link, m_env, 1);
    // A detached thread that did not start is deleted by its owner.
    if (worker->Run() != wxTHREAD_NO_ERROR) {
        delete worker;
        stopAnimation();
        m_btnStart->Enable();
        m_btnBack->Enable();
        pageMessageBox("Failed to start tftp thread.", "Error", wxOK | wxICON_ERROR, this);
        return;
    }
    // Kept only once the thread runs, so after a failed start workerRunning() stays false.
    m_link = std::move(link);
}

// Harmless without a worker: it then only enables Start.
void FrameStartTftp::StopTftpThread()
{
    if (m_link != nullptr) {
        // The worker ends on its own time; what it still reports (its stop) no longer reaches a
        // page that may be gone by then or runs a newer worker.
        std::lock_guard<std::mutex> lock(m_link->mutex);
        m_link->page = nullptr;
        m_link->stop = true;
    }
    if (m_link != nullptr) {
        // Links of finished workers are dropped at each stop, so restarting the server many times
        // does not make the list grow without end.
        m_stopped.erase(std::remove_if(m_stopped.begin(), m_stopped.end(),
                                       [](const std::shared_ptr<TftpWorkerLink>& link) {
                                           std::lock_guard<std::mutex> done(link->mutex);
                                           return link->finished;
                                       }),
                        m_stopped.end());
        m_stopped.push_back(std::move(m_link));
    }
    m_link.reset();
    m_btnStart->Enable();
}

void FrameStartTftp::stopAnimation()
{
    m_animation->Stop();
    m_animation->Hide();
}

// Stops the worker's link as well, so the next Start begins from idle, and shows the page because
// it may be hidden when the start fails.
void FrameStartTftp::afterStartFailure()
{
    stopAnimation();
    StopTftpThread();
    Show();
    m_btnBack->Enable();
}

void FrameStartTftp::onEventTftpUpdateStatus(wxCommandEvent& event)
{
    // A command event never deletes its client object.
    std::unique_ptr<RawClientData> data(static_cast<RawClientData*>(event.GetClientObject()));
    event.SetClientObject(nullptr);
    // A missing or short payload is ignored, as copying a whole record from it would read past its
    // end.
    if (data == nullptr || data->size() < sizeof(tftp_status_detail_t))
        return;
    tftp_status_detail_t record;
    std::memcpy(&record, data->data(), sizeof(record));
    // Ends the text even if the record came without a terminator, since it is read as a C string
    // below.
    record.text[sizeof(record.text) - 1] = '\0';
    switch (record.status) {
    case TFTP_STATUS_START_FAILED:
        m_status->SetLabel("Failed to run TFTP Server.");
        afterStartFailure();
        break;
    case TFTP_STATUS_ADDRESS_IN_USE:
        m_status->SetLabel("TFTP Server already running.");
        afterStartFailure();
        break;
    // The worker stores server_address before it reports this status, so the address is ready to
    // be read here.
    case TFTP_STATUS_RUNNING: {
        char host[INET_ADDRSTRLEN] = {};
        in_addr hostAddress{};
        hostAddress.s_addr = m_env->m_tftp.host_address;
        inet_ntop(AF_INET, &hostAddress, host, sizeof(host));
        char server[64] = {};
        zup_sockaddr_to_string(&m_env->m_tftp.server_address, server, sizeof(server));
        m_log->AppendText(wxString::Format("Tftp Server is running on %s:%d (%s)\n", host,
                                           static_cast<int>(zup_sockaddr_port(&m_env->m_tftp.server_address)), server));
        m_status->SetLabel("TFTP Server is running ok.");
        // With the debug flag the page stays, and the user moves on with Next.
        if (!m_env->m_debug)
            m_app->SetFrameNext(this);
        stopAnimation();
        m_btnBack->Enable();
        break;
    }
    default:
        break;
    }
    // Applies to every status, including those the switch passes over, so a device failure still
    // reaches the log.
    if (record.text[0] != '\0')
        m_log->AppendText(wxString::FromUTF8(record.text));
}

void FrameStartTftp::onStart(wxCommandEvent&)
{
    StartTftpThread();
}

// Leaves the worker running, unlike close and quit, which stop it before the wizard exits.
void FrameStartTftp::onPrev(wxCommandEvent&)
{
    m_app->SetFramePrev(this);
}

void FrameStartTftp::onNext(wxCommandEvent&)
{
    m_app->SetFrameNext(this);
}

void FrameStartTftp::onClose(wxCloseEvent&)
{
    StopTftpThread();
    m_app->ExitWizard();
}

void FrameStartTftp::onQuit(wxCommandEvent&)
{
    StopTftpThread();
    m_app->ExitWizard();
}
