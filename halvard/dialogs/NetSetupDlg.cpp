/*
 * Fills a tree with one row per usable interface address and hands the chosen row back to the
 * document. The row texts are the only link between the two steps: accept() reads the MAC and
 * address out of the current row, so the columns must keep the raw values. init() has to succeed
 * once before the dialog is shown.
 */
#include "dialogs/NetSetupDlg.h"
#include "KLIB/klib_status.h"

#include "app/HlvdObject.h"
#include "device/netif/NetworkInterface.h"

#include <new>

namespace {

struct TitleState {
    const char* title;
    int width;
};

const TitleState kTitleState[] = {
    {"Name", 200},
    {"IP Address", 150},
    {"Subnet Mask", 150},
    {"MAC Address", 200},
};

} // namespace

NetSetupDlg::NetSetupDlg(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags)
{
    setWindowFlags((windowFlags() & ~Qt::WindowContextHelpButtonHint) | Qt::WindowMaximizeButtonHint |
                   Qt::CustomizeWindowHint);
    m_ui.setupUi(this);
    setSizeGripEnabled(true);
    QStringList titles;
    for (const TitleState& state : kTitleState)
        titles.append(QString::fromUtf8(state.title));
    m_ui.m_treeWidget->setHeaderLabels(titles);
    int column = 0;
    for (const TitleState& state : kTitleState)
        m_ui.m_treeWidget->setColumnWidth(column++, state.width);
    // The column is hidden but still needed: accept() takes the MAC from it.
    m_ui.m_treeWidget->setColumnHidden(kMacColumn, true);
    connect(m_ui.m_treeWidget, &QTreeWidget::itemDoubleClicked, this, &NetSetupDlg::itemDoubleClickedSlot);
}

NetSetupDlg::~NetSetupDlg() = default;

kerr_t NetSetupDlg::init(Hlvd::HlvdObject* document, bool withSaveConfirm)
{
    if (m_document != nullptr)
        return KLIB_E_FAIL_S32;
    m_document = document;
    m_withSaveConfirm = withSaveConfirm;
    return setupContents();
}

kerr_t NetSetupDlg::setupContents()
{
    QTreeWidget* tree = m_ui.m_treeWidget;
    tree->clear();
    if (m_document == nullptr)
        return KLIB_E_FAIL_S32;
    HNetInfo current;
    // After a failed query the record is reset, so leftovers in it cannot preselect a row.
    if (m_document->getCurrentNetInfo(current) < 0)
        current = HNetInfo();
    // This row never gets an address or MAC text, which is why accept() passes two empty texts for
    // it.
    auto* offline = new (std::nothrow) QTreeWidgetItem(tree);
    if (offline == nullptr)
        return KLIB_E_FAIL_S32;
    bool matched = false;
    for (const HNetInfo& info : m_document->getNetInfoList()) {
        if (!NetworkInterface::isValidInterface(info))
            continue;
        auto* item = new (std::nothrow) QTreeWidgetItem(tree);
        if (item == nullptr)
            return KLIB_E_FAIL_S32;
        item->setText(kNameColumn, info.name);
        item->setText(kAddressColumn, info.ipv4);
        item->setText(kMaskColumn, info.netmask);
        item->setText(kMacColumn, info.mac);
        // Both values must agree, because an interface with two IPv4 addresses has two rows with
        // the same MAC.
        if (info.mac == current.mac && info.ipv4 == current.ipv4) {
            tree->setCurrentItem(item);
            matched = true;
        }
    }
    // The "Offline" row has no name yet, so it sorts first.
    tree->sortItems(kNameColumn, Qt::AscendingOrder);
    offline->setText(kNameColumn, QStringLiteral("Offline"));
    if (!matched)
        tree->setCurrentItem(offline);
    return 0;
}

void NetSetupDlg::accept()
{
    const QTreeWidgetItem* item = m_ui.m_treeWidget->currentItem();
    // The document may refuse (its save prompt cancelled); the dialog closes all the same.
    if (item != nullptr && m_document != nullptr)
        (void)m_document->setCurrentNetInfo(item->text(kMacColumn), item->text(kAddressColumn), m_withSaveConfirm);
    QDialog::accept();
}

void NetSetupDlg::itemDoubleClickedSlot(QTreeWidgetItem*, int)
{
    // The double click has already made its row the current one, so accept() picks it up.
    accept();
}
