// HLabelDisplay: a double click starts an edit, Return accepts it, leaving the field aborts it,
// and the read-only look.
#include "WidgetTest.h"
#include "widgets/HLabelDisplay.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <string>
#include <vector>

namespace {

// Checks the edit cycle of an HLabelDisplay and how it looks while read-only. A double click emits
// startEdit, then makes the label writable and selects its text; Return or Enter emits acceptEdit,
// loss of focus emits abortEdit, and both make it read-only again. Tests on this fixture send
// events straight to a label that is not shown. Those that depend on real focus use
// LabelFocusTest, which puts the label into an active window.
class LabelDisplayTest : public WidgetTest {
protected:
    void SetUp() override
    {
        label.setText(QStringLiteral("-6dB"));
        label.setGeometry(0, 0, 52, 16);
    }

    void doubleClick() { QTest::mouseDClick(&label, Qt::LeftButton, Qt::NoModifier, QPoint(10, 8)); }

    HLabelDisplay label;
};

TEST_F(LabelDisplayTest, StartsAsACentredReadOnlyFrameLessLabel)
{
    EXPECT_TRUE(label.isReadOnly());
    EXPECT_TRUE(label.editable());
    EXPECT_FALSE(label.hasFrame());
    EXPECT_EQ(label.alignment(), Qt::AlignHCenter | Qt::AlignVCenter);
    EXPECT_EQ(label.focusPolicy(), Qt::ClickFocus);
}

TEST_F(LabelDisplayTest, ADoubleClickOnANonEditableLabelDoesNothing)
{
    label.setEditable(false);
    QSignalSpy started(&label, &HLabelDisplay::startEdit);
    doubleClick();
    EXPECT_EQ(started.count(), 0);
    EXPECT_TRUE(label.isReadOnly());
}

TEST_F(LabelDisplayTest, ADoubleClickStartsTheEditThenMakesItWritableAndSelectsAll)
{
    std::vector<std::string> steps;
    // The handler runs inside the emission, so the text it sets is in place before the label
    // selects all. The order matters: selecting first would leave the new text unselected.
    QObject::connect(&label, &HLabelDisplay::startEdit, [&] {
        steps.push_back(label.isReadOnly() ? "startEdit while read-only" : "startEdit while writable");
        // The bound control puts the edit text in here.
        label.setText(QStringLiteral("-6"));
    });
    doubleClick();
    steps.push_back(label.isReadOnly() ? "read-only" : "writable");
    EXPECT_EQ(steps, (std::vector<std::string>{"startEdit while read-only", "writable"}));
    EXPECT_EQ(label.selectedText(), QStringLiteral("-6"));
}

TEST_F(LabelDisplayTest, ReturnOnAReadOnlyLabelIsSwallowed)
{
    QSignalSpy accepted(&label, &HLabelDisplay::acceptEdit);
    // Watching QLineEdit's own signal as well shows that the key does not get through to the base
    // class handling.
    QSignalSpy returned(&label, &QLineEdit::returnPressed);
    QTest::keyClick(&label, Qt::Key_Return);
    QTest::keyClick(&label, Qt::Key_Enter);
    EXPECT_EQ(accepted.count(), 0);
    EXPECT_EQ(returned.count(), 0);
    EXPECT_TRUE(label.isReadOnly());
}

TEST_F(LabelDisplayTest, ReturnOrEnterAcceptsTheEdit)
{
    // The second round starts its edit on the same label, which works because the first one left
    // it read-only.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        QSignalSpy accepted(&label, &HLabelDisplay::acceptEdit);
        doubleClick();
        // The typed text replaces the old one because the double click selected it all; otherwise
        // the first round would end with \"-6dB12\".
        QTest::keyClicks(&label, QStringLiteral("12"));
        QTest::keyClick(&label, key);
        EXPECT_EQ(accepted.count(), 1);
        EXPECT_TRUE(label.isReadOnly());
        EXPECT_EQ(label.text(), QStringLiteral("12"));
    }
}

// Focus needs a shown, active window: the label beside another field to click into.
class LabelFocusTest : public LabelDisplayTest {
protected:
    void SetUp() override
    {
        LabelDisplayTest::SetUp();
        auto* layout = new QVBoxLayout(&window);
        label.setParent(&window);
        layout->addWidget(&label);
        layout->addWidget(&other);
        window.show();
        window.activateWindow();
        // Activation and focus arrive asynchronously from the window system. A failed assertion
        // here makes the test body be skipped, while TearDown still runs.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        label.setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(qttest::spinUntil([&] { return label.hasFocus(); }, 2000));
    }
    // The label is a member of the base fixture and outlives the window. Left as its child, it
    // would be deleted by the window's destructor and then destroyed a second time.
    void TearDown() override { label.setParent(nullptr); }

    QWidget window;
    // Declared after the window, so it is destroyed first and takes itself out of the window's
    // children.
    QLineEdit other;
};

TEST_F(LabelFocusTest, LosingTheFocusAbortsTheEdit)
{
    QSignalSpy aborted(&label, &HLabelDisplay::abortEdit);
    doubleClick();
    ASSERT_FALSE(label.isReadOnly());
    other.setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(qttest::spinUntil([&] { return aborted.count() > 0; }, 2000));
    // Exactly one abort: becoming read-only again must not emit a second.
    EXPECT_EQ(aborted.count(), 1);
    EXPECT_TRUE(label.isReadOnly());
}

TEST_F(LabelFocusTest, OpeningTheContextMenuDoesNotAbortTheEdit)
{
    QSignalSpy aborted(&label, &HLabelDisplay::abortEdit);
    doubleClick();
    ASSERT_FALSE(label.isReadOnly());
    bool menuSeen = false;
    // A menu may run its own event loop and block sendEvent until it closes. A timer fires inside
    // that loop too, so the menu gets closed in either case.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        QWidget* popup = QApplication::activePopupWidget();
        // Closed only once the window system has made it the focus window: an activation that
        // arrived after the close would take the focus from the whole window, a real abort.
        if (popup != nullptr && QGuiApplication::focusWindow() == popup->windowHandle()) {
            menuSeen = qobject_cast<QMenu*>(popup) != nullptr;
            popup->close();
        }
    });
    closer.start(20);
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 8), label.mapToGlobal(QPoint(10, 8)));
    QApplication::sendEvent(&label, &event);
    EXPECT_TRUE(qttest::spinUntil([&] { return menuSeen; }, 2000));
    closer.stop();
    // Lets focus events that are still queued arrive, so that a late abort would be counted.
    qttest::drainEvents();
    EXPECT_EQ(aborted.count(), 0);
    EXPECT_FALSE(label.isReadOnly());
}

TEST_F(LabelDisplayTest, AReadOnlyLabelHasNoContextMenu)
{
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 8), label.mapToGlobal(QPoint(10, 8)));
    QApplication::sendEvent(&label, &event);
    // Qt events start out accepted, so false means that the label turned this one down.
    EXPECT_FALSE(event.isAccepted());
}

TEST_F(LabelDisplayTest, ReadOnlyItShowsTheBackgroundImageOrTheWindowColour)
{
    // Without text, only the background is left to compare.
    label.setText(QString());
    QPalette palette = label.palette();
    palette.setColor(QPalette::Window, QColor(0, 0, 255));
    label.setPalette(palette);
    // QImage comparison includes the format, so this one has to match that of the grabbed image.
    QImage expected(label.size(), QImage::Format_ARGB32_Premultiplied);
    expected.fill(QColor(0, 0, 255));
    EXPECT_EQ(qttest::grabbed(label), expected);

    const QPixmap box = artwork(":tarn/images/bg_textbox.png");
    label.setBackgroundImage(box);
    // One frame, index 0: the whole picture.
    EXPECT_EQ(qttest::grabbed(label), qttest::expectedFrame(label, box, 1, 0));
}

TEST_F(LabelDisplayTest, TextIsDrawnInTheTextColour)
{
    QPalette palette = label.palette();
    palette.setColor(QPalette::Text, QColor(255, 255, 255));
    palette.setColor(QPalette::Window, QColor(0, 0, 0));
    label.setPalette(palette);
    label.setGeometry(0, 0, 80, 30);
    label.setFontPixelSize(26);
    label.setText(QStringLiteral("88"));
    const QImage image = qttest::grabbed(label);
    int white = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            white += image.pixelColor(x, y) == QColor(255, 255, 255) ? 1 : 0;
    // Smoothed glyph edges are mixed colours and the shapes depend on the installed font, so a few
    // pure white pixels in a large text are asked for instead of an exact picture.
    EXPECT_GT(white, 5);
}

TEST_F(LabelDisplayTest, FontPixelSizeGoesToTheWidgetsFont)
{
    label.setFontPixelSize(11);
    EXPECT_EQ(label.font().pixelSize(), 11);
    // The other direction: a size set through setFont must be reported by fontPixelSize.
    QFont font = label.font();
    font.setPixelSize(12);
    label.setFont(font);
    EXPECT_EQ(label.fontPixelSize(), 12);
}

} // namespace
