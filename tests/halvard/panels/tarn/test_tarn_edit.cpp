// The Tarn edit window over a real rack memory of each model, opened by the front panel through
// the test window or made on its own.
#include "QtWidgetEvents.h"
#include "TarnPanelTest.h"
#include "TestPaths.h"

#include "panels/tarn/TarnEditChStrip.h"
#include "panels/tarn/TarnNameFrame.h"
#include "panels/tarn/TarnUIEdit.h"
#include "panels/tarn/TarnUIMain.h"
#include "widgets/HButton.h"
#include "widgets/HDial.h"
#include "widgets/HLabelDisplay.h"
#include "widgets/artwork/TarnEditCaptions.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QContextMenuEvent>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <ostream>
#include <string>

using namespace tarntest;

namespace {

// The channel counts from 0, unlike the labels on the strips: compGainOf(2) gives
// /Backup/InCh:2/CompGain:0, which belongs to the strip labelled 3.
QString compGainOf(unsigned int channel)
{
    return QStringLiteral("/Backup/InCh:%1/CompGain:0").arg(channel);
}

QString gainCompOf(unsigned int channel)
{
    return QStringLiteral("/Backup/InCh:%1/GainCompOn:0").arg(channel);
}

QString hpfFreqOf(unsigned int channel)
{
    return QStringLiteral("/Backup/InCh:%1/HPFFreq:0").arg(channel);
}

// Adds the edit window to the panel fixture. A test calls open() first; edit() and the two strip
// helpers work on the pointer it leaves behind.
class TarnEditTest : public TarnPanelTest {
protected:
    // The window bound as the main window binds it, turned to the page.
    void open(int type, int page = 0, unsigned int slot = 0)
    {
        // The order matters: the panel and its test window have to exist before the request, and
        // the request has to have made the edit window before editInit() can bind it.
        mount(type, slot);
        ASSERT_EQ(window->onRequestEditOpen(slot, 0, QVariant(page)), 0);
        m_edit = window->editWindow();
        ASSERT_NE(m_edit, nullptr);
        ASSERT_EQ(window->editInit(), 0);
    }
    Tarn::UIEdit& edit() { return *m_edit; }
    Tarn::EditChStrip& tarnStrip(int i)
    {
        // For the Tarn models only. Ilmar-A fills the window with strips of another class, for
        // which this cast gives null; ilmarStrip() is the counterpart.
        auto* strip = qobject_cast<Tarn::EditChStrip*>(edit().strip(i));
        EXPECT_NE(strip, nullptr);
        return *strip;
    }
    Ilmar::EditChStrip& ilmarStrip(int i)
    {
        auto* strip = qobject_cast<Ilmar::EditChStrip*>(edit().strip(i));
        EXPECT_NE(strip, nullptr);
        return *strip;
    }

    // Set by open() and not deleted here. It does not notice the window's end, so a test that
    // closes the window has to watch it through a QPointer.
    Tarn::UIEdit* m_edit = nullptr;
};

// What the edit window of a model should look like: pages is the number of tabs, each for eight
// channels, and ilmar tells which of the two strip classes fills it.
struct EditLayout {
    int type;
    int pages;
    bool ilmar;
};

void PrintTo(const EditLayout& row, std::ostream* out)
{
    *out << "type " << row.type;
}

class TarnEditLayoutTest : public TarnEditTest, public ::testing::WithParamInterface<EditLayout> {};

// Checks the fixed geometry of the window. Equal minimum and maximum sizes mean that the user
// cannot resize it.
TEST_P(TarnEditLayoutTest, PlacesEightStripsTheTabsAndPeakHold)
{
    open(GetParam().type);
    EXPECT_EQ(edit().size(), QSize(604, 394));
    EXPECT_EQ(edit().minimumSize(), QSize(604, 394));
    EXPECT_EQ(edit().maximumSize(), QSize(604, 394));
    EXPECT_FALSE(edit().windowFlags().testFlag(Qt::WindowContextHelpButtonHint));
    EXPECT_EQ(edit().pageCount(), GetParam().pages);
    ASSERT_EQ(edit().strips().size(), 8);
    for (int i = 0; i < 8; ++i) {
        QWidget* strip = edit().strip(i);
        // Strips are 64 wide and stand 72 apart: strip 7 starts at 17 + 504 = 521 and ends at 585,
        // inside the 604 of the window.
        EXPECT_EQ(strip->geometry(), QRect(17 + 72 * i, 71, 64, 305)) << i;
        // Together the two casts show that each strip is of the expected class and not of the
        // other one.
        EXPECT_EQ(qobject_cast<Ilmar::EditChStrip*>(strip) != nullptr, GetParam().ilmar);
        EXPECT_EQ(qobject_cast<Tarn::EditChStrip*>(strip) != nullptr, !GetParam().ilmar);
    }
    const QList<QAbstractButton*> tabs = edit().tabGroup()->buttons();
    ASSERT_EQ(tabs.size(), GetParam().pages);
    for (int page = 0; page < GetParam().pages; ++page) {
        // The id of a tab in the button group is its page number, which is how the other tests
        // reach a tab too.
        QAbstractButton* tab = edit().tabGroup()->button(page);
        ASSERT_NE(tab, nullptr);
        // Channels are named from 1 here: page 0 reads 1-8 and page 3 reads 25-32.
        EXPECT_EQ(tab->text(), QStringLiteral("%1-%2").arg(8 * page + 1).arg(8 * page + 8));
        EXPECT_EQ(tab->geometry(), QRect(17 + 144 * page, 34, 138, 30));
        // open() was called without a page, so the first tab has to be the checked one.
        EXPECT_EQ(tab->isChecked(), page == 0);
    }
    EXPECT_TRUE(edit().tabGroup()->exclusive());
    EXPECT_EQ(edit().peakHoldButton()->geometry(), QRect(503, 9, 96, 20));
}

INSTANTIATE_TEST_SUITE_P(Models, TarnEditLayoutTest,
                         ::testing::Values(EditLayout{TarnA, 4, false}, EditLayout{TarnB, 2, false},
                                           EditLayout{TarnC, 1, false}, EditLayout{IlmarA, 2, true},
                                           EditLayout{TarnA2, 4, false}, EditLayout{TarnB2, 2, false}));

// The captions of the window's background, as the window shows them over the strips: each
// stands just above the control it names, clear of every control of its strip (what the window
// shows there is the background's caption), and the background has no other text in the bays.
struct CaptionModel {
    // Serves as the suffix of the test's name and as part of the screenshot's file name, so it has
    // to be plain letters and digits.
    const char* name;
    int type;
};

std::ostream& operator<<(std::ostream& out, const CaptionModel& model)
{
    return out << model.name;
}

// Lets one test run over both strip classes: partsOf() hides which class a strip has, and
// inWindow() brings each control into the coordinates of the captions.
class TarnEditCaptionTest : public TarnEditTest, public ::testing::WithParamInterface<CaptionModel> {
protected:
    // The control of the strip a caption names.
    static QWidget* namedBy(const Tarn::EditStripCore& parts, const QString& caption)
    {
        if (caption == QLatin1String("HPF FREQ"))
            return parts.hpfFreqDial;
        if (caption == QLatin1String("HPF"))
            return parts.channel.hpf;
        // A caption that is added to the table without a control here comes back as null and stops
        // the test at its ASSERT_NE.
        return nullptr;
    }
    const Tarn::EditStripCore& partsOf(int i)
    {
        // Both strip classes hand out the same EditStripCore, so only the cast differs between the
        // models.
        if (GetParam().type == IlmarA)
            return ilmarStrip(i).parts();
        return tarnStrip(i).parts();
    }
    // Controls may be nested inside a strip, so their own geometry() is relative to some parent;
    // mapTo() walks up to the window, which has to be an ancestor of the widget.
    QRect inWindow(QWidget* widget) { return QRect(widget->mapTo(&edit(), QPoint(0, 0)), widget->size()); }
};

// Pixels light enough to be a caption's text on the dark bay.
int lightPixels(const QImage& image, const QRect& rect)
{
    int count = 0;
    // QRect's bottom() and right() are the last row and column inside the rectangle, hence the
    // comparison with <=.
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            count += qGray(image.pixel(x, y)) > 128 ? 1 : 0;
    return count;
}

// Compares three things for every strip: where the captions should be, where the visible controls
// are, and the pixels of the background alone against those of the window as shown.
TEST_P(TarnEditCaptionTest, EachCaptionStandsClearAboveWhatItNames)
{
    open(GetParam().type);
    // The strips of Ilmar-A have no compensated gain, so there is nothing to switch on for them.
    if (GetParam().type != IlmarA) {
        // Every compensated gain shown: no caption may stand under one.
        for (unsigned int channel = 0; channel < 8; ++channel)
            rackWrites(gainCompOf(channel), 1);
        // The rack's writes reach the strips through the event loop. Strip 7 was written last, so
        // the test waits for that one before it grabs the window.
        ASSERT_TRUE(devtest::spinUntil([&] { return tarnStrip(7).compGainText()->isVisibleTo(&edit()); }));
    }
    edit().show();
    // Both pictures are brought to one format because comparing two QImages also compares their
    // formats, and a difference there would look like a covered caption.
    const QImage shown = qttest::grabbed(edit()).convertToFormat(QImage::Format_RGB32);
    const QImage background =
        QImage(QStringLiteral(":tarn/images/bg_edit_device.png")).convertToFormat(QImage::Format_RGB32);
    // With equal sizes one rectangle names the same place in both pictures.
    ASSERT_EQ(shown.size(), background.size());
    const std::string kept = testsupport::screenshotFolder();
    // The picture is kept only when a screenshot folder is given; the checks below do not depend
    // on it.
    if (!kept.empty()) {
        EXPECT_TRUE(shown.save(QString::fromStdString(kept + "/halvard-edit-" + GetParam().name + ".png")));
    }

    for (int i = 0; i < 8; ++i) {
        QWidget* strip = edit().strip(i);
        std::vector<QRect> captions;
        for (const artwork::EditCaption& caption : artwork::kTarnEditCaptions) {
            const QString text = QString::fromLatin1(caption.text);
            // The table holds the captions of the first strip only. The others are found by
            // shifting: strip 3 has its captions three pitches further right.
            const QRect at = caption.rect.translated(artwork::kTarnEditStripPitch * i, 0);
            captions.push_back(at);
            QWidget* named = namedBy(partsOf(i), text);
            ASSERT_NE(named, nullptr) << caption.text;
            const QRect control = inWindow(named);
            EXPECT_FALSE(at.intersects(control)) << caption.text << " strip " << i;
            // y() + height() is the first row below the caption, one more than bottom(). A caption
            // at y 10 with height 8 fills rows 10 to 17, so its control may start at 18 but not at
            // 17.
            EXPECT_LE(at.y() + at.height(), control.y()) << caption.text << " strip " << i;
            // The middle of the caption has to lie between the control's left and right edges,
            // otherwise it would stand above a neighbour or a gap.
            EXPECT_TRUE(control.left() <= at.center().x() && at.center().x() <= control.right())
                << caption.text << " strip " << i;
            // findChildren() goes through all levels, so controls inside a nested panel are
            // checked as well. Hidden ones cover nothing and are passed over.
            for (QWidget* widget : strip->findChildren<QWidget*>()) {
                if (widget->isVisibleTo(&edit())) {
                    EXPECT_FALSE(at.intersects(inWindow(widget)))
                        << caption.text << " strip " << i << " under " << widget->metaObject()->className();
                }
            }
            // Proves that the background really has text here. Without it the next comparison
            // would also pass for an empty dark patch.
            EXPECT_GT(lightPixels(background, at), 20) << caption.text << " strip " << i;
            // Equal pixels mean that neither the strip nor a control has painted over the caption.
            EXPECT_EQ(shown.copy(at), background.copy(at)) << caption.text << " strip " << i;
        }
        // The bay (inside its rim) has text only where a caption stands.
        const QRect bay = QRect(strip->geometry().left() - 2, 69, 68, 309).adjusted(2, 2, -2, -2);
        for (int y = bay.top(); y <= bay.bottom(); ++y) {
            for (int x = bay.left(); x <= bay.right(); ++x) {
                // The same limit as in lightPixels(), so both checks agree on what counts as text.
                if (qGray(background.pixel(x, y)) <= 128)
                    continue;
                bool inCaption = false;
                for (const QRect& at : captions)
                    inCaption = inCaption || at.contains(x, y);
                // An ASSERT, so that a stray text is reported by its first pixel and not once for
                // each pixel it has.
                ASSERT_TRUE(inCaption) << "text outside the captions at " << x << "," << y;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Models, TarnEditCaptionTest,
                         ::testing::Values(CaptionModel{"TarnA", TarnA}, CaptionModel{"IlmarA", IlmarA}),
                         [](const ::testing::TestParamInfo<CaptionModel>& model) {
                             return std::string(model.param.name);
                         });

// Strip i of page p shows channel 8p + i: page 3 starts at channel 24, labelled 25, and ends at
// channel 31, labelled 32.
TEST_F(TarnEditTest, ThePageNamesTheStripsChannels)
{
    open(TarnA, 3);
    // editPage() and page() are two different numbers: the first stays 0 here while the second,
    // which the strips follow, is 3.
    EXPECT_EQ(window->editPage(), 0);
    EXPECT_EQ(edit().page(), 3);
    EXPECT_TRUE(edit().tabGroup()->button(3)->isChecked());
    EXPECT_EQ(tarnStrip(0).channel(), 24u);
    EXPECT_EQ(tarnStrip(0).label()->text(), QStringLiteral("25"));
    EXPECT_EQ(tarnStrip(7).channel(), 31u);
    EXPECT_EQ(tarnStrip(7).label()->text(), QStringLiteral("32"));

    rackWrites(gainOf(24), 40);
    rackWrites(hpfFreqOf(31), 50);
    EXPECT_TRUE(devtest::spinUntil([&] { return tarnStrip(0).parts().channel.gainDial->value() == 40; }));
    EXPECT_TRUE(devtest::spinUntil([&] { return tarnStrip(7).parts().hpfFreqDial->value() == 50; }));
    // The way back is checked too: a key on the last strip's dial has to write to channel 31. The
    // rackWrites() calls above do not count as written addresses, so one entry is expected.
    QTest::keyClick(tarnStrip(7).parts().channel.gainDial, Qt::Key_Up);
    EXPECT_EQ(writtenAddresses(), std::vector<QString>{gainOf(31)});
}

// Tarn-C has eight channels and so page 0 alone. A page outside the range is refused in both
// directions, and the window keeps the page and channels it had.
TEST_F(TarnEditTest, TarnCHasOneTabAndRefusesPageOne)
{
    open(TarnC);
    EXPECT_EQ(edit().tabGroup()->buttons().size(), 1);
    EXPECT_EQ(edit().tabGroup()->button(0)->text(), QStringLiteral("1-8"));
    EXPECT_EQ(edit().setSubData(QVariant(1)), KLIB_E_FAIL_S32);
    EXPECT_EQ(edit().setSubData(QVariant(-1)), KLIB_E_FAIL_S32);
    EXPECT_EQ(edit().page(), 0);
    EXPECT_EQ(tarnStrip(7).channel(), 7u);
}

TEST_F(TarnEditTest, TheCurrentPageAgainBindsNothingAnew)
{
    open(TarnB, 1);
    HLabelDisplay* gainText = tarnStrip(0).parts().channel.gainText;
    // A binding anew would show the memory's value in place of this text.
    gainText->setText(QStringLiteral("mark"));
    // Both ways to the current page are tried, the call and a click on the tab already checked.
    // The call reports success although nothing changes.
    EXPECT_EQ(edit().setSubData(QVariant(1)), 0);
    QTest::mouseClick(edit().tabGroup()->button(1), Qt::LeftButton);
    EXPECT_EQ(gainText->text(), QStringLiteral("mark"));
    EXPECT_EQ(edit().page(), 1);

    QTest::mouseClick(edit().tabGroup()->button(0), Qt::LeftButton);
    EXPECT_EQ(edit().page(), 0);
    EXPECT_EQ(tarnStrip(0).channel(), 0u);
    // A real change of page binds the strip again, so the memory's -6 replaces the mark. This
    // shows that the mark is able to detect a new binding.
    EXPECT_EQ(gainText->text(), QStringLiteral("-6dB"));
    EXPECT_TRUE(edit().tabGroup()->button(0)->isChecked());
    EXPECT_FALSE(edit().tabGroup()->button(1)->isChecked());
}

// The compensated gain is visible only while the switch is on, whoever turned it.
TEST_F(TarnEditTest, GainCompensationShowsTheCompensatedGainAtOnce)
{
    open(TarnA);
    Tarn::EditChStrip& strip = tarnStrip(2);
    // isVisibleTo() asks whether the text would show if the strip did, so it gives an answer
    // although this test does not show the window.
    EXPECT_FALSE(strip.compGainText()->isVisibleTo(&strip));
    EXPECT_EQ(strip.compGainText()->geometry(), QRect(5, 148, 52, 16));
    EXPECT_EQ(strip.gainCompButton()->geometry(), QRect(3, 166, 56, 20));

    QTest::mouseClick(strip.gainCompButton(), Qt::LeftButton);
    // There is no wait here on purpose: the user's own click has to show the text at once, without
    // the round trip through the rack memory. The changes from the rack further down do wait.
    EXPECT_TRUE(strip.compGainText()->isVisibleTo(&strip));
    EXPECT_EQ(userWritesOf(gainCompOf(2)), std::vector<int>{1});
    rackWrites(compGainOf(2), 12);
    EXPECT_TRUE(devtest::spinUntil([&] { return strip.compGainText()->text() == QStringLiteral("+12dB"); }));
    EXPECT_FALSE(strip.compGainText()->editable());

    QTest::mouseClick(strip.gainCompButton(), Qt::LeftButton);
    EXPECT_FALSE(strip.compGainText()->isVisibleTo(&strip));

    // The rack's own switch shows the same way.
    rackWrites(gainCompOf(2), 1);
    EXPECT_TRUE(devtest::spinUntil([&] { return strip.compGainText()->isVisibleTo(&strip); }));
}

// Page 1 starts at channel 8, labelled 9.
TEST_F(TarnEditTest, IlmarStripsHaveNoCompensationAndPlainLabels)
{
    open(IlmarA, 1);
    Ilmar::EditChStrip& strip = ilmarStrip(0);
    EXPECT_EQ(strip.label()->text(), QStringLiteral("9"));
    // The label is not an HButton here, unlike a button that identifies its channel; a third
    // button would mean that something of the Tarn strip came along.
    EXPECT_EQ(strip.findChildren<HButton*>().size(), 2); // +48 V and HPF
    // A click on a plain label has to write nothing, which the empty list of writes at the end
    // confirms. The dial following the rack in between shows that the strip is bound all the same.
    QTest::mouseClick(strip.label(), Qt::LeftButton);
    rackWrites(hpfFreqOf(8), 40);
    EXPECT_TRUE(devtest::spinUntil([&] { return strip.parts().hpfFreqDial->value() == 40; }));
    EXPECT_TRUE(recorder->writes.empty());
}

// Strip 3 on page 1 is channel 8 + 3 = 11. The press writes 1 and the release writes 0, so the
// channel does not stay identified.
TEST_F(TarnEditTest, HoldingATarnLabelIdentifiesItsChannel)
{
    open(TarnB, 1);
    QTest::mousePress(tarnStrip(3).label(), Qt::LeftButton);
    QTest::mouseRelease(tarnStrip(3).label(), Qt::LeftButton);
    EXPECT_EQ(userWritesOf(identifyOf(11)), (std::vector<int>{1, 0}));
}

TEST_F(TarnEditTest, AllZeroFromTheGainMenuSetsEveryPage)
{
    open(TarnA);
    // All gains start at a value that neither menu entry produces, so an untouched channel would
    // be noticed.
    for (unsigned int ch = 0; ch < 32; ++ch)
        rackWrites(gainOf(ch), 20);
    qttest::MenuAnswerer menus;
    // The answer is queued before the event is sent, because sendEvent() returns only after the
    // dial has handled the event, menu included.
    menus.queue(QStringLiteral("All 0dB"));
    QWidget* dial = tarnStrip(4).parts().channel.gainDial;
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10), dial->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(dial, &event);
    ASSERT_EQ(menus.menus().size(), 1u);
    ASSERT_EQ(menus.menus()[0].size(), 2u);
    EXPECT_EQ(menus.menus()[0][0].text, QStringLiteral("All Default"));
    EXPECT_EQ(menus.menus()[0][1].text, QStringLiteral("All 0dB"));
    // The window shows channels 0 to 7, yet all 32 have to be set.
    for (unsigned int ch = 0; ch < 32; ++ch)
        EXPECT_EQ(stored(gainOf(ch)), 0) << ch;
    // One write for each channel. The count is taken before the next action adds its own writes.
    EXPECT_EQ(writtenAddresses().size(), 32u);
    edit().allDefaultAction()->trigger();
    EXPECT_EQ(stored(gainOf(31)), -6);
}

// Strip 5 on page 2 is channel 16 + 5 = 21.
TEST_F(TarnEditTest, ControlClicksWriteTheDialsDefaults)
{
    open(TarnA, 2);
    Tarn::EditChStrip& strip = tarnStrip(5);
    // Both values are moved away from the defaults first, so that the clicks have something to
    // change.
    rackWrites(hpfFreqOf(21), 50);
    rackWrites(gainOf(21), 30);
    QTest::mouseClick(strip.parts().hpfFreqDial, Qt::LeftButton, Qt::ControlModifier);
    QTest::mouseClick(strip.parts().channel.gainDial, Qt::LeftButton, Qt::ControlModifier);
    QTest::mouseClick(strip.parts().channel.gainDial, Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(userWritesOf(hpfFreqOf(21)), std::vector<int>{28});
    // Control alone gives the gain's default of -6, and Control with Shift gives 0; the order in
    // the list is the order of the clicks.
    EXPECT_EQ(userWritesOf(gainOf(21)), (std::vector<int>{-6, 0}));
    EXPECT_TRUE(devtest::spinUntil([&] { return strip.parts().hpfFreqDial->value() == 28; }));
}

// Slots count from 0 in the code and from 1 in the title, so slot 4 reads #5. Until setDevName()
// is called the name after the colon is empty.
TEST_F(TarnEditTest, TheTitleNamesTheSlotFromOne)
{
    open(TarnA, 0, 4);
    EXPECT_EQ(edit().windowTitle(), QStringLiteral(" #5: "));
    EXPECT_EQ(edit().setDevName(QStringLiteral("Stage")), 0);
    EXPECT_EQ(edit().windowTitle(), QStringLiteral(" #5: Stage"));
}

// A refused init() leaves the title untouched, and the same window can be initialised afterwards.
// The callback may be null, whereas the front panel's init() refuses that.
TEST_F(TarnEditTest, InitRefusesOnlyAMissingRack)
{
    mount(TarnB);
    Tarn::UIEdit alone(TarnB);
    EXPECT_EQ(alone.init(2, nullptr, window.get()), KLIB_E_FAIL_S32);
    EXPECT_EQ(alone.windowTitle(), QString());
    EXPECT_EQ(alone.init(2, recorder.get(), nullptr), 0);
    EXPECT_EQ(alone.windowTitle(), QStringLiteral(" #3: "));
}

// The height of the click picks the page: rows start at 14 and are 132 apart, so y 300 lies in row
// (300 - 14) / 132 = 2 and y 20 in row 0.
TEST_F(TarnEditTest, DoubleClicksOnThePanelOpenOneWindowAndTurnItsPage)
{
    mount(TarnA, 2);
    QTest::mouseDClick(&window->panel(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 300));
    Tarn::UIEdit* first = window->editWindow();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->page(), 2);
    EXPECT_TRUE(first->isVisible());
    QTest::mouseDClick(&window->panel(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    // The second request turns the page of the window that is already open; two requests, one
    // window.
    EXPECT_EQ(window->editWindow(), first);
    EXPECT_EQ(first->page(), 0);
    EXPECT_EQ(window->editRequests().size(), 2u);
}

// Escape closes the edit window (which then deletes itself, as the main window opens it), whether
// the window or one of its dials has the focus; the dial's own keys do not.
class TarnEditEscapeTest : public TarnEditTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(TarnEditEscapeTest, EscapeClosesTheWindow)
{
    open(TarnA, 1);
    // The window is deleted when it closes, and the QPointer then turns null by itself, which a
    // plain pointer would not.
    const QPointer<Tarn::UIEdit> shown = m_edit;
    edit().show();
    edit().activateWindow();
    // A widget gets the keyboard focus only inside the active window, so the dial's setFocus() has
    // to wait for this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&edit()));
    QWidget* target = &edit();
    if (std::string(GetParam()) == "GainDial") {
        target = tarnStrip(0).parts().channel.gainDial;
        target->setFocus();
        ASSERT_TRUE(devtest::spinUntil([&] { return target->hasFocus(); }));
    }
    // Up and Return come first: neither may close the window, whichever widget receives them.
    QTest::keyClick(target, Qt::Key_Up);
    QTest::keyClick(target, Qt::Key_Return);
    EXPECT_TRUE(edit().isVisible());

    QTest::keyClick(target, Qt::Key_Escape);
    // The deletion runs through the event loop, so it is waited for. Afterwards the test window
    // must not hand out the old pointer either.
    EXPECT_TRUE(devtest::spinUntil([&] { return shown.isNull(); })) << "the window is still open";
    EXPECT_EQ(window->editWindow(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Focus, TarnEditEscapeTest, ::testing::Values("Window", "GainDial"),
                         [](const ::testing::TestParamInfo<const char*>& testInfo) {
                             return std::string(testInfo.param);
                         });

// The frame stands alone here and needs no rack. Two grabs, before and after the new background,
// have to differ.
TEST_F(TarnEditTest, TheNameFrameRepaintsOnlyOnAChange)
{
    Tarn::NameFrame frame;
    EXPECT_EQ(frame.size(), QSize(604, 56));
    EXPECT_EQ(frame.setDevName(4, QStringLiteral("Stage")), 0);
    EXPECT_EQ(frame.slot(), 4u);
    EXPECT_EQ(frame.devName(), QStringLiteral("Stage"));
    const QImage withImage = qttest::grabbed(frame);
    EXPECT_EQ(frame.setBackgroud(QColor(10, 20, 30)), 0);
    // An empty pixmap must not displace the colour set just before, as the pixel at 2,2 shows.
    EXPECT_EQ(frame.setBackgroud(QPixmap()), 0);
    const QImage withColour = qttest::grabbed(frame);
    EXPECT_EQ(withColour.pixelColor(2, 2), QColor(10, 20, 30));
    EXPECT_NE(withImage, withColour);
}

} // namespace
