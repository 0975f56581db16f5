/*
 * Ties the document to a file on disk: it remembers the open file's path, the working folder, the
 * last extension and whether there are unsaved changes, and runs the dialogs around loading and
 * saving. Loading, closing and discarding first go through askToSave, and a Yes leads to
 * saveAsFile. The reading and writing itself is passed to the document, and only a success goes on
 * to setOpenedFilePath, which updates path, folder and extension together and emits fileChanged
 * when the path differs.
 */
#include "app/FileManager.h"

#include "app/HlvdObject.h"
#include "app/ProjectFileTexts.h"
#include "msgbox/MessageBoxes.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>

using Hlvd::kCancelled;

namespace {

const QString kProjectFilter = QStringLiteral("Halvard File(*.hlvd)");
const QString kOlderFilter = QStringLiteral("HalvardV1 File(*.hlv)");
// The dialog hands back the chosen filter's text, which is compared whole, so each part here must
// match the two single filters above exactly.
const QString kOpenFilters = QStringLiteral("Halvard File(*.hlvd);;HalvardV1 File(*.hlv)");
const QString kProjectExtension = QStringLiteral("hlvd");
const QString kOlderExtension = QStringLiteral("hlv");
const QString kCaption = QStringLiteral("Halvard");
const QString kANewFile = QStringLiteral("a new file");

// The wait cursor while a project is read or written, restored on every path.
class WaitCursor {
public:
    // Qt keeps override cursors on a stack, so each set needs exactly one restore; a copy of this
    // object would restore twice.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// A folder that the platform names but that was never made (a fresh account, a test's home)
// counts as none: the file dialog would silently start elsewhere.
QString existingFolder(QStandardPaths::StandardLocation location)
{
    const QString folder = QStandardPaths::writableLocation(location);
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

} // namespace

FileManager::FileManager(Hlvd::HlvdObject& document, QObject* parent)
    : QObject(parent), m_currentExtension(kProjectExtension), m_document(document)
{
    m_workingFolder = getDefaultWorkingDirectory();
}

FileManager::~FileManager() = default;

QString FileManager::getDefaultWorkingDirectory() const
{
    QString folder = existingFolder(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    return folder;
}

kerr_t FileManager::setCurrentWorkingDirectory(const QString& folder)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return KLIB_E_FAIL_S32;
    m_workingFolder = folder;
    return 0;
}

QString FileManager::getCurrentFilePath() const
{
    return hasOpenedFile() ? m_currentFilePath : getDefaultFilePath();
}

QString FileManager::getDefaultFilePath() const
{
    // The name is made once and kept, so repeated calls propose the same name; setOpenedFilePath
    // clears it when the file changes. With the counter at 1 this gives "Untitled 1" and leaves 2
    // for the next name.
    if (m_untitledName.isEmpty())
        m_untitledName = QStringLiteral("Untitled %1").arg(m_untitledCounter++);
    return m_workingFolder + QLatin1Char('/') + m_untitledName + QLatin1Char('.') + m_currentExtension;
}

// Emits only on a change, and after the member is set, so a slot that asks sees the new state. The
// result is the flag after the call.
bool FileManager::setDocumentDirty(bool dirty)
{
    if (m_dirty != dirty) {
        m_dirty = dirty;
        emit dirtyChanged(dirty);
    }
    return m_dirty;
}

QString FileManager::getFilterString(const QString& extension) const
{
    // Case is ignored because setOpenedFilePath stores the extension in upper case.
    if (extension.compare(kProjectExtension, Qt::CaseInsensitive) == 0)
        return kProjectFilter;
    if (extension.compare(kOlderExtension, Qt::CaseInsensitive) == 0)
        return kOlderFilter;
    return QString();
}

QString FileManager::getExtensionString(const QString& filter) const
{
    if (filter.compare(kProjectFilter, Qt::CaseInsensitive) == 0)
        return kProjectExtension;
    if (filter.compare(kOlderFilter, Qt::CaseInsensitive) == 0)
        return kOlderExtension;
    return QString();
}

// Replaces an existing suffix rather than adding a second one: /a.b/plan.txt becomes
// /a.b/plan.hlvd, and so does /a.b/plan, whose last dot (2) lies before its last slash (4). An
// unknown filter fails and leaves the path unchanged.
kerr_t FileManager::appendExtension(QString& path, const QString& filter) const
{
    const QString extension = getExtensionString(filter);
    if (extension.isEmpty())
        return KLIB_E_FAIL_S32;
    // Only a dot in the file name starts a suffix; one in a folder name is left alone.
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot > path.lastIndexOf(QLatin1Char('/')))
        path.truncate(dot);
    path += QLatin1Char('.') + extension;
    return 0;
}

bool FileManager::hasSavableFileExtension(const QString& path) const
{
    // Case matters here: plan.HLVD does not count, so saving it goes through the dialog, which
    // proposes a .hlvd name.
    return QFileInfo(path).suffix() == kProjectExtension;
}

kerr_t FileManager::correctSaveFilePath(QString& path)
{
    if (hasSavableFileExtension(path))
        return 0;
    // The whole path is replaced, not just its suffix. After opening /x/old.hlv the working folder
    // is /x, so the proposal is "/x/Untitled 1.hlvd" when the counter stands at 1.
    path = getDefaultFilePath();
    return appendExtension(path, kProjectFilter);
}

kerr_t FileManager::setOpenedFilePath(const QString& path)
{
    // Taken before the member is overwritten. A path that differs only in case is recorded but
    // raises no signal; a path that is no file changes nothing.
    const bool differs = path.compare(m_currentFilePath, Qt::CaseInsensitive) != 0;
    kerr_t result = 0;
    if (path.isEmpty()) {
        m_currentFilePath.clear();
    } else {
        const QFileInfo file(path);
        if (file.isFile()) {
            (void)setCurrentWorkingDirectory(file.absolutePath()); // an existing file's folder exists
            m_currentExtension = file.suffix().toUpper();
            m_currentFilePath = file.absoluteFilePath();
        } else {
            result = KLIB_E_FAIL_S32;
        }
    }
    if (result == 0 && differs) {
        m_untitledName.clear();
        emit fileChanged();
    }
    return result;
}

kerr_t FileManager::initDocumentStatus()
{
    (void)setOpenedFilePath(QString()); // an empty path records none: always 0
    (void)setDocumentDirty(false);      // the flag before
    return 0;
}

int FileManager::askToSave(QWidget* widget, const QString& named) const
{
    // With nothing to save the answer is No without a dialog, so callers carry on as if the user
    // had declined.
    if (!m_dirty)
        return QMessageBox::No;
    QMessageBox box(QMessageBox::Question, kCaption, QStringLiteral("Save changes to %1 ?").arg(named),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, widget);
    box.setDefaultButton(QMessageBox::Yes);
    // Escape or closing the box counts as Cancel, which stops a load or a close.
    box.setEscapeButton(QMessageBox::Cancel);
    MsgBox::keepTitleWhole(box);
    return box.exec();
}

int FileManager::askSaveAsChanges(QWidget* widget) const
{
    return askToSave(widget, kANewFile);
}

int FileManager::askSaveChanges(QWidget* widget) const
{
    return askToSave(widget, hasOpenedFile() ? m_currentFilePath : kANewFile);
}

// True lets the closing go on. The dirty flag is cleared after No as well, so a second call does
// not ask again; canDiscardDocument does not clear it itself.
bool FileManager::aboutToClose(QWidget* widget)
{
    const int answer = askSaveAsChanges(widget);
    if (answer == QMessageBox::Yes) {
        if (saveAsFile(widget) < 0)
            return false;
    } else if (answer != QMessageBox::No) {
        return false;
    }
    (void)setDocumentDirty(false); // the flag before
    return true;
}

bool FileManager::canDiscardDocument(QWidget* widget)
{
    const int answer = askSaveAsChanges(widget);
    if (answer == QMessageBox::No)
        return true;
    return answer == QMessageBox::Yes && saveAsFile(widget) >= 0;
}

kerr_t FileManager::newFile(QWidget* widget)
{
    if (askSaveAsChanges(widget) == QMessageBox::Yes)
        (void)saveAsFile(widget); // the save tells its own failure; a new file is refused anyway
    return KLIB_E_FAIL_S32;
}

kerr_t FileManager::newFileData()
{
    return KLIB_E_FAIL_S32;
}

kerr_t FileManager::loadFile(QWidget* widget)
{
    const int answer = askSaveAsChanges(widget);
    if (answer == QMessageBox::Yes) {
        if (saveAsFile(widget) < 0)
            return KLIB_E_FAIL_S32;
    } else if (answer != QMessageBox::No) {
        return KLIB_E_FAIL_S32;
    }

    // Goes in as the type of the last opened file, to preselect it; comes back as the user's
    // choice, and that, not the file's own suffix, decides which reader runs.
    QString filter = getFilterString(m_currentExtension);
    const QString path =
        QFileDialog::getOpenFileName(widget, dialogCaption(true), m_workingFolder, dialogFilter(true), &filter);
    if (path.isEmpty())
        return kCancelled;

    QString errorText;
    kerr_t result = KLIB_E_FAIL_S32;
    if (filter == kProjectFilter)
        result = loadFileData(path, errorText);
    else if (filter == kOlderFilter)
        result = loadV1Data(path, errorText);
    else
        errorText = QString::fromLatin1(Hlvd::kDifferentKindOfData);
    // After a failed load the former path stays recorded, even though an older file may already
    // have changed some slots.
    if (result >= 0)
        (void)setOpenedFilePath(path); // the file just read exists
    else
        showFailure(widget, "Load operation not complete due to an error.\n\n%1", errorText);
    return result;
}

kerr_t FileManager::saveFile(QWidget* widget)
{
    // An older .hlv file is not written back in place, as saving offers only the project format.
    if (!hasOpenedFile() || !hasSavableFileExtension(m_currentFilePath))
        return saveAsFile(widget);
    return saveAndRecord(widget, m_currentFilePath);
}

kerr_t FileManager::saveAsFile(QWidget* widget)
{
    QString suggestion = hasOpenedFile() ? m_currentFilePath : getDefaultFilePath();
    if (!hasSavableFileExtension(suggestion))
        (void)correctSaveFilePath(suggestion); // the dialog offers the suggestion either way

    QString filter = getFilterString(QFileInfo(suggestion).suffix());
    // The dialog's own overwrite question is turned off because the suffix is added afterwards: a
    // typed "plan" would be checked as it stands, while plan.hlvd is the file that gets written.
    // The question below therefore tests the final path.
    QString path = QFileDialog::getSaveFileName(widget, dialogCaption(false), suggestion, dialogFilter(false), &filter,
                                                QFileDialog::DontConfirmOverwrite);
    if (path.isEmpty())
        return kCancelled;
    (void)appendExtension(path, filter); // a filter the dialog did not offer leaves the path as typed

    if (QFileInfo::exists(path)) {
        QMessageBox box(QMessageBox::Question, kCaption,
                        tr("%1 already exists.\nDo you want to overwrite it?").arg(path),
                        QMessageBox::Yes | QMessageBox::No, widget);
        // Enter and Escape both mean No, so overwriting takes a deliberate Yes.
        box.setDefaultButton(QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
        MsgBox::keepTitleWhole(box);
        if (box.exec() != QMessageBox::Yes)
            return kCancelled;
    }
    return saveAndRecord(widget, path);
}

kerr_t FileManager::saveAndRecord(QWidget* widget, const QString& path)
{
    QString errorText;
    const kerr_t result = saveFileData(path, errorText);
    if (result < 0)
        showFailure(widget, "Save operation not complete due to an error.\n\n%1", errorText);
    else
        (void)setOpenedFilePath(path); // the file just written exists
    return result;
}

// The text in what needs a %1, where the reason goes.
void FileManager::showFailure(QWidget* widget, const char* what, const QString& errorText) const
{
    MsgBox::show(QMessageBox::Warning, widget, kCaption, QString::fromLatin1(what).arg(errorText), QMessageBox::Ok);
}

kerr_t FileManager::loadFileData(const QString& path, QString& errorText)
{
    // The cursor goes back when this returns, before the caller shows a failure box.
    const WaitCursor waiting;
    return m_document.loadData(path, errorText);
}

kerr_t FileManager::loadV1Data(const QString& path, QString& errorText)
{
    const WaitCursor waiting;
    return m_document.loadV1Data(path, errorText);
}

kerr_t FileManager::saveFileData(const QString& path, QString& errorText)
{
    const WaitCursor waiting;
    return m_document.saveData(path, errorText);
}

QString FileManager::dialogCaption(bool load) const
{
    return load ? QStringLiteral("Choose a document to load") : QStringLiteral("Choose a filename to save under");
}

QString FileManager::dialogFilter(bool load) const
{
    return load ? kOpenFilters : kProjectFilter;
}

QString FileManager::messageCaption() const
{
    return kCaption;
}
