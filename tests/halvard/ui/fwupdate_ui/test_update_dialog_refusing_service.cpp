// The update dialog with the real module updater beside a control-and-monitoring service that runs
// but refuses every connection (the simulated service on 127.0.0.1:8900 of the test's namespace;
// the conmon manager found by its process name in a process list of the test's own).
#include "DialogTestKit.h"

#include "QtWidgetTestLoop.h"
#include "TempDir.h"
#include "TestPaths.h"
#include "TestProcess.h"

#include "AppLog/hlvdLogger.h"
#include "OSWRAP/oswrap.h"
#include "fwupdate/nfu/src/nfa/nfa_main.h"
#include "ui/fwupdate_ui/FirmUpdateUI.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// The module updater starts and tries the service again and again: "Select" stays disabled, and
// the path field says the dialog waits for the service.
TEST(UpdateDialogWithARefusingService, SaysItWaitsForTheService)
{
    testsupport::TempDir home;
    ASSERT_EQ(hlvdLogger_setPath(home.file("Hlvd.log").c_str()), 0);
    // The module updater's engine thread is a task of the task layer, which main starts.
    ASSERT_EQ(oswrap_init(), OSWRAP_E_OK);
    ASSERT_EQ(testsupport::runProcess({"mkdir", "-p", home.file("proc/4242")}).exitCode, 0);
    ASSERT_TRUE(testsupport::writeFile(home.file("proc/4242/comm"), "conmon_cmm\n"));
    nfa_main_set_proc_root(home.file("proc").c_str());
    testsupport::BackgroundProcess service(
        {testsupport::python3(), testsupport::sourcePath("tests/peers/conmon/conmon_service.py")});
    ASSERT_TRUE(service.waitForOutput("READY 8900", 10000));
    ASSERT_TRUE(service.write("refuse on\n"));
    ASSERT_TRUE(service.waitForOutput("\"command\": \"refuse\"", 10000));

    std::unique_ptr<dialogtest::TestDocument> document = dialogtest::makeTestDocument();
    document->setUsableHostInterface(QStringLiteral("02:48:56:0A:00:01"), QStringLiteral("127.0.0.5"));
    qttest::ModalAnswerer answerer;
    {
        FirmUpdateUI dialog(nullptr, Qt::WindowFlags());
        EXPECT_EQ(dialog.initialize(document.get()), 0);
        // "Invalid state" (11) to the engine's Connect.
        ASSERT_TRUE(service.waitForOutput("\"status\": 11", 20000)) << service.readAvailable();
        QCoreApplication::processEvents();
        auto* path = dialog.findChild<QLineEdit*>(QStringLiteral("m_lblFileName"));
        ASSERT_NE(path, nullptr);
        EXPECT_FALSE(dialog.findChild<QPushButton*>(QStringLiteral("m_btnFileSelect"))->isEnabled());
        EXPECT_TRUE(path->text().isEmpty());
        EXPECT_EQ(path->placeholderText(), QStringLiteral("Waiting for the Orvik Control and Monitoring service..."));
        EXPECT_TRUE(answerer.prompts().empty());
        // The dialog as the user sees it, kept for people when HALVARD_SCREENSHOT_DIR is set.
        const std::string kept = testsupport::screenshotFolder();
        if (!kept.empty()) {
            dialog.show();
            QCoreApplication::processEvents();
            EXPECT_TRUE(dialog.grab().save(QString::fromStdString(kept + "/halvard-update-waiting.png")));
        }
    }
    nfa_main_set_proc_root(nullptr);
}

} // namespace
