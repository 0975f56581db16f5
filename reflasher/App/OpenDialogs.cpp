#include "App/OpenDialogs.h"

#include <algorithm>

OpenDialogs::OpenDialogs()
{
    Register();
}

void OpenDialogs::closeAll()
{
    m_closed = true;
    // Innermost first. A box the platform draws (only the network page's own, closed by then)
    // cannot be ended; every dialog of the pages can.
    for (auto open = m_open.rbegin(); open != m_open.rend(); ++open) {
        wxDialog* dialog = open->get();
        if (dialog != nullptr && dialog->IsModal())
            dialog->EndModal(wxID_CANCEL);
    }
}

int OpenDialogs::Enter(wxDialog* dialog)
{
    if (m_closed)
        return wxID_CANCEL;
    m_open.erase(
        std::remove_if(m_open.begin(), m_open.end(),
                       [dialog](const wxWeakRef<wxDialog>& open) { return open == nullptr || open == dialog; }),
        m_open.end());
    m_open.emplace_back(dialog);
    return wxID_NONE;
}

void OpenDialogs::Exit(wxDialog* dialog)
{
    m_open.erase(
        std::remove_if(m_open.begin(), m_open.end(),
                       [dialog](const wxWeakRef<wxDialog>& open) { return open == nullptr || open == dialog; }),
        m_open.end());
}
