/*
 * Turns the command line into an update mode, then shows the dialog in that mode and returns the
 * exit code of the event loop.
 */
#include "dialog/UpdaterProgram.h"

#include "dialog/UpdaterDialog.h"
#include "files/Utility.h"
#include "msgbox/MessageBoxes.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>

bool chooseUpdateMode(const QStringList& arguments, UPDATE_MODE& mode)
{
    mode = UPDATE_MODE_PROGRAM;
    // Element 0 is the program's own name; any word but "boot", or none, gives program mode.
    if (arguments.size() < 2 || arguments.at(1) != "boot")
        return true;
    if (!QFileInfo::exists(Utility::getAppDirPath() + "boot.bin")) {
        MsgBox::show(QMessageBox::Critical, nullptr, QCoreApplication::applicationName(), "File 'boot.bin' not found!",
                     QMessageBox::Ok);
        return false;
    }
    mode = UPDATE_MODE_BOOT;
    return true;
}

int runUpdater(const QStringList& arguments)
{
    UPDATE_MODE mode = UPDATE_MODE_PROGRAM;
    if (!chooseUpdateMode(arguments, mode))
        return -1;
    auto* dialog = new UpdaterDialog(mode);
    dialog->show();
    const int exitCode = QApplication::exec();
    // Widgets have to be gone before the caller's QApplication is.
    delete dialog;
    return exitCode;
}
