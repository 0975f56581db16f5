// The network set-up dialog over the interfaces of the test's own namespace: "en0" with two
// addresses, "en1" (listed before en0 by the system) and one without multicast, which is listed
// by the system but not usable.
#include "DialogTestKit.h"
#include "ModalScript.h"
#include "PrivateNetwork.h"
#include "TestProcess.h"

#include "dialogs/NetSetupDlg.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

using dialogtest::child;

namespace {

// The dialog's MAC column is compared with these as plain text, so the upper-case hex digits and
// the colons have to match what the dialog prints.
constexpr char kEn0Mac[] = "02:48:56:0D:00:01";
constexpr char kEn1Mac[] = "02:48:56:0D:01:01";
constexpr char kNoMulticastMac[] = "02:48:56:0D:02:01";

QTreeWidget* tree(QWidget* dialog)
{
    return child<QTreeWidget>(dialog, "m_treeWidget");
}

// Rows are read from top to bottom, so comparing the result with a list checks the order and the
// number of rows together with the texts.
QStringList columnTexts(QWidget* dialog, int column)
{
    QStringList texts;
    for (int row = 0; row < tree(dialog)->topLevelItemCount(); ++row)
        texts.append(tree(dialog)->topLevelItem(row)->text(column));
    return texts;
}

class NetworkSetup : public dialogtest::DocumentTest {
protected:
    void SetUp() override
    {
        // en1 gets the lower interface index, so the system lists it first.
        testsupport::VethPair en1{"en1", kEn1Mac, {"10.91.0.1/24"}, "en1p", "", {"10.91.0.2/24"}, true, 40};
        // Both addresses share one name and one MAC, so en0 fills two rows that only the IP
        // address tells apart.
        testsupport::VethPair en0{"en0", kEn0Mac, {"10.90.0.1/24", "10.90.1.1/24"}, "en0p", "", {"10.90.0.2/24"},
                                  true,  50};
        testsupport::VethPair quiet{
            "hvquiet", kNoMulticastMac, {"10.92.0.1/24"}, "hvquietp", "", {"10.92.0.2/24"}, true, 60};
        peers = std::make_unique<testsupport::PeerNamespace>(en1);
        std::string why;
        // The chain stops at the first step that fails, so no later pair is added after a failure
        // and the message belongs to the step that failed.
        ASSERT_TRUE(peers->create(why) && peers->addPair(en0, why) && peers->addPair(quiet, why)) << why;
        run({"ip", "link", "set", "hvquiet", "multicast", "off"});
        DocumentTest::SetUp();
    }

    // An ASSERT leaves only this helper: after a failed command the test counts as failed, but the
    // caller runs on.
    static void run(const std::vector<std::string>& argv)
    {
        const testsupport::ProcessResult result = testsupport::runProcess(argv);
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }

    // Sets the starting choice and reads it back, so that a test of the preselection does not
    // begin from a choice that never took effect. The IP address is compared because the MAC alone
    // cannot tell en0's two addresses apart.
    void choose(const char* mac, const char* ip)
    {
        ASSERT_EQ(document->setCurrentNetInfo(QString::fromLatin1(mac), QString::fromLatin1(ip), false), 0);
        HNetInfo current;
        ASSERT_EQ(document->getCurrentNetInfo(current), 0);
        ASSERT_EQ(current.ipv4, QString::fromLatin1(ip));
    }

    // Kept by the fixture itself, so the interfaces last through the test body and the base
    // class's tear-down.
    std::unique_ptr<testsupport::PeerNamespace> peers;
};

TEST_F(NetworkSetup, ListsUsableAddressesByNameUnderOfflineWithTheCurrentPreselected)
{
    // The second address of en0 is chosen on purpose: a dialog that matched by name or MAC alone
    // could stop at the wrong en0 row.
    choose(kEn0Mac, "10.90.1.1");
    NetSetupDlg dialog;
    ASSERT_EQ(dialog.init(document.get(), true), 0);
    EXPECT_EQ(columnTexts(&dialog, 0), QStringList({"Offline", "en0", "en0", "en1"}));
    // Rows 1 and 2 are the en0 rows. They are sorted first because the order of two addresses on
    // one interface is left open.
    QStringList en0Addresses = columnTexts(&dialog, 1).mid(1, 2);
    en0Addresses.sort();
    EXPECT_EQ(en0Addresses, QStringList({"10.90.0.1", "10.90.1.1"}));
    EXPECT_EQ(columnTexts(&dialog, 1).at(3), QStringLiteral("10.91.0.1"));
    EXPECT_EQ(columnTexts(&dialog, 2), QStringList({"", "255.255.255.0", "255.255.255.0", "255.255.255.0"}));
    EXPECT_EQ(columnTexts(&dialog, 3), QStringList({"", kEn0Mac, kEn0Mac, kEn1Mac}));
    const QTreeWidgetItem* current = tree(&dialog)->currentItem();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->text(0), QStringLiteral("en0"));
    EXPECT_EQ(current->text(1), QStringLiteral("10.90.1.1"));

    QTreeWidgetItem* header = tree(&dialog)->headerItem();
    EXPECT_EQ(header->text(0), QStringLiteral("Name"));
    EXPECT_EQ(header->text(1), QStringLiteral("IP Address"));
    EXPECT_EQ(header->text(2), QStringLiteral("Subnet Mask"));
    EXPECT_EQ(header->text(3), QStringLiteral("MAC Address"));
    EXPECT_TRUE(tree(&dialog)->isColumnHidden(3));
    EXPECT_EQ(tree(&dialog)->columnWidth(0), 200);
    EXPECT_EQ(tree(&dialog)->columnWidth(1), 150);
    EXPECT_EQ(tree(&dialog)->columnWidth(2), 150);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Network Setup"));
    EXPECT_EQ(dialog.size(), QSize(628, 276));
    EXPECT_TRUE(dialog.isSizeGripEnabled());
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowContextHelpButtonHint);
    // A dialog takes one init() only; a second call is refused even with the same document.
    EXPECT_EQ(dialog.init(document.get(), true), KLIB_E_FAIL_S32);
}

TEST_F(NetworkSetup, OkOnOfflinePassesTwoEmptyTexts)
{
    choose(kEn1Mac, "10.91.0.1");
    // Counted after choose(), so that anything recorded by the preparation is not taken for the
    // dialog's own choice.
    const size_t before = document->netChoices().size();
    NetSetupDlg dialog;
    ASSERT_EQ(dialog.init(document.get(), true), 0);
    EXPECT_EQ(tree(&dialog)->currentItem()->text(1), QStringLiteral("10.91.0.1"));
    qttest::ModalScript script;
    // exec() blocks until the dialog closes, so the steps for the open dialog have to be queued
    // before it is called.
    script.then(QStringLiteral("NetSetupDlg"), [&](QWidget*) {
        tree(&dialog)->setCurrentItem(tree(&dialog)->topLevelItem(0));
        child<QDialogButtonBox>(&dialog, "buttonBox")->button(QDialogButtonBox::Ok)->click();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    ASSERT_EQ(document->netChoices().size(), before + 1);
    const dialogtest::TestDocument::NetChoice& choice = document->netChoices().back();
    // Offline has no address of its own, and the document receives it as an empty MAC and an empty
    // IP address.
    EXPECT_TRUE(choice.mac.isEmpty());
    EXPECT_TRUE(choice.ip.isEmpty());
    // The flag given to init() comes through to the document: true here, false in the double-click
    // test.
    EXPECT_TRUE(choice.confirm);
    HNetInfo current;
    ASSERT_EQ(document->getCurrentNetInfo(current), 0);
    EXPECT_TRUE(current.mac.isEmpty());
}

TEST_F(NetworkSetup, DoubleClickingARowChoosesIt)
{
    NetSetupDlg dialog;
    ASSERT_EQ(dialog.init(document.get(), false), 0);
    EXPECT_EQ(tree(&dialog)->currentItem()->text(0), QStringLiteral("Offline"));
    qttest::ModalScript script;
    script.then(QStringLiteral("NetSetupDlg"), [&](QWidget*) {
        // Row 0 is Offline and rows 1 and 2 are en0, which puts en1 at row 3.
        QTreeWidgetItem* en1 = tree(&dialog)->topLevelItem(3);
        // visualItemRect() answers in viewport coordinates, so the clicks go to the viewport and
        // not to the tree widget around it.
        const QPoint at = tree(&dialog)->visualItemRect(en1).center();
        QTest::mouseClick(tree(&dialog)->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(tree(&dialog)->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    // Exactly one entry: the single click before the double click only selects and must not count
    // as a choice.
    ASSERT_EQ(document->netChoices().size(), 1u);
    EXPECT_EQ(document->netChoices()[0].mac, QString::fromLatin1(kEn1Mac));
    EXPECT_EQ(document->netChoices()[0].ip, QStringLiteral("10.91.0.1"));
    EXPECT_FALSE(document->netChoices()[0].confirm);
    HNetInfo current;
    ASSERT_EQ(document->getCurrentNetInfo(current), 0);
    EXPECT_EQ(current.name, QStringLiteral("en1"));
}

TEST_F(NetworkSetup, ACurrentInterfaceThatWentDownLeavesOfflinePreselected)
{
    choose(kEn0Mac, "10.90.0.1");
    // This takes both en0 rows out of the list, so no row matches the earlier choice and the
    // selection falls back to Offline.
    run({"ip", "link", "set", "en0", "down"});
    NetSetupDlg dialog;
    ASSERT_EQ(dialog.init(document.get(), true), 0);
    EXPECT_EQ(columnTexts(&dialog, 0), QStringList({"Offline", "en1"}));
    EXPECT_EQ(tree(&dialog)->currentItem()->text(0), QStringLiteral("Offline"));
}

TEST_F(NetworkSetup, CancelChoosesNothing)
{
    NetSetupDlg dialog;
    ASSERT_EQ(dialog.init(document.get(), true), 0);
    qttest::ModalScript script;
    script.then(QStringLiteral("NetSetupDlg"), [&](QWidget*) {
        child<QDialogButtonBox>(&dialog, "buttonBox")->button(QDialogButtonBox::Cancel)->click();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    // No choose() ran before, so the list starts empty and an entry could only come from the
    // dialog.
    EXPECT_TRUE(document->netChoices().empty());
}

TEST_F(NetworkSetup, WithoutDocumentInitFails)
{
    NetSetupDlg dialog;
    EXPECT_EQ(dialog.init(nullptr, true), KLIB_E_FAIL_S32);
}

} // namespace
