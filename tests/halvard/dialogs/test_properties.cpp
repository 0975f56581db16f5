// The properties of one slot's rack: sixteen titled rows, read-only, the parameter-set version on
// one line per part, and the Strom-A's conversions.
#include "DialogTestKit.h"

#include "dialogs/PropDlg.h"

#include <QHeaderView>
#include <QTableWidget>
#include <gtest/gtest.h>

using dialogtest::child;

namespace {

QTableWidget* table(PropDlg& dialog)
{
    return child<QTableWidget>(&dialog, "m_infoArea");
}

// Every row needs an item in column 0, also the rows without a value, because the item is used
// without a null check.
QStringList column(PropDlg& dialog)
{
    QStringList values;
    for (int row = 0; row < table(dialog)->rowCount(); ++row)
        values.append(table(dialog)->item(row, 0)->text());
    return values;
}

class Properties : public dialogtest::DocumentTest {};

TEST_F(Properties, ShowEveryReportedItemUnderItsTitle)
{
    ASSERT_EQ(document->mount(9, 5), 0);
    // The slot is mounted before its rack reports. The address and the port are not among these
    // items, yet the dialog shows them, so they come from the document by another way.
    dialogtest::reportDevInfo(*document, 9,
                              {{"devicename", "FOH rack"},
                               {"manufacturer", "Velkor"},
                               {"productname", "Strom-A"},
                               {"category", "I/O"},
                               {"inputport", "32"},
                               {"outputport", "16"},
                               {"deviceid", "0A1F"},
                               {"version", "0.0.0"},
                               {"protocolver", "1.2"},
                               {"paramsetver", "1.0"},
                               {"runmode", "booting"},
                               {"error", "none"}});
    PropDlg dialog;
    ASSERT_EQ(dialog.init(document.get(), 9), 0);
    // Slots count from 0 and the title counts from 1, so slot 9 is shown as #10.
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Properties #10"));
    QStringList titles;
    for (int row = 0; row < table(dialog)->rowCount(); ++row)
        titles.append(table(dialog)->verticalHeaderItem(row)->text());
    // Rows 9 and 13 have neither title nor value and divide the table into groups.
    EXPECT_EQ(titles,
              QStringList({"Device Name", "Manufacturer", "Product", "Category", "Input", "Output", "Firmware",
                           "Protocol", "Parameter", "", "Unit ID", "IP Address", "Port No", "", "Run Mode", "Error"}));
    // Two values differ from the report: version 0.0.0 is shown as 1.0.0 and run mode booting as
    // initialize. The others appear as reported.
    EXPECT_EQ(column(dialog), QStringList({"FOH rack", "Velkor", "Strom-A", "I/O", "32", "16", "1.0.0", "1.2", "1.0",
                                           "", "0A1F", "10.77.0.19", "49280", "", "initialize", "none"}));
    // The dialog is filled once; a second init() fails even for the same slot.
    EXPECT_EQ(dialog.init(document.get(), 9), KLIB_E_FAIL_S32);
}

TEST_F(Properties, AreReadOnlyInAResizableWindow)
{
    // No init() here: the rows, their items and the window settings must already exist after
    // construction.
    PropDlg dialog;
    EXPECT_EQ(table(dialog)->editTriggers(), QAbstractItemView::NoEditTriggers);
    // Editing is barred twice, by the table's triggers and by the flags of each item; the row
    // number is printed if one item fails.
    for (int row = 0; row < PropDlg::kNumRows; ++row)
        EXPECT_FALSE(table(dialog)->item(row, 0)->flags() & Qt::ItemIsEditable) << row;
    EXPECT_TRUE(dialog.isSizeGripEnabled());
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowContextHelpButtonHint);
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(dialog.size(), QSize(490, 556));
    // The titles stand in the vertical header, so that one has to stay visible while the
    // horizontal one is hidden.
    EXPECT_TRUE(table(dialog)->horizontalHeader()->isHidden());
    EXPECT_FALSE(table(dialog)->verticalHeader()->isHidden());
}

TEST_F(Properties, AParameterSetVersionOfThreePartsTakesThreeLines)
{
    ASSERT_EQ(document->mount(0, 1), 0);
    dialogtest::reportDevInfo(*document, 0, {{"paramsetver", "A1.00,B2.00,C3.00"}});
    PropDlg dialog;
    // Read before init(), since init() makes this row higher when the version has several parts.
    const int usual = table(dialog)->rowHeight(PropDlg::kParameterRow);
    ASSERT_EQ(dialog.init(document.get(), 0), 0);
    // Each comma becomes a line break, so three parts give three lines and the row grows to 56
    // pixels.
    EXPECT_EQ(table(dialog)->item(PropDlg::kParameterRow, 0)->text(), QStringLiteral("A1.00\nB2.00\nC3.00"));
    EXPECT_EQ(table(dialog)->rowHeight(PropDlg::kParameterRow), 56);

    ASSERT_EQ(document->mount(1, 1), 0);
    dialogtest::reportDevInfo(*document, 1, {{"paramsetver", "A1.00"}});
    // A fresh dialog is needed because init() works once. With a single part the row keeps the
    // height measured in the first dialog before it was filled.
    PropDlg single;
    ASSERT_EQ(single.init(document.get(), 1), 0);
    EXPECT_EQ(table(single)->item(PropDlg::kParameterRow, 0)->text(), QStringLiteral("A1.00"));
    EXPECT_EQ(table(single)->rowHeight(PropDlg::kParameterRow), usual);
}

TEST_F(Properties, AnEmptySlotShowsItsNumberAndNoValues)
{
    PropDlg dialog;
    // Nothing is mounted in slot 23, which is no error: init() succeeds and the title still gives
    // the number, 23 + 1.
    ASSERT_EQ(dialog.init(document.get(), 23), 0);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Properties #24"));
    for (const QString& value : column(dialog))
        EXPECT_TRUE(value.isEmpty());
}

TEST_F(Properties, WithoutDocumentInitFails)
{
    PropDlg dialog;
    // Slot 0 is a valid number, so only the null document can be the reason for the failure.
    EXPECT_EQ(dialog.init(nullptr, 0), KLIB_E_FAIL_S32);
}

} // namespace
