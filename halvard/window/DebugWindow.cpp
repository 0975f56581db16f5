/*
 * Builds the log window and passes each pushed line through a signal to itself, whose slot appends
 * it to the text area.
 */
#include "window/DebugWindow.h"

#include "window/DebugTool.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

DebugWindow::DebugWindow(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags)
{
    setWindowTitle(QStringLiteral("DebugWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(500, 600);
    move(0, 0);
    auto* layout = new QVBoxLayout(this);
    m_textArea = new QPlainTextEdit(this);
    m_textArea->setReadOnly(true);
    layout->addWidget(m_textArea);
    // Queued even for calls on the window's own thread, so pushLog returns before the line shows;
    // a direct connection would touch the text area from the caller's thread.
    connect(this, &DebugWindow::signalPushLog, this, &DebugWindow::slotPushLog, Qt::QueuedConnection);
}

DebugWindow::~DebugWindow()
{
    DebugTool::forget(this);
}

kerr_t DebugWindow::pushLog(const QString& text)
{
    emit signalPushLog(text);
    return 0;
}

kerr_t DebugWindow::slotPushLog(QString log)
{
    if (m_textArea != nullptr)
        m_textArea->appendPlainText(log);
    return 0;
}
