#pragma once
// The updater's one window. It loads the image (program mode: through an update archive; boot
// mode: "boot.bin" directly), hands "connect" and "update" to the worker thread and shows what
// the thread reports: one message text at a time, a progress bar that only moves forward, and
// the buttons enabled as the state allows. The dialog does no network work itself.
#include "files/UpdateFile.h"
#include "fwarchive/FirmUpdateUIFileManager.h"
#include "ui_UpdaterDialog.h"
#include "worker/Updater.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <memory>

class QCloseEvent;

class UpdaterDialog : public QDialog {
    Q_OBJECT
public:
    struct MESSAGEBOX {
        int type; // 0 information, 1 warning, 2 critical, 3 question
        QString title;
        QString body;
    };
    static const MESSAGEBOX MsgBox_FileLocationError;
    static const MESSAGEBOX MsgBox_PermissionError;
    static const MESSAGEBOX MsgBox_InvalidFile;
    static const MESSAGEBOX MsgBox_FatalError;

    explicit UpdaterDialog(UPDATE_MODE mode, QWidget* parent = nullptr);
    ~UpdaterDialog() override;

    // The text a message code shows; null for the codes that change nothing (and for 21, whose
    // text depends on the model check).
    static QString messageText(uint16_t code);

    Updater* updater() const { return m_updater.get(); }
    const UpdateFile& updateFile() const { return m_updateFile; }

public slots:
    void onButtonClickedSelectFile();
    void onButtonClickedConnectTarget();
    void onButtonClickedUpdate();
    void onRcvMsgCode(uint16_t code);
    void onRcvProgress(uint32_t percent);
    void onCommandCompleted();
    void onMenuAbout();

protected:
    void addAboutMenu();
    [[nodiscard]] bool loadUpdateFile(QString path);
    [[nodiscard]] u32 unpackFile(QString path);
    void updateFileInfo();
    void updateButtons(bool busy);
    bool isMatchModel() const;
    void displayMessageBox(const MESSAGEBOX& record);
    void closeEvent(QCloseEvent* event) override;
    static QString getDispModelVerFromFileVer(QString version);

private:
    // The "PROGRAM" setting, or the first "*.bin" file of the program's folder.
    static QString startImagePath(UPDATE_MODE mode, const QString& programSetting);
    void clearTarget();

    std::unique_ptr<Ui_UpdaterDialog> ui;
    UPDATE_MODE m_mode;
    std::unique_ptr<Updater> m_updater;
    UpdateFile m_updateFile;
    bool m_connected = false;
    FirmUpdateUIFileManager m_archiveManager;
};
