#pragma once
// Stands in for the main window in front of the Tarn panels, in its calling order: it makes the
// front panel of a model type, binds it to a rack memory with itself as the callback, records
// every request of the panel, and on an edit request makes, binds, turns to the page and shows
// the edit window (reusing an open one). The test gives names itself (setDevName).
#include "panels/IHMainUICallback.h"
#include "panels/tarn/TarnUIEdit.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <vector>

class IHDev;

namespace Tarn {
class UIMain;
} // namespace Tarn

namespace tarntest {

class TarnTestWindow : public QWidget, public IHMainUICallback {
    Q_OBJECT
public:
    struct EditRequest {
        unsigned int slot;
        unsigned int index;
        QVariant subData;
    };

    TarnTestWindow(int type, unsigned int slot, IHDev& device);
    ~TarnTestWindow() override;

    // The panel's init result.
    kerr_t bound() const { return m_bound; }
    Tarn::UIMain& panel() const { return *m_panel; }
    // Null until the panel asked for it (or after it closed).
    Tarn::UIEdit* editWindow() const { return m_edit.data(); }
    // Results of the edit window's init and setSubData at the last request.
    kerr_t editInit() const { return m_editInit; }
    kerr_t editPage() const { return m_editPage; }

    const std::vector<EditRequest>& editRequests() const { return m_editRequests; }
    const std::vector<unsigned int>& propertyRequests() const { return m_propertyRequests; }
    // Tarn-E has no edit window: its requests are recorded and refused.
    void setEditWindowOffered(bool offered) { m_offered = offered; }

    kerr_t onRequestEditOpen(unsigned int slot, unsigned int index, QVariant subData) override;
    kerr_t onRequestProperty(unsigned int slot) override;

private:
    int m_type;
    unsigned int m_slot;
    IHDev& m_device;
    Tarn::UIMain* m_panel = nullptr;
    QPointer<Tarn::UIEdit> m_edit;
    kerr_t m_bound = 0;
    kerr_t m_editInit = 0;
    kerr_t m_editPage = 0;
    bool m_offered = true;
    std::vector<EditRequest> m_editRequests;
    std::vector<unsigned int> m_propertyRequests;
};

} // namespace tarntest
