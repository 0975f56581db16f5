/*
 * Builds a dialog around a read-only text area and fills it from a file found relative to the
 * executable. The constructor creates the widgets first, because the font and document steps reach
 * them through m_ui. The file is read during construction, so a failed read opens its warning
 * before the dialog itself is shown.
 */
#include "legal/LegalDlg.h"
#include "KLIB/klib_status.h"
#include "msgbox/MessageBoxes.h"

#include <QCoreApplication>
#include <QFile>
#include <QFontMetrics>
#include <QMessageBox>
#include <QTextStream>

namespace {

constexpr int kTabStopPixels = 48;
constexpr int kTextPixelSize = 12;

} // namespace

LegalDlg::LegalDlg(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags)
{
    setWindowFlags((windowFlags() & ~Qt::WindowContextHelpButtonHint) | Qt::CustomizeWindowHint |
                   Qt::WindowMaximizeButtonHint);
    m_ui.setupUi(this);
    m_ui.m_textArea->setReadOnly(true);
    setSizeGripEnabled(true);
    connect(m_ui.buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_ui.buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    (void)setupFont();     // always 0
    (void)setupDocument(); // a file that cannot be read was told in a warning; the dialog shows empty
}

LegalDlg::~LegalDlg() = default;

int LegalDlg::setupFont()
{
    QFont font = m_ui.m_textArea->font();
    font.setFamily(QStringLiteral("Arial"));
    font.setPixelSize(kTextPixelSize);
    m_ui.m_textArea->setFont(font);
    m_ui.m_textArea->setTabStopDistance(kTabStopPixels);
    return 0;
}

QString LegalDlg::legalFilePath()
{
    // For a program in /opt/app/bin this gives /opt/app/bin/../Legal/readme.txt; the ".." stays in
    // the path and so appears in the warning.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/..") + QStringLiteral("/Legal/readme.txt");
}

int LegalDlg::setupDocument()
{
    const QString path = legalFilePath();
    QFile file(path);
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream stream(&file);
        m_ui.m_textArea->setPlainText(stream.readAll());
        return 0;
    }
    // Both texts go in through one arg call, so a "%2" inside the path is not taken for a
    // placeholder.
    MsgBox::show(QMessageBox::Warning, this, QStringLiteral("Halvard"),
                 QStringLiteral("Failed to load \"%1\"\n\n%2\n").arg(path, file.errorString()), QMessageBox::Ok);
    return KLIB_E_FAIL_S32;
}
