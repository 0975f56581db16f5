// The panel factory: which panel each model type gets, the companion object's edit window, and
// finding a panel's IHDevUI.
#include "PanelRackRig.h"

#include "panels/IHDevUI.h"
#include "panels/IHDevUIBase.h"
#include "panels/factory/HlvdUIBase.h"
#include "panels/factory/UIFactory.h"
#include "panels/kovar/KovarUIMain.h"
#include "panels/strom/StromUIMain.h"

#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

using namespace paneltest;

namespace {

// Types 5 and 6 are left out because the test handles them in earlier branches. Any other type,
// such as 0 or 10, must get no panel.
bool isTarnModel(unsigned int type)
{
    return (type >= 1 && type <= 4) || (type >= 7 && type <= 9);
}

// Differs from isTarnModel only at 4: that type has a panel and a companion, but createEditUI must
// return null for it.
bool hasEditWindow(unsigned int type)
{
    return type == 1 || type == 2 || type == 3 || type == 7 || type == 8 || type == 9;
}

class PanelFactory : public ::testing::TestWithParam<unsigned int> {
protected:
    static void SetUpTestSuite() { preparePanelTests(); }
};

TEST_P(PanelFactory, EachModelTypeGetsItsFamilysPanel)
{
    const unsigned int type = GetParam();
    QWidget area;
    std::unique_ptr<QWidget> panel(UIFactory::createUIMain(type, &area, Qt::WindowFlags()));
    if (type == 5) {
        EXPECT_NE(qobject_cast<Strom::UIMain*>(panel.get()), nullptr);
    } else if (type == 6) {
        EXPECT_NE(qobject_cast<Kovar::UIMain*>(panel.get()), nullptr);
    } else if (isTarnModel(type)) {
        // Only the presence of a panel is checked here, not its concrete class as for types 5 and
        // 6.
        EXPECT_NE(panel, nullptr);
    } else {
        EXPECT_EQ(panel, nullptr);
        return;
    }
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->parentWidget(), &area);
    std::unique_ptr<IHDevUIBase> companion(UIFactory::createDevUIBase(type, nullptr));
    ASSERT_NE(companion, nullptr);
    EXPECT_NE(companion->getInterface(panel.get()), nullptr);
    panel.reset(); // before its parent
}

TEST_P(PanelFactory, TheCompanionKnowsTheEditWindow)
{
    const unsigned int type = GetParam();
    std::unique_ptr<IHDevUIBase> companion(UIFactory::createDevUIBase(type, nullptr));
    if (type == 0 || type > 9) {
        EXPECT_EQ(companion, nullptr);
        return;
    }
    ASSERT_NE(companion, nullptr);
    EXPECT_EQ(companion->hasEditWnd(), hasEditWindow(type));
    // The edit window gets a null parent, so the unique_ptr is its only owner.
    QVariant subData(2);
    std::unique_ptr<QWidget> edit(companion->createEditUI(0, subData, nullptr, Qt::Dialog));
    if (hasEditWindow(type)) {
        ASSERT_NE(edit, nullptr);
        EXPECT_NE(companion->getInterface(edit.get()), nullptr);
    } else {
        EXPECT_EQ(edit, nullptr);
    }
}

// Range leaves out its end, so the types run from 0 to 10 and include one refused value on each
// side of 1 to 9.
INSTANTIATE_TEST_SUITE_P(ModelTypes, PanelFactory, ::testing::Range(0u, 11u));

TEST(PanelCompanion, InitKeepsSlotAndDeviceAndRefusesNone)
{
    preparePanelTests();
    PanelRackRig rig(5);
    Hlvd::UIBase companion(5, nullptr);
    // A refused init leaves the device null and does not spoil the object: the same companion
    // accepts a real device next.
    EXPECT_EQ(companion.init(4, nullptr), KLIB_E_FAIL_S32);
    EXPECT_EQ(companion.device(), nullptr);
    EXPECT_EQ(companion.init(4, rig.device()), 0);
    EXPECT_EQ(companion.slot(), 4u);
    EXPECT_EQ(companion.device(), rig.device());
}

TEST(PanelCompanion, APlainWidgetOrNoneHasNoPanelInterface)
{
    preparePanelTests();
    Hlvd::UIBase companion(6, nullptr);
    QWidget plain;
    EXPECT_EQ(companion.getInterface(&plain), nullptr);
    EXPECT_EQ(companion.getInterface(nullptr), nullptr);
    Kovar::UIMain panel;
    // The cast matters because IHDevUI is one of several bases and may lie at another address than
    // the widget itself. The panel needs no init to be found.
    EXPECT_EQ(companion.getInterface(&panel), static_cast<IHDevUI*>(&panel));
}

} // namespace
