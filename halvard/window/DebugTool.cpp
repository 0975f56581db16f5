/*
 * Holds the one pointer to the log window and does all work on it under the lock. The window may
 * go away without unprepareDebugWindow, because closing it deletes it, so each operation checks
 * the pointer afresh.
 */
#include "window/DebugTool.h"
#include "KLIB/klib_status.h"

#include "window/DebugWindow.h"

#include <QDate>
#include <QTime>
#include <new>

QPointer<DebugWindow> DebugTool::m_debugWindow;
std::recursive_mutex DebugTool::m_mutex;

DebugTool::DebugTool(QObject* parent) : QObject(parent) {}

kerr_t DebugTool::prepareDebugWindow(QWidget* parent, bool show)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_debugWindow.isNull())
        return KLIB_E_FAIL_S32;
    m_debugWindow = new (std::nothrow) DebugWindow(parent, Qt::Window);
    if (show && !m_debugWindow.isNull())
        m_debugWindow->show();
    return 0;
}

kerr_t DebugTool::unprepareDebugWindow()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_debugWindow.isNull())
        return KLIB_E_FAIL_S32;
    // The window's destructor calls forget, which takes the same lock again on this thread; a
    // non-recursive mutex would deadlock here.
    delete m_debugWindow.data();
    m_debugWindow.clear();
    return 0;
}

kerr_t DebugTool::showDebugWindow(bool show)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_debugWindow.isNull())
        return KLIB_E_FAIL_S32;
    m_debugWindow->setVisible(show);
    return 0;
}

kerr_t DebugTool::pushLog(const QString& text)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_debugWindow.isNull())
        return KLIB_E_FAIL_S32;
    // The lock is held during the call so that the window cannot be forgotten and destroyed in
    // between.
    return m_debugWindow->pushLog(getTimeStamp() + text);
}

QString DebugTool::getTimeStamp()
{
    return QStringLiteral("[%1 %2] ")
        .arg(QDate::currentDate().toString(QStringLiteral("MM-dd")),
             QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz")));
}

DebugWindow* DebugTool::window()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_debugWindow.data();
}

void DebugTool::forget(const DebugWindow* window)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Only the registered window clears the pointer; the end of another one leaves it alone.
    if (m_debugWindow.data() == window)
        m_debugWindow.clear();
}
