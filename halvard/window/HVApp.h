#pragma once
// The application object: owns the project document and the main window and brings them up and
// down in order. Its constructor starts the memory thread; init (once) makes the document and the
// window, shows the window, connects the document's two signals to it (queued, so a network
// set-up request from the document's init reaches the window only once the event loop runs) and
// starts the document. Its destructor deletes the window (if still open), then the document,
// then stops the memory thread. GUI thread only.
#include "app/HlvdStatus.h"

#include <QObject>
#include "window/HVMainWindow.h"

#include <QPointer>

namespace Hlvd {

class HlvdObject;

class HVApp : public QObject {
    Q_OBJECT
public:
    explicit HVApp(QObject* parent = nullptr);
    ~HVApp() override;

    // KLIB_E_FAIL when already initialised, or when the document or the window cannot be made;
    // else the window's setDoc or the document's init result. On failure nothing made stays.
    [[nodiscard]] kerr_t init();
    HVMainWindow* mainWindow() const { return m_mainWindow.data(); }
    HlvdObject* document() const { return m_document; }

protected:
    // Made here so that a test can hand in a document of its own; null when memory runs out.
    virtual HlvdObject* createDocument();

private:
    void discard();

    bool m_initialised = false;
    QPointer<HVMainWindow> m_mainWindow;
    HlvdObject* m_document = nullptr; // owned
};

} // namespace Hlvd
