// The mount dialog as the main window runs it for one slot: preselects the slot's model, and
// mounts the chosen one only when the dialog is accepted with another type.
#include "DialogTestKit.h"
#include "ModalScript.h"

#include "dialogs/MountDlg.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>
#include <ostream>

using dialogtest::child;

namespace {

// One run of the dialog on one slot, from the model mounted before to the model mounted after.
// Where current and mounted are equal, the test also expects that no mount was signalled.
struct MountCase {
    const char* name;
    u32 slot;
    int current;         // the slot's model before
    const char* title;   // the dialog's title as shown
    const char* checked; // the button checked when it opens
    const char* click;   // the button the user clicks, or null
    bool ok;             // OK, or Cancel
    int mounted;         // the model afterwards
};

std::ostream& operator<<(std::ostream& out, const MountCase& c)
{
    return out << c.name;
}

// Slots count from 0 and titles from 1, so slot 4 reads "#5". Types 8 and 9 have a title but no
// button of their own, so the dialog opens with BLANK checked while it still holds the real type:
// OK without a click keeps Tarn-A2. Clicking the already checked BLANK must still empty the slot,
// and Qt sends no toggled signal for such a click, only clicked.
const MountCase kCases[] = {
    {"BlankSlotChoosesTarnB", 4, 0, "Mount #5 BLANK", "m_btnNone", "m_btnTarnB", true, 2},
    {"TarnAUnchanged", 2, 1, "Mount #3 Tarn-A", "m_btnTarnA", nullptr, true, 1},
    {"TarnAEmptied", 2, 1, "Mount #3 Tarn-A", "m_btnTarnA", "m_btnNone", true, 0},
    {"CancelNeverMounts", 0, 0, "Mount #1 BLANK", "m_btnNone", "m_btnKovarA", false, 0},
    {"TarnA2KeptWithoutAClick", 7, 8, "Mount #8 Tarn-A2", "m_btnNone", nullptr, true, 8},
    {"TarnB2EmptiedByClickingBlank", 23, 9, "Mount #24 Tarn-B2", "m_btnNone", "m_btnNone", true, 0},
    {"TarnB2ReplacedByStrom", 11, 9, "Mount #12 Tarn-B2", "m_btnNone", "m_btnStromA", true, 5},
};

class MountDialog : public dialogtest::DocumentTest, public testing::WithParamInterface<MountCase> {
protected:
    // What the main window does with the dialog.
    void runAsMainWindow(u32 slot, const std::function<void(MountDlg&)>& user)
    {
        MountDlg dialog(slot);
        // Read before the dialog runs and compared afterwards: OK with the same type must not
        // mount again, and a cancelled choice is dropped whatever the dialog holds.
        const int current = document->getMountModelType(slot);
        dialog.setModelType(current);
        qttest::ModalScript script;
        script.then(QStringLiteral("MountDlg"), [&](QWidget*) { user(dialog); });
        const int result = dialog.exec();
        ASSERT_TRUE(script.finished());
        if (result == QDialog::Accepted && dialog.getModelType() != current) {
            ASSERT_GE(document->mount(slot, dialog.getModelType()), 0);
        }
    }
};

TEST_P(MountDialog, ChoosesTheModelOfTheSlot)
{
    const MountCase& c = GetParam();
    // Type 0 is the blank slot, which needs no mounting.
    if (c.current != 0) {
        ASSERT_EQ(document->mount(c.slot, c.current), 0);
    }
    // Created after the preparing mount, so that one is not among the recorded signals.
    apptest::DocumentSignals spy(*document);
    QString title;
    QString checked;
    runAsMainWindow(c.slot, [&](MountDlg& dialog) {
        title = dialog.windowTitle();
        // The names of the checked buttons are strung together, so two checked at once would give
        // a text that matches no row, and none checked an empty one.
        for (QRadioButton* button : dialog.findChildren<QRadioButton*>()) {
            if (button->isChecked())
                checked += button->objectName();
        }
        if (c.click != nullptr)
            dialogtest::clickRadio(child<QRadioButton>(&dialog, c.click));
        auto* buttons = child<QDialogButtonBox>(&dialog, "buttonBox");
        buttons->button(c.ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
    });
    EXPECT_EQ(title, QString::fromLatin1(c.title));
    EXPECT_EQ(checked, QString::fromLatin1(c.checked));
    EXPECT_EQ(document->getMountModelType(c.slot), c.mounted);
    if (c.mounted == c.current) {
        EXPECT_TRUE(spy.mounts().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MountDialog, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<MountCase>& tested) { return tested.param.name; });

// TEST_F on a parameterised fixture runs once and has no parameter, so GetParam must not be used
// here.
TEST_F(MountDialog, OffersBlankAndTheSevenModelsWithoutTitleButtons)
{
    MountDlg dialog(0);
    const Qt::WindowFlags flags = dialog.windowFlags();
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowContextHelpButtonHint);
    EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
    EXPECT_EQ(dialog.size(), QSize(400, 284));
    QStringList captions;
    for (QRadioButton* button : child<QWidget>(&dialog, "m_modelGroup")->findChildren<QRadioButton*>())
        captions.append(button->text());
    // The order of the buttons follows the type numbers seen in the other tests: Tarn-C is at
    // position 3, Strom-A at 5, Kovar-A at 6.
    EXPECT_EQ(captions,
              QStringList({"BLANK", "Tarn-A", "Tarn-B", "Tarn-C", "Tarn-E", "Strom-A", "Kovar-A", "Ilmar-A"}));
    EXPECT_EQ(dialog.getModelType(), 0);
}

// Type 3 is set first so that a reset to 0 would be noticed. 10 is the first number past Tarn-B2,
// which is 9, and -1 lies below BLANK; title and type must both stay with Tarn-C.
TEST_F(MountDialog, AModelTypeOutsideTheTableChangesNothing)
{
    MountDlg dialog(2);
    dialog.setModelType(3);
    dialog.setModelType(10);
    dialog.setModelType(-1);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Mount #3 Tarn-C"));
    EXPECT_EQ(dialog.getModelType(), 3);
}

} // namespace
