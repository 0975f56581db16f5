/*
 * Brings the program up in one step and takes it down through discard, which a failed init and the
 * destructor share. Each step of init runs only if the one before succeeded, and one result
 * variable carries the failure to the end, where everything made so far is removed.
 */
#include "window/HVApp.h"

#include "app/HlvdObject.h"
#include "window/HVMainWindow.h"

#include "device/memory/MemThread.h"

#include <new>

namespace Hlvd {

HVApp::HVApp(QObject* parent) : QObject(parent)
{
    // Fails when the thread exists already (a test made it), which then serves.
    (void)MemGlobalThread::prepareMemGlobalThread();
}

HVApp::~HVApp()
{
    discard();
    (void)MemGlobalThread::unprepareMemGlobalThread(); // always 0
}

HlvdObject* HVApp::createDocument()
{
    return new (std::nothrow) HlvdObject(this);
}

void HVApp::discard()
{
    // The window goes first because it holds a pointer to the document. If the user closed it, it
    // has deleted itself and the QPointer is null.
    if (m_mainWindow != nullptr)
        delete m_mainWindow.data();
    m_mainWindow = nullptr;
    delete m_document;
    m_document = nullptr;
}

kerr_t HVApp::init()
{
    if (m_initialised)
        return KLIB_E_FAIL_S32;
    kerr_t result = KLIB_E_FAIL_S32;
    m_document = createDocument();
    if (m_document != nullptr) {
        m_mainWindow = new (std::nothrow) HVMainWindow(nullptr, Qt::WindowFlags());
        if (m_mainWindow != nullptr) {
            m_mainWindow->setAttribute(Qt::WA_DeleteOnClose);
            result = m_mainWindow->setDoc(m_document);
            if (!klib_failed(result)) {
                m_mainWindow->show();
                // Connected before the document's init, so that signals sent during it are not
                // lost.
                connect(m_document, &HlvdObject::mountChanged, m_mainWindow.data(), &HVMainWindow::mountChangedSlot,
                        Qt::QueuedConnection);
                connect(m_document, &HlvdObject::requestNetworkSetup, m_mainWindow.data(),
                        qOverload<bool>(&HVMainWindow::onNetworkSetup), Qt::QueuedConnection);
                result = m_document->init();
            }
        }
    }
    if (klib_failed(result)) {
        discard();
        return result;
    }
    m_initialised = true;
    return result;
}

} // namespace Hlvd
