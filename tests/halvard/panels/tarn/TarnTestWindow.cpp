/*
 * Hosts a Tarn front panel and answers its requests, recording each one before deciding on it, so
 * that refused requests can be checked too.
 */
#include "TarnTestWindow.h"

#include "panels/tarn/TarnUIEdit.h"
#include "panels/tarn/TarnUIMain.h"

namespace tarntest {

TarnTestWindow::TarnTestWindow(int type, unsigned int slot, IHDev& device)
    : m_type(type), m_slot(slot), m_device(device)
{
    m_panel = new Tarn::UIMain(type, this);
    resize(m_panel->size());
    m_bound = m_panel->init(slot, &device, this);
}

TarnTestWindow::~TarnTestWindow()
{
    // The edit window has no parent, so Qt would not delete it along with this one. If it has
    // already closed and been deleted, the QPointer is null and the delete does nothing.
    delete m_edit.data();
}

kerr_t TarnTestWindow::onRequestEditOpen(unsigned int slot, unsigned int index, QVariant subData)
{
    m_editRequests.push_back(EditRequest{slot, index, subData});
    if (slot != m_slot || index != 0 || !m_offered)
        return KLIB_E_FAIL_S32;
    Tarn::UIEdit* edit = m_edit.data();
    if (edit == nullptr) {
        edit = new Tarn::UIEdit(m_type, nullptr, Qt::Dialog);
        edit->setAttribute(Qt::WA_DeleteOnClose);
        m_editInit = edit->init(slot, &m_device, this);
        m_edit = edit;
    }
    m_editPage = edit->setSubData(subData);
    edit->show();
    edit->raise();
    return m_editPage;
}

kerr_t TarnTestWindow::onRequestProperty(unsigned int slot)
{
    m_propertyRequests.push_back(slot);
    return 0;
}

} // namespace tarntest
