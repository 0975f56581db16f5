/*
 * Fills a tree with one row per rack slot and turns clicks on it into signals that carry a slot
 * index. init stores the document and builds the rows; after that the selection decides whether
 * the IP button is enabled, and the buttons and the item menu emit requests for the chosen slot.
 * Two numberings meet here: slots count from 0 in the document and the signals, while the first
 * column shows them from 1. The column states are a copy owned by the dialog, changed by the
 * header menu and applied by updateHeader.
 */
#include "dialogs/DevInfoDlg.h"
#include "KLIB/klib_status.h"

#include "dialogs/FirmwareVersion.h"

#include "app/HlvdObject.h"
#include "rackmodel/ModelTable.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QHeaderView>
#include <QMenu>

namespace {

// The IP address dialog has a constant of its own with this value; the two have to stay equal.
constexpr int kKovarModelType = 6;
constexpr int kHighestModelType = 9;

// The order is the column order: setupContents writes its texts by the column numbers 0 to 6 and
// getSelectedId reads the slot number back from column 0. Moving an entry means changing those
// numbers as well.
const DevInfoDlg::TTitleState kTitleState[] = {
    {"Unit ID", 80, true, true},    {"Product", 100, true, true},     {"Name", 200, true, false},
    {"Mode", 100, true, false},     {"IP Address", 150, true, false}, {"Port No", 100, false, false},
    {"Firmware", 100, true, false},
};

// openItemContextMenu uses the positions, 0 for the address and 1 for the properties, and compares
// texts, so the two must differ.
const char* const kItemContextMenuItems[] = {"Set IP Address", "Properties"};

} // namespace

const char* const DevInfoDlg::kKovarIPSetupVersion = "3.12.0";

DevInfoDlg::DevInfoDlg(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags)
{
    m_ui.setupUi(this);
    setWindowFlags((windowFlags() & ~Qt::WindowContextHelpButtonHint) | Qt::WindowMaximizeButtonHint |
                   Qt::CustomizeWindowHint);
    setSizeGripEnabled(true);
    connect(m_ui.buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_ui.buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_ui.m_btnIPAddr, &QPushButton::clicked, this, &DevInfoDlg::onSetIPAddr);
    connect(m_ui.m_btnFirmUpdate, &QPushButton::clicked, this, &DevInfoDlg::onFirmUpdate);
    connect(m_ui.m_btnDetail, &QPushButton::clicked, this, &DevInfoDlg::onDetail);
    connect(m_ui.m_treeWidget, &QTreeWidget::itemSelectionChanged, this, &DevInfoDlg::onItemSelectionChanged);
    m_ui.m_btnFirmUpdate->hide();
    // The header and the tree each need the filter, because eventFilter picks the menu by the
    // object that was watched.
    m_ui.m_treeWidget->header()->installEventFilter(this);
    m_ui.m_treeWidget->installEventFilter(this);
    QStringList titles;
    for (const TTitleState& state : kTitleState) {
        m_titleStates.append(state);
        titles.append(QString::fromUtf8(state.title));
    }
    // The labels give the tree its columns, so the widths and hidden states can only be applied
    // afterwards.
    m_ui.m_treeWidget->setHeaderLabels(titles);
    updateHeader();
}

DevInfoDlg::~DevInfoDlg() = default;

kerr_t DevInfoDlg::init(Hlvd::HlvdObject* document)
{
    // A null document is not kept, so init may be tried again after that failure. Once a document
    // is set, each further call fails, even if filling the rows went wrong.
    if (m_document != nullptr)
        return KLIB_E_FAIL_S32;
    m_document = document;
    return setupContents();
}

kerr_t DevInfoDlg::setupContents()
{
    m_ui.m_treeWidget->clear();
    if (m_document == nullptr)
        return KLIB_E_FAIL_S32;
    // An empty slot gets a row too, with just its number. This keeps the row position equal to the
    // slot index, which the item menu relies on.
    for (u32 slot = 0; slot < m_document->getNumUnit(); ++slot) {
        auto* item = new QTreeWidgetItem;
        item->setText(0, QString::number(slot + 1));
        const int modelType = m_document->getMountModelType(slot);
        HDevInfo info;
        // A model type outside 1 to 9 or a failed read leaves the other columns blank and does not
        // end the loop. The range check also makes the narrowing to unsigned char below lossless.
        if (modelType >= 1 && modelType <= kHighestModelType && m_document->getDevInfo(slot, info) >= 0) {
            const auto type = static_cast<unsigned char>(modelType);
            const QByteArray version = info.version.toUtf8();
            const QByteArray runmode = info.runmode.toUtf8();
            item->setText(1, info.productname);
            item->setText(2, info.devicename);
            item->setText(3, QString::fromUtf8(Hlvd::convertDevInfoString_runmode(type, runmode.constData())));
            item->setText(4, info.ipAddress);
            item->setText(5, info.port);
            item->setText(6, QString::fromUtf8(Hlvd::convertDevInfoString_version(type, version.constData())));
        }
        // The tree owns the item from here on and deletes it at the next clear().
        m_ui.m_treeWidget->addTopLevelItem(item);
        // A current row from the start lets the buttons work before the first click. The selection
        // change can call onItemSelectionChanged at once, which is why init sets m_document before
        // it builds the rows.
        if (slot == 0)
            m_ui.m_treeWidget->setCurrentItem(item);
    }
    return 0;
}

void DevInfoDlg::updateHeader()
{
    for (int column = 0; column < m_titleStates.size(); ++column) {
        const TTitleState& state = m_titleStates[column];
        m_ui.m_treeWidget->setColumnWidth(column, state.width);
        m_ui.m_treeWidget->setColumnHidden(column, !state.shown);
    }
}

bool DevInfoDlg::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true keeps the event from the tree and its header; a request on the tree without a
    // current row is swallowed as well. Everything else goes on to QDialog.
    if (event->type() == QEvent::ContextMenu) {
        if (watched == m_ui.m_treeWidget->header()) {
            (void)openHeaderContextMenu(); // always 0
            return true;
        }
        if (watched == m_ui.m_treeWidget) {
            // Always 0.
            if (QTreeWidgetItem* item = m_ui.m_treeWidget->currentItem())
                (void)openItemContextMenu(static_cast<unsigned>(m_ui.m_treeWidget->indexOfTopLevelItem(item)));
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

kerr_t DevInfoDlg::openHeaderContextMenu()
{
    QMenu menu(this);
    for (const TTitleState& state : m_titleStates) {
        // Fixed columns get no entry, so the user cannot hide the unit number or the product.
        if (state.fixed)
            continue;
        QAction* action = menu.addAction(QString::fromUtf8(state.title));
        action->setCheckable(true);
        action->setChecked(state.shown);
    }
    // Choosing a checkable entry has already toggled it when exec returns, so isChecked is the new
    // state: "Port No" starts hidden and unchecked, and picking it yields true and shows the
    // column. Dismissing the menu returns null and changes nothing.
    if (QAction* chosen = menu.exec(QCursor::pos())) {
        for (TTitleState& state : m_titleStates) {
            if (QString::fromUtf8(state.title) == chosen->text())
                state.shown = chosen->isChecked();
        }
    }
    updateHeader();
    return 0;
}

kerr_t DevInfoDlg::openItemContextMenu(unsigned row)
{
    QMenu menu(this);
    QAction* setIPAddress = menu.addAction(QString::fromUtf8(kItemContextMenuItems[0]));
    // Worked out each time the menu opens, so a rack that connected since the row was selected is
    // taken into account.
    setIPAddress->setEnabled(canSetIPAddress(row));
    menu.addAction(QString::fromUtf8(kItemContextMenuItems[1]));
    QAction* chosen = menu.exec(QCursor::pos());
    if (chosen == nullptr)
        return 0;
    if (chosen->text() == QString::fromUtf8(kItemContextMenuItems[0]))
        emit requestSetIPAddress(row);
    else if (chosen->text() == QString::fromUtf8(kItemContextMenuItems[1]))
        emit requestDetail(row);
    return 0;
}

kerr_t DevInfoDlg::getSelectedId(unsigned& slot) const
{
    const QTreeWidgetItem* item = m_ui.m_treeWidget->currentItem();
    if (item == nullptr)
        return KLIB_E_FAIL_S32;
    const unsigned number = item->text(0).toUInt();
    // toUInt gives 0 for a text that is no number, and no row is numbered 0, so this also keeps
    // the subtraction from wrapping. Text "3" gives slot 2; on failure slot is left untouched.
    if (number == 0)
        return KLIB_E_FAIL_S32;
    slot = number - 1;
    return 0;
}

bool DevInfoDlg::isDeviceConnected(unsigned slot) const
{
    return m_document != nullptr && m_document->isConnected(slot);
}

bool DevInfoDlg::canSetIPAddress(unsigned slot) const
{
    if (!isDeviceConnected(slot))
        return false;
    // Only this model depends on its firmware, so the others are accepted without reading the
    // device information.
    if (m_document->getMountModelType(slot) != kKovarModelType)
        return true;
    // The version as the rack reports it, not the one shown.
    HDevInfo info;
    // A version that cannot be read counts as too old, as does one that does not parse in the
    // comparison below.
    if (m_document->getDevInfo(slot, info) < 0)
        return false;
    return Hlvd::isFirmwareVersionAtLeast(info.version, QString::fromUtf8(kKovarIPSetupVersion));
}

kerr_t DevInfoDlg::onSetIPAddr()
{
    unsigned slot = 0;
    if (getSelectedId(slot) >= 0)
        emit requestSetIPAddress(slot);
    return 0;
}

kerr_t DevInfoDlg::onDetail()
{
    unsigned slot = 0;
    if (getSelectedId(slot) >= 0)
        emit requestDetail(slot);
    return 0;
}

kerr_t DevInfoDlg::onFirmUpdate()
{
    emit requestFirmareUpdate();
    return 0;
}

void DevInfoDlg::onItemSelectionChanged()
{
    unsigned slot = 0;
    // Without a current row the button keeps its last state.
    if (getSelectedId(slot) < 0)
        return;
    m_ui.m_btnIPAddr->setEnabled(canSetIPAddress(slot));
}
