/*
 * Edits the rack's user patch as a grid of 128 by 128 cells, outputs down the rows and inputs
 * along the columns. Each row is one rack parameter holding its source column, or 255 for none. A
 * click or key writes the row of the toggled cell; presets and clearing write all rows. The marks
 * are then redrawn from the rack: observers set a flag, and a timer reads the whole patch when it
 * finds the flag set. Lock changes of the card slots redraw the greyed areas separately. init must
 * run before the window is of use.
 */
#include "panels/strom/StromUserPatch.h"

#include "device/family/PatchRoutingPattern.h"
#include "device/rackinterface/IHDev.h"
#include "msgbox/MessageBoxes.h"
#include "widgets/HButton.h"
#include "widgets/HSelectionDisplay.h"
#include "widgets/grid/GridPainter.h"
#include "widgets/grid/HGridView.h"

#include <QAction>
#include <QCursor>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPalette>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <new>
#include <vector>

namespace Strom {

namespace {

const char msgClearPatch[] = "Clear All Patches?";
const char msgPresetPatch[] = "Recall Pattern #%d?";
const char msgInvalidOrvikPatch[] = "Not Supported.";
const QSize kStromUserPatchDefSize(800, 600);
const QSize kStromUserPatchMinSize(750, 500);
// The whole grid is 1940 pixels each way. With the margins of 122 and 120 that makes 2062 by 2060,
// and the remaining 18 pixels each way leave room for the scroll bars, which are always on.
const QSize kStromUserPatchMaxSize(2080, 2078);
const QSize kGridCellSize(14, 14);

// The patterns the PRESET menu recalls, ended by a null entry.
const s32* const routingPatternTable[] = {
    PatchRoutingPattern::pattern_1, PatchRoutingPattern::pattern_2,
    PatchRoutingPattern::pattern_3, PatchRoutingPattern::pattern_4,
    PatchRoutingPattern::pattern_5, PatchRoutingPattern::pattern_6,
    PatchRoutingPattern::pattern_7, nullptr,
};
// Leaves out the null entry. That matters because writeRows takes null as the order to clear the
// patch, so index 7 must not get through.
constexpr unsigned int kPatternCount = 7;

constexpr u32 kUserContext = 1;
constexpr int kChannels = 128;
// Channels 0 to 63 belong to the four card slots, 16 each; 64 to 127 are the network's.
constexpr int kFirstNetworkChannel = 64;
constexpr int kChannelsPerSlot = 16;
constexpr int kCardSlots = 4;
// Lies outside the channels 0 to 127, so it cannot be mistaken for a source.
constexpr s32 kNoSource = 255;
constexpr int kUpdateIntervalMs = 100;
// The grid's gaps: 1 pixel between cells, 4 after each group of 16.
constexpr int kCellSpacing = 1;
constexpr int kGroupSpacing = 4;
// The grid's margins inside the window: it ends 21 pixels from the right, 15 from the bottom.
constexpr int kGridWidthMargin = 122;
constexpr int kGridHeightMargin = 120;

const QColor kWindowColor(59, 59, 59);
const QColor kSpacingColor(59, 59, 59);
const QColor kCrosshairColor(200, 237, 247);
const QColor kCellColor(255, 255, 255);
const QColor kDisabledCellColor(200, 200, 200);
const QColor kNoneCellColor(117, 117, 117);

// The parameter that holds the source of one output: row 5 gives "/Backup/Patch:5/UserPatchSrc:0".
QString patchAddress(int row)
{
    return QStringLiteral("/Backup/Patch:%1/UserPatchSrc:0").arg(row);
}

QString slotLockAddress(int slot)
{
    return QStringLiteral("/Current/Slot:%1/SLOTLockStatus:0").arg(slot);
}

// Where cell n of a numbers strip starts along the strip: the grid's pitch.
int stripOffset(int n)
{
    // A cell of 14 and a gap of 1 make 15; the gap after a group is 4 instead of 1, hence 3 more
    // for each full group. Cell 16 starts at 240 + 3 = 243, cell 127 at 1905 + 21 = 1926, so the
    // strip ends at 1940. The numbers stay beside their cells only while this agrees with the
    // spacings set in setupGrid.
    return 15 * n + 3 * (n / kChannelsPerSlot);
}

bool isNetworkToNetwork(const Utility::MatrixPos& pos)
{
    return pos.row >= kFirstNetworkChannel && pos.col >= kFirstNetworkChannel;
}

// The bars are hidden, not absent: init moves the strip by setting their values.
QScrollArea* makeStripArea(QWidget* parent, const QRect& geometry)
{
    auto* area = new (std::nothrow) QScrollArea(parent);
    if (!area)
        return nullptr;
    area->setGeometry(geometry);
    area->setFrameShape(QFrame::NoFrame);
    area->setFocusPolicy(Qt::NoFocus);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return area;
}

// Makes one of the two keys above the grid, or answers null when there is no memory; init then
// leaves that key out.
HButton* makeKey(QWidget* parent, const char* image, const QPoint& at)
{
    auto* key = new (std::nothrow) HButton(parent);
    if (!key)
        return nullptr;
    key->setGeometry(QRect(at, QSize(96, 20)));
    key->setnSubImages(2);
    key->setCombinedImage(QPixmap(QString::fromLatin1(image)));
    key->setFocusPolicy(Qt::NoFocus);
    return key;
}

QLabel* makeCaption(QWidget* parent, const char* image, const QRect& geometry)
{
    auto* caption = new (std::nothrow) QLabel(parent);
    if (!caption)
        return nullptr;
    caption->setGeometry(geometry);
    caption->setPixmap(QPixmap(QString::fromLatin1(image)));
    return caption;
}

// The column header or the row side: a scroll area without frame, focus or scroll bars, whose
// content holds the names strip and, beside it, the numbers strip with one cell per channel.
struct StripSpec {
    // In the window's coordinates: the part of the strip that can be seen. The two rectangles
    // below are in the content's coordinates and span the full 1940 pixels.
    QRect area;
    const char* names;
    QRect namesRect;
    QRect numbersRect;
    const char* numbers;
    const char* selectedNumbers;
    bool alongColumns; // the header; else the side
};

// Builds header or side and hands the widgets back through the reference parameters. On a failure
// those made so far stay set and belong to the window, which is why the callers' pointers are
// checked one by one before use.
kerr_t buildStrip(QWidget* window, const StripSpec& spec, int cells, QScrollArea*& area, QWidget*& content,
                  QLabel*& names, HSelectionDisplay*& numbers)
{
    area = makeStripArea(window, spec.area);
    if (!area)
        return KLIB_E_FAIL_S32;
    content = new (std::nothrow) QWidget(area);
    if (!content)
        return KLIB_E_FAIL_S32;
    content->move(0, 0);
    names = makeCaption(content, spec.names, spec.namesRect);
    numbers = new (std::nothrow) HSelectionDisplay(content);
    if (!names || !numbers)
        return KLIB_E_FAIL_S32;
    numbers->setGeometry(spec.numbersRect);
    numbers->setImage(QPixmap(QString::fromLatin1(spec.numbers)), QPixmap(QString::fromLatin1(spec.selectedNumbers)));
    for (int n = 0; n < cells; ++n) {
        const QPoint at = spec.alongColumns ? QPoint(stripOffset(n), 0) : QPoint(0, stripOffset(n));
        numbers->setRect(n, QRect(at, kGridCellSize));
    }
    // The scroll range comes from this size, as the content has no layout. The header's two
    // strips, each 14 high with 1 pixel between, unite to 1940 by 29; the side's to 73 by 1940.
    content->resize(spec.namesRect.united(spec.numbersRect).size());
    area->setWidget(content);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return 0;
}

} // namespace

// Sets up an empty window; the contents come with init. The flags are changed before the window is
// shown, because setting them on a visible window hides it.
UserPatch::UserPatch(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags)
{
    setWindowTitle(QStringLiteral("USER PATTERN ROUTING"));
    Qt::WindowFlags windowFlags = flags;
    windowFlags &= ~(Qt::WindowMinimizeButtonHint | Qt::WindowContextHelpButtonHint);
    windowFlags |= Qt::CustomizeWindowHint | Qt::WindowMaximizeButtonHint;
    setWindowFlags(windowFlags);
    setMinimumSize(kStromUserPatchMinSize);
    setMaximumSize(kStromUserPatchMaxSize);
    resize(kStromUserPatchDefSize);
    QPalette colours = palette();
    colours.setColor(QPalette::All, QPalette::Window, kWindowColor);
    setPalette(colours);
}

UserPatch::~UserPatch()
{
    // Tells the panel that opened the window to drop its pointer. Sent from the destructor, it
    // covers closing as well as direct deletion.
    emit deleted();
}

// Needs a device, and fails without one before anything is built. The grid is made first because
// header and side take their cell counts from it, and the scroll bars are joined last, once all
// three exist.
kerr_t UserPatch::init(IHDev* device)
{
    if (!device)
        return KLIB_E_FAIL_S32;
    m_device = device;

    HButton* preset = makeKey(this, ":strom/images/tbtn_PRESET.png", QPoint(25, 14));
    if (preset)
        connect(preset, &HButton::clicked, this, &UserPatch::presetButtonClicked);
    HButton* clearAll = makeKey(this, ":strom/images/tbtn_CLEARALL.png", QPoint(118, 14));
    if (clearAll)
        connect(clearAll, &HButton::clicked, this, &UserPatch::clearAllButtonClicked);
    m_presetMenu = new (std::nothrow) QMenu(this);
    if (m_presetMenu) {
        for (unsigned int pattern = 0; pattern < kPatternCount; ++pattern) {
            QAction* entry = m_presetMenu->addAction(QStringLiteral("Pattern #%1").arg(pattern + 1));
            // The entry carries the table index, one less than the number shown: "Pattern #1"
            // holds 0.
            entry->setData(pattern);
        }
    }
    makeCaption(this, ":strom/images/txt_input.png", QRect(101, 57, 44, 16));
    makeCaption(this, ":strom/images/txt_output.png", QRect(25, 89, 58, 16));

    // A grid or header strip that cannot be made or bound leaves the window open without it;
    // init answers for the side strip, made last.
    (void)setupGrid();
    (void)setupGridHeader();
    const kerr_t side = setupGridSide();

    if (m_grid) {
        // Header and side follow the grid's scrolling and the grid follows theirs.
        if (m_headerArea) {
            // The bars are joined in both directions without running in circles, since a scroll
            // bar signals only when its value really changes.
            connect(m_grid->horizontalScrollBar(), &QScrollBar::valueChanged, m_headerArea->horizontalScrollBar(),
                    &QScrollBar::setValue);
            connect(m_headerArea->horizontalScrollBar(), &QScrollBar::valueChanged, m_grid->horizontalScrollBar(),
                    &QScrollBar::setValue);
        }
        if (m_sideArea) {
            connect(m_grid->verticalScrollBar(), &QScrollBar::valueChanged, m_sideArea->verticalScrollBar(),
                    &QScrollBar::setValue);
            connect(m_sideArea->verticalScrollBar(), &QScrollBar::valueChanged, m_grid->verticalScrollBar(),
                    &QScrollBar::setValue);
        }
        connect(m_grid, &HGridView::currentMatrixPosChanged, this,
                [this](const Utility::MatrixPos& pos, bool) { gridCurrentMatrixPosChanged(pos); });
        connect(m_grid, &HGridView::cursorLeft, this, &UserPatch::gridCursorLeft);
    }

    // A lock status that cannot be observed leaves the slot's cells as first shown.
    for (int slot = 0; slot < kCardSlots; ++slot)
        (void)m_device->registerObserver(slotLockAddress(slot), *this, kUserContext, &UserPatch::lockStatusChanged);
    (void)lockStatusChanged(); // fails only without a device, which is set
    return side;
}

// Makes the grid, then starts the polling that fills it. The first failed registration ends the
// set-up early, although m_grid is already set by then.
kerr_t UserPatch::setupGrid()
{
    if (!m_device)
        return KLIB_E_FAIL_S32;
    auto* painter = new (std::nothrow) GridPainter;
    if (!painter)
        return KLIB_E_FAIL_S32;
    m_grid = new (std::nothrow) HGridView(this);
    if (!m_grid) {
        // Nothing else refers to the painter at this point, so it is freed here.
        delete painter;
        return KLIB_E_FAIL_S32;
    }
    const QPixmap mark(QStringLiteral(":strom/images/bg_patch_ball.png"));
    painter->setOnMarkImage(mark);
    painter->setOnDisableMarkImage(mark);
    painter->setSpacingColor(kSpacingColor);
    painter->setCrosshairColor(kCrosshairColor);
    painter->setCellColor(kCellColor);
    painter->setDisabledCellColor(kDisabledCellColor);
    painter->setNoneCellColor(kNoneCellColor);
    m_grid->setup(Utility::MatrixSize(kChannels, kChannels), kGridCellSize, kCellSpacing, kCellSpacing, painter);
    m_grid->setIsSelectableDisabledArea(true);
    connect(m_grid, &HGridView::clicked, this, &UserPatch::gridClicked);
    connect(m_grid, &HGridView::keyPressed, this, &UserPatch::gridKeyPressed);

    for (int row = 0; row < kChannels; ++row) {
        if (m_device->registerObserver(patchAddress(row), *this, kUserContext, &UserPatch::updatePatchFlagOn) < 0)
            return KLIB_E_FAIL_S32; // without the timer the grid never shows the patch
    }
    // Set by hand so that the first tick, after 100 ms, draws the patch without waiting for a
    // change.
    m_updateFlag = true;
    connect(&m_updateTimer, &QTimer::timeout, this, &UserPatch::preUpdatePatch);
    m_updateTimer.setInterval(kUpdateIntervalMs);
    m_updateTimer.start();

    // Widens the gap after cells 15, 31, 47 and so on up to 127, which sets the groups of 16
    // apart.
    for (int group = kChannelsPerSlot - 1; group < kChannels; group += kChannelsPerSlot) {
        m_grid->setRowSpacing(group, kGroupSpacing);
        m_grid->setColSpacing(group, kGroupSpacing);
    }
    m_grid->setFrameShape(QFrame::NoFrame);
    m_grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_grid->setGeometry(101, 105, 500, 300);
    m_grid->show();
    return 0;
}

kerr_t UserPatch::setupGridHeader()
{
    const StripSpec header{QRect(101, 73, 617, 30),
                           ":strom/images/bg_InputName.png",
                           QRect(0, 0, 1940, 14),
                           QRect(0, 15, 1940, 14),
                           ":strom/images/bg_InputPatchNo_default.png",
                           ":strom/images/bg_InputPatchNo_Sel.png",
                           true};
    // Without a grid the strip still gets its 128 cells, so it can be shown alone.
    const int columns = m_grid ? m_grid->matrixSize().cols : kChannels;
    return buildStrip(this, header, columns, m_headerArea, m_headerContent, m_headerNames, m_headerNumbers);
}

kerr_t UserPatch::setupGridSide()
{
    const StripSpec side{QRect(25, 105, 75, 283),
                         ":strom/images/bg_OutputName.png",
                         QRect(0, 0, 58, 1940),
                         QRect(59, 0, 14, 1940),
                         ":strom/images/bg_OutputPatchNo_default.png",
                         ":strom/images/bg_OutputPatchNo_Sel.png",
                         false};
    const int rows = m_grid ? m_grid->matrixSize().rows : kChannels;
    return buildStrip(this, side, rows, m_sideArea, m_sideContent, m_sideNames, m_sideNumbers);
}

// Only notes that something changed. A preset writes 128 rows and may call this for each of them,
// yet the grid is redrawn once per tick at most.
kerr_t UserPatch::updatePatchFlagOn()
{
    m_updateFlag = true;
    return 0;
}

// Called by the timer every 100 ms; without a change it costs one test of the flag. The flag is
// cleared whether or not the update succeeded.
kerr_t UserPatch::preUpdatePatch()
{
    if (!m_updateFlag)
        return 0;
    const kerr_t result = updatePatch();
    m_updateFlag = false;
    return result;
}

// Reads all 128 rows from the rack and sets each row's cells, so a mark the rack does not confirm
// disappears.
kerr_t UserPatch::updatePatch()
{
    if (!m_device || !m_grid)
        return KLIB_E_FAIL_S32;
    const int columns = m_grid->matrixSize().cols;
    for (int row = 0; row < kChannels; ++row) {
        KVariant value;
        if (m_device->getParam(patchAddress(row), value) < 0)
            continue; // the row keeps its marks
        const int source = value.toInt32();
        // No mark is shown for 255, for a source beyond the grid, or where source and output are
        // both network channels. Source 70 in row 3 is marked; source 70 in row 70 is not. A
        // negative source matches no column and clears the row.
        const bool shown =
            source != kNoSource && source < columns && (source < kFirstNetworkChannel || row < kFirstNetworkChannel);
        // Only cells whose state changes are repainted.
        for (int column = 0; column < columns; ++column)
            m_grid->setOnOff(Utility::MatrixPos(row, column), shown && column == source);
    }
    return 0;
}

// Sends the cell's new state to the rack. It expects the grid to have toggled the cell already,
// and both callers to have checked device and grid.
kerr_t UserPatch::writeToggledCell(const Utility::MatrixPos& pos)
{
    if (isNetworkToNetwork(pos)) {
        (void)updatePatch(); // the refused toggle disappears first (device and grid are set)
        QMessageBox box(QMessageBox::Information, QStringLiteral("Confirmation"),
                        QString::fromLatin1(msgInvalidOrvikPatch), QMessageBox::Ok, this);
        MsgBox::keepTitleWhole(box);
        box.exec();
        return 0;
    }
    // Cell row 5, column 20 writes 20 to row 5 when switched on and 255 when switched off. A row
    // holds one source, so a new mark replaces the old one, which goes at the next update; one
    // input may feed several rows.
    const s32 source = m_grid->isOn(pos) ? pos.col : kNoSource;
    const s32 written = m_device->setParam(patchAddress(pos.row), KVariant(source), kUserContext);
    // A refused write changes no parameter, so no notification would ever undo the toggle.
    if (written < 0)
        (void)updatePatch(); // device and grid are set: always 0 here
    return written;
}

kerr_t UserPatch::gridClicked(const Utility::MatrixPos& pos)
{
    if (!m_device || !m_grid)
        return KLIB_E_FAIL_S32;
    return writeToggledCell(pos);
}

kerr_t UserPatch::gridKeyPressed(QKeyEvent* evnt)
{
    if (!m_device || !m_grid || !evnt)
        return KLIB_E_FAIL_S32;
    const int key = evnt->key();
    // Return is the key on the main block and Enter the one on the number pad. Other keys change
    // no patch.
    if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Space)
        return 0;
    Utility::MatrixPos current;
    // A refused write has already put the grid back; the key is handled either way.
    if (m_grid->currentMatrixPos(current))
        (void)writeToggledCell(current);
    return 0;
}

// Highlights the input number above and the output number beside the current cell. Either strip
// may be missing.
kerr_t UserPatch::gridCurrentMatrixPosChanged(const Utility::MatrixPos& pos)
{
    if (m_headerNumbers)
        m_headerNumbers->setIndex(pos.col);
    if (m_sideNumbers)
        m_sideNumbers->setIndex(pos.row);
    return 0;
}

kerr_t UserPatch::gridCursorLeft()
{
    if (m_headerNumbers)
        m_headerNumbers->setIndex(-1);
    if (m_sideNumbers)
        m_sideNumbers->setIndex(-1);
    return 0;
}

kerr_t UserPatch::presetButtonClicked()
{
    if (!m_presetMenu)
        return KLIB_E_FAIL_S32;
    // Waits until the menu closes. Closing it without a choice gives null, which is answered as a
    // failure with nothing written.
    QAction* chosen = m_presetMenu->exec(QCursor::pos());
    if (!chosen)
        return KLIB_E_FAIL_S32;
    return doPreset(chosen->data().toUInt());
}

// Checks the index before asking, then writes only after a Yes. A No is answered with 0, as
// nothing went wrong.
kerr_t UserPatch::doPreset(unsigned int pattern)
{
    if (!m_device || pattern >= kPatternCount)
        return KLIB_E_FAIL_S32;
    QString text = QString::fromLatin1(msgPresetPatch);
    // Index 0 asks "Recall Pattern #1?", the same number as the menu entry.
    text.replace(QStringLiteral("%d"), QString::number(pattern + 1));
    if (!confirm(text))
        return 0;
    return writeRows(routingPatternTable[pattern]);
}

kerr_t UserPatch::clearAllButtonClicked()
{
    if (!m_device)
        return KLIB_E_FAIL_S32;
    if (!confirm(QString::fromLatin1(msgClearPatch)))
        return 0;
    return writeRows(nullptr);
}

// No is both the default and the escape button, so pressing Enter at once, pressing Escape or
// closing the box leaves the patch as it is.
bool UserPatch::confirm(const QString& text)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirmation"), text, QMessageBox::Yes | QMessageBox::No,
                    this);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    MsgBox::keepTitleWhole(box);
    return box.exec() == QMessageBox::Yes;
}

// Writes every output in turn; null clears the patch by writing 255 to each row. A table passed in
// must hold 128 entries. The grid is not touched here but follows through the observers and the
// timer.
kerr_t UserPatch::writeRows(const s32* sources)
{
    for (int row = 0; row < kChannels; ++row) {
        const s32 source = sources ? sources[row] : kNoSource;
        if (m_device->setParam(patchAddress(row), KVariant(source), kUserContext) < 0)
            return KLIB_E_FAIL_S32; // the rows already written stay written
    }
    return 0;
}

// Builds the greyed areas anew for all four slots, whichever one changed. A slot is greyed only
// when its status reads 0; one that cannot be read stays usable.
kerr_t UserPatch::lockStatusChanged()
{
    if (!m_device)
        return KLIB_E_FAIL_S32;
    if (!m_grid)
        return 0;
    std::vector<Utility::MatrixRect> disabled;
    for (int slot = 0; slot < kCardSlots; ++slot) {
        KVariant status;
        if (m_device->getParam(slotLockAddress(slot), status) < 0 || status.toInt32() != 0)
            continue;
        const int first = kChannelsPerSlot * slot;
        // The rectangle is first row, first column, row count, column count. Slot 1 starts at 16,
        // so this greys columns 16 to 31 over all rows, and the next line rows 16 to 31 over all
        // columns.
        disabled.emplace_back(0, first, kChannels, kChannelsPerSlot); // the slot's inputs
        disabled.emplace_back(first, 0, kChannelsPerSlot, kChannels); // its outputs
    }
    m_grid->setDisabledArea(disabled);
    const int networkChannels = kChannels - kFirstNetworkChannel;
    // The quarter from row and column 64 on joins network inputs to network outputs, which
    // writeToggledCell refuses. It does not depend on the cards.
    m_grid->setNoneArea(std::vector<Utility::MatrixRect>{
        Utility::MatrixRect(kFirstNetworkChannel, kFirstNetworkChannel, networkChannels, networkChannels)});
    return 0;
}

// Fits the grid to the window: at 800 by 600 it becomes 678 by 480, in place of the size given in
// setupGrid. Before init there is no grid and nothing to fit.
void UserPatch::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (!m_grid)
        return;
    m_grid->resize(width() - kGridWidthMargin, height() - kGridHeightMargin);
    // Header and side end where the grid's viewport ends, beside its scroll bars.
    if (m_headerArea)
        m_headerArea->resize(m_grid->width() - m_grid->verticalScrollBar()->sizeHint().width(), m_headerArea->height());
    if (m_sideArea)
        m_sideArea->resize(m_sideArea->width(), m_grid->height() - m_grid->horizontalScrollBar()->sizeHint().height());
}

} // namespace Strom
