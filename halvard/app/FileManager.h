#pragma once
// Looks after the document's project files: runs the open and save dialogs, keeps the current
// project path, the working folder, the untitled name, the current extension and the dirty flag,
// asks whether to save changes before a project is replaced or the program quits, calls the
// document's readers and writer under a wait cursor and reports their failures in message boxes
// captioned "Halvard".
//
// The open dialog offers "Halvard File(*.hlvd)" and "HalvardV1 File(*.hlv)"; the filter chosen
// there, not the file's suffix, picks the reader. Projects are always saved as ".hlvd". The dirty
// flag is not kept by edits: the document sets it before opening and quitting. The working folder
// follows the last file recorded and starts in the documents folder (the home folder when there
// is none).
//
// Results: 0 or more success, KLIB_E_FAIL failure, 0x80000001 cancelled by the user (a dialog
// closed without a name, an overwrite refused). GUI thread only.
#include "app/HlvdStatus.h"

#include <QObject>
#include <QString>

class QWidget;

namespace Hlvd {
class HlvdObject;
constexpr kerr_t kCancelled = static_cast<kerr_t>(0x80000001u);
} // namespace Hlvd

class FileManager : public QObject {
    Q_OBJECT
public:
    FileManager(Hlvd::HlvdObject& document, QObject* parent);
    ~FileManager() override;

    // The documents folder, else the home location, else the home folder.
    QString getDefaultWorkingDirectory() const;
    QString getCurrentWorkingDirectory() const { return m_workingFolder; }
    // Takes a folder that exists; KLIB_E_FAIL and no change for an empty text or anything else.
    [[nodiscard]] kerr_t setCurrentWorkingDirectory(const QString& folder);
    bool hasOpenedFile() const { return !m_currentFilePath.isEmpty(); }
    // The current file path, or the default file path when there is none.
    QString getCurrentFilePath() const;
    // Working folder + "/Untitled N." + current extension; N is taken when first needed and kept
    // until another file is recorded.
    QString getDefaultFilePath() const;
    bool isDocumentDirty() const { return m_dirty; }
    bool setDocumentDirty(bool dirty);
    QString getCurrentExtension() const { return m_currentExtension; }
    // "hlvd" and "hlv" (any letter case) to their dialog filters and back; empty otherwise.
    QString getFilterString(const QString& extension) const;
    QString getExtensionString(const QString& filter) const;
    // Replaces the suffix of the path's file name (or adds one) by the filter's extension;
    // KLIB_E_FAIL and no change for another filter.
    [[nodiscard]] kerr_t appendExtension(QString& path, const QString& filter) const;
    // The file name's suffix is exactly "hlvd".
    bool hasSavableFileExtension(const QString& path) const;
    // A path without the suffix "hlvd" becomes the default file path with ".hlvd".
    [[nodiscard]] kerr_t correctSaveFilePath(QString& path);
    // Records the file last opened or saved (an empty path records none); a path that names no
    // existing file changes nothing and gives KLIB_E_FAIL.
    [[nodiscard]] kerr_t setOpenedFilePath(const QString& path);
    [[nodiscard]] kerr_t initDocumentStatus();

    // With the dirty flag set: "Save changes to ... ?" with Yes, No and Cancel. The button
    // pressed, No without a question while the flag is clear.
    int askSaveAsChanges(QWidget* widget) const;
    int askSaveChanges(QWidget* widget) const;
    // Whether the document may go: false after Cancel or a failed or cancelled save.
    [[nodiscard]] bool aboutToClose(QWidget* widget);
    [[nodiscard]] bool canDiscardDocument(QWidget* widget);
    [[nodiscard]] kerr_t newFile(QWidget* widget);
    [[nodiscard]] kerr_t newFileData();
    [[nodiscard]] kerr_t loadFile(QWidget* widget);
    [[nodiscard]] kerr_t saveFile(QWidget* widget);
    [[nodiscard]] kerr_t saveAsFile(QWidget* widget);
    [[nodiscard]] kerr_t loadFileData(const QString& path, QString& errorText);
    [[nodiscard]] kerr_t loadV1Data(const QString& path, QString& errorText);
    [[nodiscard]] kerr_t saveFileData(const QString& path, QString& errorText);

    QString dialogCaption(bool load) const;
    QString dialogFilter(bool load) const;
    QString messageCaption() const;

signals:
    void dirtyChanged(bool dirty);
    void fileChanged();

private:
    int askToSave(QWidget* widget, const QString& named) const;
    // Saves to the path and records it, or shows why not; the writer's status.
    [[nodiscard]] kerr_t saveAndRecord(QWidget* widget, const QString& path);
    void showFailure(QWidget* widget, const char* what, const QString& errorText) const;

    QString m_currentFilePath;
    QString m_currentExtension;
    bool m_dirty = false;
    mutable int m_untitledCounter = 1;
    mutable QString m_untitledName;
    QString m_workingFolder;
    Hlvd::HlvdObject& m_document;
};
