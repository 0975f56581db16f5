#pragma once
// The program's one on-screen log: class operations over one debug window, each run under one
// recursive lock, so that pushLog may be called from any thread (the others belong to the GUI
// thread). Every operation but prepareDebugWindow fails with KLIB_E_FAIL while there is no
// window; prepareDebugWindow fails while there is one.
#include "app/HlvdStatus.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <mutex>

class DebugWindow;
class QWidget;

class DebugTool : public QObject {
    Q_OBJECT
public:
    explicit DebugTool(QObject* parent = nullptr);

    [[nodiscard]] static kerr_t prepareDebugWindow(QWidget* parent, bool show);
    [[nodiscard]] static kerr_t unprepareDebugWindow();
    [[nodiscard]] static kerr_t showDebugWindow(bool show);
    // Appends the stamp and the text as one line.
    [[nodiscard]] static kerr_t pushLog(const QString& text);
    // "[MM-dd hh:mm:ss.zzz] " of the local date and time.
    static QString getTimeStamp();

    // For tests: the window, when there is one.
    static DebugWindow* window();

private:
    friend class DebugWindow;
    // The window's destructor forgets it under the lock, before any other thread can reach it.
    static void forget(const DebugWindow* window);

    static QPointer<DebugWindow> m_debugWindow;
    static std::recursive_mutex m_mutex;
};
