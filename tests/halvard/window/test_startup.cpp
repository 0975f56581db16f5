// Start-up as main runs it, inside the test's own network namespace and home: the application
// object brings the document and the window up, the network set-up dialog follows the window when
// no interface is stored, a failed init leaves nothing, and the old log goes (only from the
// home folder).
#include "ModalScript.h"
#include "QtTestLoop.h"
#include "QtWidgetTestLoop.h"
#include "TempDir.h"

#include "app/HlvdObject.h"
#include "window/DevListFrame.h"
#include "window/HVApp.h"
#include "window/HVMainWindow.h"
#include "window/Startup.h"
#include "widgets/WidgetKit.h"

#include <QApplication>
#include <QDialog>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

bool exists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

class Startup : public testing::Test {
protected:
    void SetUp() override
    {
        qttest::ensureWidgetApplication();
        HlvdWidgets::initWidgetKit();
    }
};

TEST_F(Startup, NetworkSetupOpensRightAfterTheShownWindowWhenNoInterfaceIsStored)
{
    VSockObject sockets;
    Hlvd::HVApp app;
    bool windowShownFirst = false;
    qttest::ModalScript script;
    script.then(QStringLiteral("NetSetupDlg"), [&](QWidget* dialog) {
        const HVMainWindow* window = app.mainWindow();
        windowShownFirst = window != nullptr && window->property("visible").toBool();
        static_cast<QDialog*>(dialog)->reject();
    });
    ASSERT_GE(app.init(), 0);
    // Queued: nothing is open before the event loop runs.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    ASSERT_NE(app.mainWindow(), nullptr);
    EXPECT_TRUE(app.mainWindow()->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_TRUE(qttest::spinUntil([&] { return script.finished(); }, 5000));
    EXPECT_TRUE(windowShownFirst);
    EXPECT_EQ(app.init(), KLIB_E_FAIL_S32);

    // Mount reports reach the window queued.
    ASSERT_GE(app.document()->mount(4, 6), 0);
    EXPECT_EQ(app.mainWindow()->devList()->getTitleFrame(4)->devName(), QStringLiteral("BLANK"));
    EXPECT_TRUE(qttest::spinUntil(
        [&] { return app.mainWindow()->devList()->getTitleFrame(4)->devName() == QStringLiteral("Kovar-A"); }));
}

class NoDocumentApp : public Hlvd::HVApp {
protected:
    Hlvd::HlvdObject* createDocument() override { return nullptr; }
};

TEST_F(Startup, FailedInitLeavesNoWindowAndNoDocument)
{
    VSockObject sockets;
    NoDocumentApp app;
    EXPECT_EQ(app.init(), KLIB_E_FAIL_S32);
    EXPECT_EQ(app.mainWindow(), nullptr);
    EXPECT_EQ(app.document(), nullptr);
    for (QWidget* widget : QApplication::topLevelWidgets())
        EXPECT_FALSE(widget->property("visible").toBool()) << widget->metaObject()->className();
}

TEST_F(Startup, TheOldLogInTheHomeFolderIsDeleted)
{
    testsupport::TempDir home;
    ASSERT_TRUE(testsupport::writeFile(home.file("Hlvd.log"), "an earlier run\n"));
    EXPECT_EQ(Hlvd::prepareLogFile(QString::fromStdString(home.path())), 0);
    EXPECT_FALSE(exists(home.file("Hlvd.log")));
    // With no log there, start-up goes on the same way.
    EXPECT_EQ(Hlvd::prepareLogFile(QString::fromStdString(home.path())), 0);
}

TEST_F(Startup, AHomePathTooLongForTheLoggerDeletesNothing)
{
    testsupport::TempDir base;
    const std::string home = base.path() + "/" + std::string(300 - base.path().size(), 'h');
    const std::string full = home + "/Hlvd.log";
    // The files the logger's cut path could name.
    const std::string cut259 = full.substr(0, 259);
    const std::string cut260 = full.substr(0, 260);
    ASSERT_TRUE(testsupport::writeFile(cut259, "someone's file\n"));
    ASSERT_TRUE(testsupport::writeFile(cut260, "someone else's file\n"));
    EXPECT_EQ(Hlvd::prepareLogFile(QString::fromStdString(home)), KLIB_E_FAIL_S32);
    EXPECT_TRUE(exists(cut259));
    EXPECT_TRUE(exists(cut260));
}

} // namespace
