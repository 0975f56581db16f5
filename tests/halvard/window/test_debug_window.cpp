// The debug log window through DebugTool: no window, one window, lines pushed from other threads
// in their order, and the window closed by hand while a thread is still pushing.
#include "QtWidgetTestLoop.h"
#include "KLIB/klib_status.h"

#include "window/DebugTool.h"
#include "window/DebugWindow.h"

#include <QApplication>
#include <QDate>
#include <QTime>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Exercises the log window that DebugTool creates, shows and removes through static functions, one
// window at a time. pushLog may be called from any thread; its lines are queued and reach the text
// area when the window's thread runs its events, which the tests do with settle. After the window
// is removed or closed, the functions report failure until prepareDebugWindow makes a new one.
// TearDown removes what a test leaves behind, since the window would otherwise carry over to the
// next test.
const QRegularExpression kStamped(QStringLiteral("^\\[\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\] (.*)$"));

// Runs queued lines and deferred deletions.
void settle()
{
    // processEvents leaves deferred deletions alone, so they are sent explicitly. Several rounds
    // catch events posted while earlier ones are handled.
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

QStringList lines()
{
    DebugWindow* window = DebugTool::window();
    if (window == nullptr)
        return {};
    return window->textArea()->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

class DebugLog : public testing::Test {
protected:
    void SetUp() override { qttest::ensureWidgetApplication(); }
    void TearDown() override
    {
        (void)DebugTool::unprepareDebugWindow();
        settle();
    }
};

TEST_F(DebugLog, WithoutWindowEveryOperationFails)
{
    EXPECT_EQ(DebugTool::pushLog(QStringLiteral("dropped")), KLIB_E_FAIL_S32);
    EXPECT_EQ(DebugTool::showDebugWindow(true), KLIB_E_FAIL_S32);
    EXPECT_EQ(DebugTool::unprepareDebugWindow(), KLIB_E_FAIL_S32);
    EXPECT_EQ(DebugTool::window(), nullptr);
}

TEST_F(DebugLog, OneWindowAtATime)
{
    // The second argument says whether the window is shown at once.
    ASSERT_EQ(DebugTool::prepareDebugWindow(nullptr, false), 0);
    DebugWindow* window = DebugTool::window();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("DebugWindow"));
    EXPECT_EQ(window->size(), QSize(500, 600));
    EXPECT_EQ(window->pos(), QPoint(0, 0));
    EXPECT_TRUE(window->windowFlags() & Qt::Window);
    EXPECT_TRUE(window->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_TRUE(window->textArea()->isReadOnly());

    // The refused call must leave the first window in place, and still hidden.
    EXPECT_EQ(DebugTool::prepareDebugWindow(nullptr, true), KLIB_E_FAIL_S32);
    EXPECT_EQ(DebugTool::window(), window);
    EXPECT_EQ(DebugTool::showDebugWindow(true), 0);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(DebugTool::showDebugWindow(false), 0);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(DebugTool::unprepareDebugWindow(), 0);
    // Gone for callers at once, without events being run; the local pointer must not be used from
    // here on.
    EXPECT_EQ(DebugTool::window(), nullptr);
    EXPECT_EQ(DebugTool::unprepareDebugWindow(), KLIB_E_FAIL_S32);
}

TEST_F(DebugLog, LinesFromAnotherThreadArriveInOrderEachStamped)
{
    ASSERT_EQ(DebugTool::prepareDebugWindow(nullptr, true), 0);
    constexpr int kLines = 200;
    std::atomic<int> failures{0};
    std::thread worker([&] {
        for (int i = 0; i < kLines; ++i) {
            if (DebugTool::pushLog(QStringLiteral("line %1").arg(i)) != 0)
                ++failures;
        }
    });
    // No events run during the join, so it returns only because pushLog queues its line and does
    // not wait for this thread.
    worker.join();
    EXPECT_EQ(failures.load(), 0);
    // Nothing reaches the text area outside the window's own thread.
    EXPECT_TRUE(lines().isEmpty());
    settle();
    const QStringList shown = lines();
    // Ends the test on a wrong count, as the loop below indexes up to kLines.
    ASSERT_EQ(shown.size(), kLines);
    for (int i = 0; i < kLines; ++i) {
        // Group 1 is the text after the stamp of month-day and time with milliseconds.
        const QRegularExpressionMatch match = kStamped.match(shown[i]);
        ASSERT_TRUE(match.hasMatch()) << shown[i].toStdString();
        EXPECT_EQ(match.captured(1), QStringLiteral("line %1").arg(i));
    }
}

TEST_F(DebugLog, TheStampIsTheLocalDateAndTime)
{
    const QString stamp = DebugTool::getTimeStamp();
    // The pattern also matches a stamp alone, with an empty text after it.
    EXPECT_TRUE(kStamped.match(stamp).hasMatch()) << stamp.toStdString();
    EXPECT_TRUE(stamp.endsWith(QStringLiteral("] ")));
    // The date is read after the stamp was made, so midnight may fall between them; the first
    // second of a day is let through.
    EXPECT_TRUE(stamp.startsWith(QStringLiteral("[") + QDate::currentDate().toString(QStringLiteral("MM-dd")) +
                                 QStringLiteral(" ")) ||
                QTime::currentTime() < QTime(0, 0, 1));
}

TEST_F(DebugLog, AWindowClosedByHandIsGoneAndCanBeMadeAgain)
{
    ASSERT_EQ(DebugTool::prepareDebugWindow(nullptr, true), 0);
    // Closing deletes the window through Qt::WA_DeleteOnClose, and settle carries the deletion
    // out.
    DebugTool::window()->close();
    settle();
    EXPECT_EQ(DebugTool::window(), nullptr);
    EXPECT_EQ(DebugTool::showDebugWindow(true), KLIB_E_FAIL_S32);
    EXPECT_EQ(DebugTool::pushLog(QStringLiteral("dropped")), KLIB_E_FAIL_S32);
    ASSERT_EQ(DebugTool::prepareDebugWindow(nullptr, false), 0);
    // A hidden window takes lines too.
    EXPECT_EQ(DebugTool::pushLog(QStringLiteral("again")), 0);
    settle();
    ASSERT_EQ(lines().size(), 1);
    EXPECT_TRUE(lines()[0].endsWith(QStringLiteral("] again")));
}

// The user may close the window while another thread is logging: that thread sees the window
// until it is gone and is refused afterwards, never touching a window being destroyed.
TEST_F(DebugLog, ClosingByHandWhileAThreadPushes)
{
    // Repeated because the close meets the pushing thread at a different point each time.
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(DebugTool::prepareDebugWindow(nullptr, true), 0);
        std::atomic<bool> stop{false};
        std::atomic<int> refused{0};
        std::thread worker([&] {
            while (!stop.load()) {
                if (DebugTool::pushLog(QStringLiteral("busy")) != 0)
                    ++refused;
            }
        });
        QCoreApplication::processEvents();
        DebugTool::window()->close();
        settle();
        // Not an ASSERT: returning while the thread is still joinable would end the whole program.
        EXPECT_EQ(DebugTool::window(), nullptr);
        // Ends once a push has been refused, which proves that the thread went on logging past the
        // close. Setting stop earlier could let it finish without meeting that case.
        while (refused.load() == 0)
            std::this_thread::yield();
        stop = true;
        worker.join();
        // Clears what is still queued before the next round makes a new window.
        settle();
    }
}

} // namespace
