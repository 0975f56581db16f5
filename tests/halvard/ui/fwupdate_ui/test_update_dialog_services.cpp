// The update dialog with the real module updater on a host without the network-audio services
// (a PID namespace of its own: no "conmon_cmm" runs in it).
#include "DialogTestKit.h"

#include "QtWidgetTestLoop.h"
#include "TempDir.h"

#include "fwupdate/nfu/src/OrvikFirmwareUpdateModule.h"
#include "ui/fwupdate_ui/FirmUpdateUI.h"

#include <QPushButton>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// Initializes the dialog where the service process cannot be found, and checks that the failure
// reaches both the caller and the user. The error code is returned, exactly one critical box is
// shown, and the dialog stays without a file and with both buttons disabled.
TEST(UpdateDialogWithoutServices, SaysTheServiceIsMissingAndOffersNoArchiveChoice)
{
    testsupport::TempDir home;
    // The environment is changed before the document and the dialog exist, so that a home
    // directory looked up by either is the temporary one.
    setenv("HOME", home.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", home.file(".config").c_str(), 1);
    std::unique_ptr<dialogtest::TestDocument> document = dialogtest::makeTestDocument();
    document->setUsableHostInterface(QStringLiteral("02:48:56:0A:00:01"), QStringLiteral("127.0.0.5"));
    qttest::ModalAnswerer answerer;
    // Queued beforehand because the box opens inside initialize, which cannot return until it is
    // answered.
    answerer.queue(QMessageBox::Ok);
    FirmUpdateUI dialog(nullptr, Qt::WindowFlags());
    const kerr_t result = dialog.initialize(document.get());
    EXPECT_EQ(static_cast<u32>(result), ORVIK_E_CONMON_ABSENT);
    // Fatal on failure, since the next line takes the first element.
    ASSERT_EQ(answerer.prompts().size(), 1u);
    const qttest::ModalAnswerer::Prompt& prompt = answerer.prompts()[0];
    EXPECT_EQ(prompt.title, QStringLiteral("FATAL ERROR"));
    EXPECT_EQ(prompt.text, QStringLiteral("Orvik Control and Monitoring service not found.\n"
                                          "Make sure that the Orvik Controller is installed\n"
                                          "and the service is running.\n"
                                          "Then restart Halvard software."));
    EXPECT_EQ(prompt.icon, QMessageBox::Critical);
    EXPECT_TRUE(prompt.parented);
    EXPECT_FALSE(dialog.findChild<QPushButton*>(QStringLiteral("m_btnFileSelect"))->isEnabled());
    EXPECT_FALSE(dialog.findChild<QPushButton*>(QStringLiteral("m_btnUpdate"))->isEnabled());
    EXPECT_EQ(dialog.getUpdateUIState(), FirmUpdateUI::UPDATE_UI_NOFILE);
}

} // namespace
