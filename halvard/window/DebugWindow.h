#pragma once
// A plain top-level window with a read-only text area that takes one line per pushLog. Lines may
// be pushed from any thread: they reach the text area queued, on the window's own thread. Closing
// the window deletes it. Reached only through DebugTool.
#include "app/HlvdStatus.h"

#include <QString>
#include <QWidget>

class QPlainTextEdit;

class DebugWindow : public QWidget {
    Q_OBJECT
public:
    explicit DebugWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~DebugWindow() override;

    // Hands the line to the window's thread; 0.
    kerr_t pushLog(const QString& text);
    QPlainTextEdit* textArea() const { return m_textArea; }

signals:
    void signalPushLog(QString log);

public slots:
    // Always 0.
    kerr_t slotPushLog(QString log);

private:
    QPlainTextEdit* m_textArea = nullptr;
};
