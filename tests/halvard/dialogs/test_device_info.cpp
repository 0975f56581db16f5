// The device information list over a document: one row per slot, the conversions of a Strom-A's
// reports, the gate of "Set IP Address" (button and item menu alike), the header menu, and the
// requests by which the main window opens the other dialogs.
#include "DialogTestKit.h"
#include "ModalScript.h"

#include "dialogs/DevInfoDlg.h"
#include "dialogs/PropDlg.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <ostream>

using dialogtest::child;
using qttest::MenuAnswerer;

namespace {

// Slots count from zero, while the list's first column shows slot + 1.
constexpr u32 kKovarSlot = 3;
const QString kSetIPAddress = QStringLiteral("Set IP Address");
const QString kProperties = QStringLiteral("Properties");

QTreeWidget* tree(DevInfoDlg& dialog)
{
    return child<QTreeWidget>(&dialog, "m_treeWidget");
}

QPushButton* button(DevInfoDlg& dialog, const char* name)
{
    return child<QPushButton>(&dialog, name);
}

// A right click on a widget: its context-menu event reaches the widget under the pointer first.
bool rightClick(QWidget* target)
{
    const QPoint at(5, 5);
    // The event carries the point twice, in the widget's coordinates and in screen coordinates,
    // where a menu is placed.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
    QApplication::sendEvent(target, &event);
    // Qt offers an unaccepted context-menu event to the parent widgets in turn, so this tells
    // whether the target or one of its parents consumed it.
    return event.isAccepted();
}

// Rows stand in slot order, so the slot is the row index. Setting the current item is enough to
// make the dialog bring its buttons up to date.
void select(DevInfoDlg& dialog, u32 slot)
{
    tree(dialog)->setCurrentItem(tree(dialog)->topLevelItem(static_cast<int>(slot)));
}

class DeviceInformation : public dialogtest::DocumentTest {};

TEST_F(DeviceInformation, AnEmptyProjectShowsTwentyFourNumbersAndOffersNoIPAddress)
{
    DevInfoDlg dialog;
    ASSERT_EQ(dialog.init(document.get()), 0);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Device Information"));
    EXPECT_EQ(dialog.size(), QSize(784, 300));
    EXPECT_TRUE(dialog.isSizeGripEnabled());
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowContextHelpButtonHint);
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowMaximizeButtonHint);
    ASSERT_EQ(tree(dialog)->topLevelItemCount(), 24);
    for (int row = 0; row < 24; ++row) {
        const QTreeWidgetItem* item = tree(dialog)->topLevelItem(row);
        EXPECT_EQ(item->text(0), QString::number(row + 1));
        for (int column = 1; column < 7; ++column)
            EXPECT_TRUE(item->text(column).isEmpty()) << row << " " << column;
    }
    // The first row is current right after init, which is why the detail button is enabled even in
    // an empty project.
    EXPECT_EQ(tree(dialog)->currentItem(), tree(dialog)->topLevelItem(0));
    EXPECT_FALSE(button(dialog, "m_btnIPAddr")->isEnabled());
    EXPECT_TRUE(button(dialog, "m_btnDetail")->isEnabled());
    // isHidden reports an explicit hide. The dialog is not shown in this test, so isVisible would
    // be false for every button and prove nothing.
    EXPECT_TRUE(button(dialog, "m_btnFirmUpdate")->isHidden());
    // A second init on the same dialog is refused, even with the same document.
    EXPECT_EQ(dialog.init(document.get()), KLIB_E_FAIL_S32);
}

TEST_F(DeviceInformation, WithoutDocumentInitFails)
{
    DevInfoDlg dialog;
    EXPECT_EQ(dialog.init(nullptr), KLIB_E_FAIL_S32);
}

struct GateCase {
    const char* version;
    bool offered;
};

// Google Test prints a parameter through this operator, so a failing case is named by its version
// instead of by raw bytes.
std::ostream& operator<<(std::ostream& out, const GateCase& c)
{
    return out << '"' << c.version << '"';
}

class KovarFirmwareGate : public DeviceInformation, public testing::WithParamInterface<GateCase> {};

TEST_P(KovarFirmwareGate, ButtonAndItemMenuOfferSetIPAddressAlike)
{
    // Mounting comes first: reportDevInfo needs the slot's rack memory and fails without it. The
    // slot is then marked as connected, so that the firmware version alone decides the outcome.
    ASSERT_EQ(document->mount(kKovarSlot, 6), 0);
    dialogtest::reportDevInfo(*document, kKovarSlot, {{"version", GetParam().version}, {"productname", "Kovar-A"}});
    document->setConnected(kKovarSlot, true);
    DevInfoDlg dialog;
    ASSERT_EQ(dialog.init(document.get()), 0);
    select(dialog, kKovarSlot);
    EXPECT_EQ(button(dialog, "m_btnIPAddr")->isEnabled(), GetParam().offered);

    MenuAnswerer menus;
    // The menu is opened just to be read, so the queued answer names no entry.
    menus.queue(QString());
    EXPECT_TRUE(rightClick(tree(dialog)->viewport()));
    ASSERT_EQ(menus.menus().size(), 1u);
    const auto& entries = menus.menus()[0];
    // Asserted before the entries are indexed, as a shorter menu would be read past its end.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].text, kSetIPAddress);
    EXPECT_EQ(entries[0].enabled, GetParam().offered);
    EXPECT_EQ(entries[1].text, kProperties);
    EXPECT_TRUE(entries[1].enabled);
    // The version column shows the report unchanged, whether or not the address may be set.
    EXPECT_EQ(tree(dialog)->currentItem()->text(6), QString::fromLatin1(GetParam().version));
}

// The cases pin a comparison by numeric parts with the boundary between 3.11.9 and 3.12.0.
// Compared as text, "3.9.0" would rank above "3.12.0" and "10.0.0" below it, and both results
// would flip. An empty version, as before any report, is not offered.
INSTANTIATE_TEST_SUITE_P(Versions, KovarFirmwareGate,
                         testing::Values(GateCase{"3.9.0", false}, GateCase{"3.11.9", false}, GateCase{"3.11.0", false},
                                         GateCase{"3.12.0", true}, GateCase{"10.0.0", true}, GateCase{"", false}));

// Both slots hold the same model with the same old firmware and differ in the connection alone.
// Version 1.0.0 would be refused on the model of the gate test above.
TEST_F(DeviceInformation, OtherModelsAreOfferedWhileConnectedWhateverTheirFirmware)
{
    ASSERT_EQ(document->mount(0, 1), 0);
    ASSERT_EQ(document->mount(1, 1), 0);
    dialogtest::reportDevInfo(*document, 0, {{"version", "1.0.0"}});
    dialogtest::reportDevInfo(*document, 1, {{"version", "1.0.0"}});
    document->setConnected(0, true);
    DevInfoDlg dialog;
    ASSERT_EQ(dialog.init(document.get()), 0);
    // No selection is needed here, because init has made row 0 current.
    EXPECT_TRUE(button(dialog, "m_btnIPAddr")->isEnabled());
    select(dialog, 1);
    EXPECT_FALSE(button(dialog, "m_btnIPAddr")->isEnabled());
    MenuAnswerer menus;
    menus.queue(QString());
    rightClick(tree(dialog)->viewport());
    ASSERT_EQ(menus.menus().size(), 1u);
    EXPECT_FALSE(menus.menus()[0][0].enabled);
}

TEST_F(DeviceInformation, AStromAReportingBootingShowsInitializeAndVersionOne)
{
    ASSERT_EQ(document->mount(5, 5), 0);
    ASSERT_EQ(document->mount(6, 1), 0);
    // Both racks send the same texts, product name included, so a difference between the rows can
    // come only from the model mounted in the slot.
    const std::map<QString, QString> reports = {
        {"version", "0.0.0"}, {"runmode", "booting"}, {"productname", "Strom-A"}, {"devicename", "Stage left"}};
    dialogtest::reportDevInfo(*document, 5, reports);
    dialogtest::reportDevInfo(*document, 6, reports);
    DevInfoDlg dialog;
    ASSERT_EQ(dialog.init(document.get()), 0);
    const QTreeWidgetItem* strom = tree(dialog)->topLevelItem(5);
    EXPECT_EQ(strom->text(0), QStringLiteral("6"));
    EXPECT_EQ(strom->text(1), QStringLiteral("Strom-A"));
    EXPECT_EQ(strom->text(2), QStringLiteral("Stage left"));
    EXPECT_EQ(strom->text(3), QStringLiteral("initialize"));
    // Slot 5 plus 10 gives the last part of the address that reportDevInfo sets.
    EXPECT_EQ(strom->text(4), QStringLiteral("10.77.0.15"));
    EXPECT_EQ(strom->text(5), QStringLiteral("49280"));
    EXPECT_EQ(strom->text(6), QStringLiteral("1.0.0"));
    const QTreeWidgetItem* tarn = tree(dialog)->topLevelItem(6);
    // For the other model the same two reports pass through unconverted.
    EXPECT_EQ(tarn->text(3), QStringLiteral("booting"));
    EXPECT_EQ(tarn->text(6), QStringLiteral("0.0.0"));
}

TEST_F(DeviceInformation, HeaderMenuShowsAndHidesTheColumnsThatAreNotFixed)
{
    DevInfoDlg dialog;
    ASSERT_EQ(dialog.init(document.get()), 0);
    QTreeWidget* list = tree(dialog);
    EXPECT_TRUE(list->isColumnHidden(5));
    // The widths by column that a choice in the header menu restores. Column 5 has one too, though
    // it starts hidden.
    const int defaults[] = {80, 100, 200, 100, 150, 100, 100};
    // Moved away from its default of 200, so that the width check below shows a real reset and not
    // an untouched column.
    list->setColumnWidth(2, 50);

    MenuAnswerer menus;
    menus.queue(QStringLiteral("Port No"));
    EXPECT_TRUE(rightClick(list->header()->viewport()));
    ASSERT_EQ(menus.menus().size(), 1u);
    QStringList titles;
    QStringList checked;
    // The entries hold the state in which the menu opened, before "Port No" was chosen, so that
    // entry is still unchecked in the lists below.
    for (const MenuAnswerer::Entry& entry : menus.menus()[0]) {
        titles.append(entry.text);
        EXPECT_TRUE(entry.checkable);
        if (entry.checked)
            checked.append(entry.text);
    }
    // Columns 0 and 1 are missing from the menu: they are the fixed ones and cannot be hidden
    // through it.
    EXPECT_EQ(titles, QStringList({"Name", "Mode", "IP Address", "Port No", "Firmware"}));
    EXPECT_EQ(checked, QStringList({"Name", "Mode", "IP Address", "Firmware"}));
    EXPECT_FALSE(list->isColumnHidden(5));
    // Qt reports a width of 0 for a hidden column, so the 100 expected for column 5 also depends
    // on its having been shown.
    for (int column = 0; column < 7; ++column)
        EXPECT_EQ(list->columnWidth(column), defaults[column]) << column;

    // The same menu works as a toggle: it showed the hidden port column before and now hides a
    // visible one.
    menus.queue(QStringLiteral("Mode"));
    rightClick(list->header()->viewport());
    EXPECT_TRUE(list->isColumnHidden(3));

    // Every dialog starts from the default columns.
    DevInfoDlg next;
    ASSERT_EQ(next.init(document.get()), 0);
    EXPECT_FALSE(tree(next)->isColumnHidden(3));
    EXPECT_TRUE(tree(next)->isColumnHidden(5));
}

TEST_F(DeviceInformation, WithoutCurrentRowTheListsMenuEventOpensNothingAndIsConsumed)
{
    DevInfoDlg dialog;
    ASSERT_EQ(dialog.init(document.get()), 0);
    tree(dialog)->setCurrentItem(nullptr);
    MenuAnswerer menus;
    // An answer waits in case a menu does open, so the failure would show in the count below and
    // not as a blocked test.
    menus.queue(QString());
    EXPECT_TRUE(rightClick(tree(dialog)->viewport()));
    EXPECT_TRUE(menus.menus().empty());
    QSignalSpy details(&dialog, &DevInfoDlg::requestDetail);
    button(dialog, "m_btnDetail")->click();
    // The detail button, too, needs a current row; without one the click sends no request.
    EXPECT_EQ(details.count(), 0);
}

TEST_F(DeviceInformation, ItemMenuAndButtonsAskForTheOtherDialogsOfTheSlot)
{
    ASSERT_EQ(document->mount(4, 2), 0);
    dialogtest::reportDevInfo(*document, 4, {{"version", "2.1.0"}});
    document->setConnected(4, true);
    DevInfoDlg dialog;
    ASSERT_EQ(dialog.init(document.get()), 0);
    QSignalSpy ipAddress(&dialog, &DevInfoDlg::requestSetIPAddress);
    QSignalSpy details(&dialog, &DevInfoDlg::requestDetail);
    select(dialog, 4);

    MenuAnswerer menus;
    // Answers are used in order, one for each menu: the first right click picks the properties,
    // the second the address.
    menus.queue(kProperties);
    menus.queue(kSetIPAddress);
    rightClick(tree(dialog)->viewport());
    rightClick(tree(dialog)->viewport());
    button(dialog, "m_btnIPAddr")->click();
    button(dialog, "m_btnDetail")->click();
    // Each signal is expected twice, first from the menu and then from its button. Both carry the
    // zero-based slot 4, although the row is numbered 5.
    ASSERT_EQ(details.count(), 2);
    EXPECT_EQ(details.at(0).at(0).toUInt(), 4u);
    EXPECT_EQ(details.at(1).at(0).toUInt(), 4u);
    ASSERT_EQ(ipAddress.count(), 2);
    EXPECT_EQ(ipAddress.at(0).at(0).toUInt(), 4u);
    EXPECT_EQ(ipAddress.at(1).at(0).toUInt(), 4u);
}

// The main window opens the properties inside this dialog's modal loop and returns to it.
TEST_F(DeviceInformation, PropertiesOpenOnTopAndTheListStaysOpen)
{
    ASSERT_EQ(document->mount(2, 5), 0);
    dialogtest::reportDevInfo(*document, 2, {{"version", "0.0.0"}, {"runmode", "booting"}});
    DevInfoDlg dialog;
    ASSERT_EQ(dialog.init(document.get()), 0);
    // Stands in for the main window. The slot runs directly inside the button's click, so the
    // click does not return until the properties are closed; a failed init opens nothing.
    QObject::connect(&dialog, &DevInfoDlg::requestDetail, [&](quint32 slot) {
        PropDlg properties;
        if (properties.init(document.get(), slot) >= 0)
            properties.exec();
    });
    QString title;
    QString firmware;
    QString runMode;
    bool listOpenAfter = false;
    qttest::ModalScript script;
    // The second step runs while the first is still inside its click, so the steps nest instead of
    // following one another.
    script
        .then(QStringLiteral("DeviceInfoDlg"),
              [&](QWidget*) {
                  select(dialog, 2);
                  button(dialog, "m_btnDetail")->click();
                  // Read after the nested loop has ended and before accept, which would hide the
                  // list and spoil the answer.
                  listOpenAfter = dialog.isVisible();
                  dialog.accept();
              })
        .then(QStringLiteral("PropDlg"), [&](QWidget* properties) {
            title = properties->windowTitle();
            auto* table = child<QTableWidget>(properties, "m_infoArea");
            firmware = table->item(6, 0)->text();
            runMode = table->item(14, 0)->text();
            // Ends the inner loop; without it the click in the first step would not return. The
            // step receives a plain QWidget, hence the cast to reach accept.
            static_cast<QDialog*>(properties)->accept();
        });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_TRUE(script.finished());
    // The list appears once: it stayed open underneath and was not opened again after the
    // properties closed.
    EXPECT_EQ(script.seen(), QStringList({"DeviceInfoDlg", "PropDlg"}));
    // Slot 2 is shown as number 3. The two values below show that the properties convert this
    // model's reports as the list does, 0.0.0 to 1.0.0 and booting to initialize.
    EXPECT_EQ(title, QStringLiteral("Properties #3"));
    EXPECT_EQ(firmware, QStringLiteral("1.0.0"));
    EXPECT_EQ(runMode, QStringLiteral("initialize"));
    EXPECT_TRUE(listOpenAfter);
}

} // namespace
