// The document's "Confirmation" prompts before current settings are replaced.
#include "app/HlvdObject.h"
#include "msgbox/MessageBoxes.h"

#include <QMessageBox>

namespace Hlvd {

// Yes hands over to saveAsFile and returns its status, so a save that fails stops the caller just
// as Cancel does. No returns 0, which means carry on without saving.
kerr_t HlvdObject::askToSave(const char* text, bool cancellable)
{
    QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No;
    if (cancellable)
        buttons |= QMessageBox::Cancel;
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirmation"), QString::fromUtf8(text), buttons);
    box.setDefaultButton(QMessageBox::Yes);
    // Escape must never start a save: it counts as Cancel where that button exists, and otherwise
    // as No, which returns 0.
    box.setEscapeButton(cancellable ? QMessageBox::Cancel : QMessageBox::No);
    MsgBox::keepTitleWhole(box);
    const int answer = box.exec();
    if (answer == QMessageBox::Yes)
        return saveAsFile(nullptr);
    if (answer == QMessageBox::No)
        return 0;
    return KLIB_E_FAIL_S32;
}

kerr_t HlvdObject::confirmAndSaveFileForNetworkChange()
{
    return askToSave("Changing network setup initializes current setting.\n Will you save current setting?", true);
}

kerr_t HlvdObject::confirmAndSaveFileForConnectDev()
{
    return askToSave("Connecting device changes current setting.\n Will you save current setting?", true);
}

// Offers no Cancel, so the user can decide only about saving, not about the discovery itself.
kerr_t HlvdObject::confirmAndSaveFileForFoundDev()
{
    return askToSave("New devices has been discovered.\n Will you save current setting?", false);
}

} // namespace Hlvd
