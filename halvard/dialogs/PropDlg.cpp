/*
 * Builds a fixed table in the constructor and fills it from the document's device information in
 * init(). Titles and values are matched purely by row position, so the two arrays and the row
 * constants in the class must change together. Cells are made once and later only have their text
 * set.
 */
#include "dialogs/PropDlg.h"
#include "KLIB/klib_status.h"

#include "app/HlvdObject.h"
#include "rackmodel/ModelTable.h"

#include <QHeaderView>
#include <new>

namespace {

// The order must match the values array in setupContents(). The empty titles at rows 9 and 13 are
// spacers and get empty values there.
const char* const tableTitles[PropDlg::kNumRows] = {
    "Device Name", "Manufacturer", "Product", "Category", "Input",    "Output", "Firmware", "Protocol", "Parameter", "",
    "Unit ID",     "IP Address",   "Port No", "",         "Run Mode", "Error",
};

constexpr int kLineHeight = 18;
constexpr int kRowMargin = 20;

} // namespace

PropDlg::PropDlg(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags)
{
    setWindowFlags((windowFlags() & ~Qt::WindowContextHelpButtonHint) | Qt::WindowMaximizeButtonHint |
                   Qt::CustomizeWindowHint);
    m_ui.setupUi(this);
    setSizeGripEnabled(true);
    (void)setupUiTableTitle(); // a row left without its cell stays empty (setItemText skips it)
}

PropDlg::~PropDlg() = default;

kerr_t PropDlg::setupUiTableTitle()
{
    QTableWidget* table = m_ui.m_infoArea;
    // clear() drops the cells and header labels, so both are set again below.
    table->clear();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setRowCount(kNumRows);
    QStringList titles;
    for (const char* title : tableTitles)
        titles.append(QString::fromUtf8(title));
    table->setVerticalHeaderLabels(titles);
    for (int row = 0; row < kNumRows; ++row) {
        auto* item = new (std::nothrow) QTableWidgetItem;
        if (item == nullptr)
            return KLIB_E_FAIL_S32;
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        // The table takes ownership of the cell and deletes it.
        table->setItem(row, 0, item);
    }
    return 0;
}

kerr_t PropDlg::init(Hlvd::HlvdObject* document, unsigned slot)
{
    if (m_document != nullptr)
        return KLIB_E_FAIL_S32;
    m_document = document;
    m_slot = slot;
    return setupContents();
}

kerr_t PropDlg::setupContents()
{
    if (m_document == nullptr)
        return KLIB_E_FAIL_S32;
    setWindowTitle(QStringLiteral("Properties ") + QStringLiteral("#%1").arg(m_slot + 1));
    HDevInfo info;
    // Having no information is not a failure: the dialog still opens, with its cells left empty.
    if (m_document->getDevInfo(m_slot, info) < 0)
        return 0;
    // This has to run before the values array is built, since the array takes the text from info.
    const kerr_t replaced = replaceCommaWithNewLineSPCVerText(&info);
    if (replaced < 0)
        return replaced;
    const auto type = static_cast<unsigned char>(m_document->getMountModelType(m_slot));
    // These byte arrays are named so that the pointers passed to the converters below stay valid
    // during the calls.
    const QByteArray version = info.version.toUtf8();
    const QByteArray runmode = info.runmode.toUtf8();
    const QString values[kNumRows] = {
        info.devicename,
        info.manufacturer,
        info.productname,
        info.category,
        info.inputport,
        info.outputport,
        QString::fromUtf8(Hlvd::convertDevInfoString_version(type, version.constData())),
        info.protocolver,
        info.paramsetver,
        QString(),
        info.deviceid,
        info.ipAddress,
        info.port,
        QString(),
        QString::fromUtf8(Hlvd::convertDevInfoString_runmode(type, runmode.constData())),
        info.error,
    };
    for (int row = 0; row < kNumRows; ++row)
        (void)setItemText(row, values[row]); // a row without its cell stays empty
    return 0;
}

kerr_t PropDlg::replaceCommaWithNewLineSPCVerText(HDevInfo* info)
{
    if (info == nullptr)
        return KLIB_E_FAIL_S32;
    const int commas = info->paramsetver.count(QLatin1Char(','));
    if (commas > 0) {
        // Two commas make three lines and a height of 2 * 18 + 20 = 56. Without a comma the row
        // keeps its default height.
        m_ui.m_infoArea->setRowHeight(kParameterRow, commas * kLineHeight + kRowMargin);
        info->paramsetver.replace(QLatin1Char(','), QLatin1Char('\n'));
    }
    return 0;
}

kerr_t PropDlg::setItemText(int row, const QString& text)
{
    QTableWidgetItem* item = m_ui.m_infoArea->item(row, 0);
    if (item == nullptr)
        return KLIB_E_FAIL_S32;
    item->setText(text);
    return 0;
}
