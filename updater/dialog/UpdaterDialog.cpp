/*
 * Drives the update window: it loads an image, has the Updater connect and send it, and shows what
 * comes back. loadUpdateFile fills m_updateFile, straight from the file in boot mode and through
 * the archive manager in program mode. The buttons start commands with execCommand, and the
 * updater replies by signals: codes to onRcvMsgCode, percentages to onRcvProgress and the end to
 * onCommandCompleted. Updating is enabled only after a connect whose device name matches the
 * image. The updater keeps a pointer to m_updateFile, so the buttons are off while a command runs
 * and the updater is destroyed first.
 */
#include "dialog/UpdaterDialog.h"

#include "dialog/AboutDialog.h"
#include "dialog/UpdaterVersion.h"
#include "files/IniSettings.h"
#include "files/Utility.h"
#include "msgbox/MessageBoxes.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenuBar>
#include <QMessageBox>

// The leading 2 is the type that displayMessageBox maps to the critical icon; title and body
// follow.
const UpdaterDialog::MESSAGEBOX UpdaterDialog::MsgBox_FileLocationError = {
    2, "FILE READ ERROR",
    "Cannot unpack the file.\nFile path may be too long.\nMake sure that the file path is less than 260 characters."};
const UpdaterDialog::MESSAGEBOX UpdaterDialog::MsgBox_PermissionError = {
    2, "FILE READ ERROR",
    "Cannot unpack the file.\nUser directory cannot be edited.\nMake sure that edits to this directory are permitted."};
const UpdaterDialog::MESSAGEBOX UpdaterDialog::MsgBox_InvalidFile = {2, "FILE READ ERROR",
                                                                     "Invalid file.\nSelect a valid file."};
const UpdaterDialog::MESSAGEBOX UpdaterDialog::MsgBox_FatalError = {
    2, "FATAL ERROR", "Unexpected error occurred.\nPlease restart the Update software and try again."};

namespace {

// Appended to the texts for codes 6 and 14, the two about writing the file; the leading newline
// puts it on its own line.
const char kRestart[] = "\nPlease power off and power on.\nand Restart this Update Program.";
// Used twice: for code 17, and when the names differ after a connect that itself succeeded.
const char kMismatch[] = "[ERROR:112] Device was mismatched.";

} // namespace

UpdaterDialog::UpdaterDialog(UPDATE_MODE mode, QWidget* parent)
    : QDialog(parent), ui(new Ui_UpdaterDialog), m_mode(mode)
{
    ui->setupUi(this);
    setStyleSheet("QWidget{font-size:12px}");
    setSizeGripEnabled(false);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint);
    addAboutMenu();
    setWindowTitle(QStringLiteral("Update Program V%2%3")
                       .replace("%2", UPDATER_VERSION_TEXT)
                       .replace("%3", mode == UPDATE_MODE_BOOT ? " BootMode" : ""));

    // Address, port and MAC address are taken from the settings once. The two line edits below
    // only display them; this code does not read them back.
    IniSettings* settings = IniSettings::getInstance();
    const QString address = settings->getTargetIPAddress();
    const quint32 port = settings->getTargetPortNumber();
    const QByteArray mac = settings->getTargetMACAddress();
    m_updater.reset(new Updater(mode));
    m_updater->setTarget(address, port, mac);
    // Only the address is handed over, so later selections refill the same object and this call is
    // not repeated.
    m_updater->setUpdateFile(&m_updateFile);
    ui->lineEditIPAddress->setText(address);
    ui->lineEditTCPPort->setText(QString::number(port));

    // The receiver lives in the GUI thread, so signals emitted on the worker thread are queued and
    // the slots may touch widgets. They arrive in the order sent, which puts the codes ahead of
    // the completion.
    connect(m_updater.get(), &Updater::sendMessage, this, &UpdaterDialog::onRcvMsgCode);
    connect(m_updater.get(), &Updater::progress, this, &UpdaterDialog::onRcvProgress);
    connect(m_updater.get(), &Updater::commandCompleted, this, &UpdaterDialog::onCommandCompleted);
    connect(ui->pushBtnSelectFile, &QPushButton::clicked, this, &UpdaterDialog::onButtonClickedSelectFile);
    connect(ui->pushBtnConnectTarget, &QPushButton::clicked, this, &UpdaterDialog::onButtonClickedConnectTarget);
    connect(ui->pushBtmUpdate, &QPushButton::clicked, this, &UpdaterDialog::onButtonClickedUpdate);

    // A start image that does not load leaves the file fields empty, which is what they show.
    (void)loadUpdateFile(startImagePath(mode, mode == UPDATE_MODE_PROGRAM ? settings->getProgrmFilePath() : QString()));

    // A start image that loaded does not enable these. Connecting is enabled by
    // onButtonClickedSelectFile, updating by updateButtons after a match.
    ui->pushBtnConnectTarget->setEnabled(false);
    ui->pushBtmUpdate->setEnabled(false);
    clearTarget();
    updateFileInfo();
    ui->progressBar->setRange(0, 100);
    ui->progressBar->setValue(0);
}

UpdaterDialog::~UpdaterDialog()
{
    // The thread reads the image: it ends before the image goes.
    m_updater.reset();
}

// Boot mode has one fixed file name. Program mode prefers the path from the settings, returned as
// it stands and possibly relative, since loadUpdateFile resolves it. Otherwise the first *.bin in
// the program folder is taken, and an empty string if there is none.
QString UpdaterDialog::startImagePath(UPDATE_MODE mode, const QString& programSetting)
{
    const QString folder = Utility::getAppDirPath();
    // Plain concatenation: the folder path has to end with a separator.
    if (mode == UPDATE_MODE_BOOT)
        return folder + "boot.bin";
    if (!programSetting.isEmpty())
        return programSetting;
    const QDir dir(folder);
    // Unsorted, so with several *.bin files the file system's order decides which one is taken.
    const QStringList found = dir.entryList({"*.bin"}, QDir::Files, QDir::Unsorted);
    return found.isEmpty() ? QString() : dir.absoluteFilePath(found.first());
}

void UpdaterDialog::addAboutMenu()
{
    // On macOS the menu bar is the application's and "&About" moves into the application menu;
    // elsewhere the bar sits in the window and the menu needs a title to be reachable.
    auto* bar = new QMenuBar(this);
#ifdef Q_OS_MACOS
    QMenu* menu = bar->addMenu(QString());
#else
    QMenu* menu = bar->addMenu(tr("&Help"));
#endif
    QAction* about = menu->addAction(tr("&About"));
    about->setObjectName("actionAbout");
    connect(about, &QAction::triggered, this, &UpdaterDialog::onMenuAbout);
}

void UpdaterDialog::onMenuAbout()
{
    AboutDialog about(this);
    about.exec();
}

// Returns true only when an image was loaded. An empty path, as from a cancelled file dialog,
// returns before anything is changed, so the image loaded earlier stays in use.
bool UpdaterDialog::loadUpdateFile(QString path)
{
    if (path.isEmpty())
        return false;
    if (QDir::isRelativePath(path))
        path = QDir(Utility::getAppDirPath()).absoluteFilePath(path);
    // Shown before the file is checked, so a path that fails stays visible beside the empty name
    // and version.
    ui->lineEditFileName->setText(QDir::toNativeSeparators(path));
    // Reset ahead of the checks, so that a failure below does not leave the previous image's data
    // in place.
    m_updateFile.initialize();
    if (!QFileInfo(path).isFile())
        return false;
    if (m_mode == UPDATE_MODE_BOOT)
        return m_updateFile.load(path, true);
    // Any status other than 0 stops here, including those for which unpackFile shows no box. On
    // success the image is not the chosen file itself but the one the archive manager names for
    // the model.
    if (unpackFile(path) != 0)
        return false;
    QString image;
    m_archiveManager.getModelFilePath(image);
    return m_updateFile.load(image, false);
}

// The top bit is masked off for choosing the message only: 3 and 0x80000003 both show the invalid
// file box, while the caller gets the status unchanged. A status that is not listed, such as 6,
// shows nothing but still makes the load fail.
u32 UpdaterDialog::unpackFile(QString path)
{
    QString productName;
    QStringList versions;
    const u32 status = m_archiveManager.unpack(path, nullptr, nullptr, productName, versions);
    switch (status & 0x7FFFFFFFu) {
    case 1:
    case 5:
    case 11:
        displayMessageBox(MsgBox_FatalError);
        break;
    case 2:
        displayMessageBox(MsgBox_FileLocationError);
        break;
    case 9:
        displayMessageBox(MsgBox_PermissionError);
        break;
    case 3:
    case 4:
    case 7:
    case 8:
    case 10:
        displayMessageBox(MsgBox_InvalidFile);
        break;
    default:
        break;
    }
    return status;
}

void UpdaterDialog::displayMessageBox(const MESSAGEBOX& record)
{
    // By type: information, warning and critical with OK, a question with Yes and No (No the default).
    const QMessageBox::Icon icons[] = {QMessageBox::Information, QMessageBox::Warning, QMessageBox::Critical};
    // Keeps the index within the three icons; type 3 is the question and takes its own branch.
    // Other types show no box.
    if (record.type < 0 || record.type > 3)
        return;
    if (record.type == 3)
        MsgBox::show(QMessageBox::Question, this, record.title, record.body, QMessageBox::Yes | QMessageBox::No,
                     QMessageBox::No);
    else
        MsgBox::show(icons[record.type], this, record.title, record.body);
}

// For an H or L series archive the name on screen comes from the archive manager. isMatchModel
// still compares the name held in m_updateFile, so the two can differ.
void UpdaterDialog::updateFileInfo()
{
    QString product = m_updateFile.productName;
    if (m_mode == UPDATE_MODE_PROGRAM && (m_archiveManager.isHSeries() || m_archiveManager.isLSeries()))
        m_archiveManager.getModelName(product);
    ui->lineEditFileProductName->setText(product);
    ui->lineEditFileVersion->setText(m_updateFile.version);
}

void UpdaterDialog::clearTarget()
{
    ui->lineEditTargetProductName->clear();
    ui->lineEditTargetVersion->clear();
    ui->textEditMessageBox->clear();
}

void UpdaterDialog::onButtonClickedSelectFile()
{
    // Cancelling returns an empty path: the loaded image stays, but the lines below still clear
    // the target, so a new connect is needed before an update.
    const QString path = QFileDialog::getOpenFileName(this, "Open", QString(), "binary files (*.bin);;All Files (*.*)");
    // A file that does not load shows as empty fields (an archive that does not unpack also says why).
    (void)loadUpdateFile(path);
    ui->pushBtnConnectTarget->setEnabled(true);
    // m_connected may still be true from the last connect. Turning the button off here forces
    // another connect, which checks the newly chosen image against the device.
    ui->pushBtmUpdate->setEnabled(false);
    clearTarget();
    updateFileInfo();
}

void UpdaterDialog::onButtonClickedConnectTarget()
{
    ui->progressBar->setValue(0);
    ui->textEditMessageBox->clear();
    // Only code 21 can set this again, so a connect that fails leaves the update button off.
    m_connected = false;
    ui->lineEditTargetProductName->clear();
    ui->lineEditTargetVersion->clear();
    // Done before the command starts, so that no second command and no new file can come in while
    // the thread is using the image.
    updateButtons(true);
    m_updater->execCommand(COMMAND_CONNECT);
}

void UpdaterDialog::onButtonClickedUpdate()
{
    // Needed for each run, because onRcvProgress only ever raises the bar.
    ui->progressBar->setValue(0);
    ui->textEditMessageBox->setText(" updating firmware.... ");
    updateButtons(true);
    m_updater->execCommand(COMMAND_UPDATE);
}

// The bar moves forward only and ignores values above its maximum of 100. After 100, for example,
// a later report of 70 changes nothing.
void UpdaterDialog::onRcvProgress(uint32_t percent)
{
    const int value = static_cast<int>(percent);
    if (ui->progressBar->value() < value && value <= ui->progressBar->maximum())
        ui->progressBar->setValue(value);
}

// The message codes were handled before this, so m_connected and the file's updated flag already
// hold the result when the buttons are set.
void UpdaterDialog::onCommandCompleted()
{
    updateButtons(false);
    activateWindow();
}

void UpdaterDialog::updateButtons(bool busy)
{
    if (busy) {
        ui->pushBtmUpdate->setEnabled(false);
        ui->pushBtnConnectTarget->setEnabled(false);
        ui->pushBtnSelectFile->setEnabled(false);
        return;
    }
    // A device match alone is not enough: the image must carry a product name and must not have
    // been written already, which code 22 records.
    ui->pushBtmUpdate->setEnabled(m_connected && !m_updateFile.updated && !m_updateFile.productName.isEmpty());
    ui->pushBtnConnectTarget->setEnabled(true);
    // Boot mode works on its fixed boot.bin, so there the button stays off after a command.
    ui->pushBtnSelectFile->setEnabled(m_mode == UPDATE_MODE_PROGRAM);
}

// Compares the trimmed names exactly, case included. One device name is refused outright, even if
// the image carries the same one. Two empty names do count as a match, but updateButtons then
// still asks for a product name.
bool UpdaterDialog::isMatchModel() const
{
    if (!m_updater)
        return false;
    const QString product = m_updateFile.productName.trimmed();
    const QString device = m_updater->deviceName().trimmed();
    if (device == "Kovar-A")
        return false;
    return product == device;
}

// The number in brackets is not the code: 9 gives ERROR:005 and 19 gives ERROR:008. Codes without
// a text, 21 among them, return a null string, which onRcvMsgCode tests for.
QString UpdaterDialog::messageText(uint16_t code)
{
    switch (code) {
    case 1:
        return "[ERROR:001]  Command transmission was failed.  (Securement of communication pathway )";
    case 2:
        return "[ERROR:002]  Command transmission was failed.  (Acquisition of communication control authority)";
    case 3:
        return "[ERROR:003]  Command transmission was failed.  (Control authority open)";
    case 4:
        return "[ERROR:004]  Command transmission was failed.  (Disconnection of communication pathway )";
    case 5:
        return "[ERROR:101]  Command transmission was failed.  (Update changeover)";
    case 6:
        return QString("[ERROR:102]  Command transmission was failed.  (File writing)") + kRestart;
    case 7:
        return "[ERROR:104]  Command transmission was failed.  (Version acquisition)";
    case 8:
        return "[ERROR:105]  Command transmission was failed.  (Acquisition of device name)";
    case 9:
        return "[ERROR:005]  Communication pathway couldn't be secured.";
    case 10:
        return "[ERROR:006]  Control authority couldn't be obtained.";
    case 13:
        return "[ERROR:106]  Update changeover was failed.";
    case 14:
        return QString("[ERROR:107]  File writing was failed.") + kRestart;
    case 15:
        return "[ERROR:108]  Version acquisition was failed.";
    case 16:
        return "[ERROR:109]  Obtaining device name was failed.";
    case 17:
        return kMismatch;
    case 18:
        return "[ERROR:110]  The command is wrong.";
    case 19:
        return "[ERROR:008]  An illegal command has been being transmitted.";
    case 20:
        return "[ERROR:009]  H Series is not an update mode.";
    case 22:
        return "Update was completed.\nClose this Update Program.";
    default:
        return QString();
    }
}

// Each text replaces the one before, so the last code of a run is what the user reads. After 17,
// 14 and 6 the box shows the text for 6 with its advice to power off and on.
void UpdaterDialog::onRcvMsgCode(uint16_t code)
{
    // 21 says only that the device answered. Whether the image fits is decided here, and name and
    // version are shown even on a mismatch so that the user can see what is connected.
    if (code == 21) {
        m_connected = isMatchModel();
        ui->textEditMessageBox->setText(m_connected ? "Connection was completed." : kMismatch);
        ui->lineEditTargetProductName->setText(m_updater->deviceName());
        ui->lineEditTargetVersion->setText(m_updater->versionText());
        return;
    }
    const QString text = messageText(code);
    // An unknown code leaves the previous message standing instead of blanking the box.
    if (text.isNull())
        return;
    ui->textEditMessageBox->setText(text);
    if (code == 22)
        m_updateFile.setUpdated(true);
}

void UpdaterDialog::closeEvent(QCloseEvent* event)
{
    // While a command runs the event is ignored and the window stays, so closing it cannot break
    // off a write halfway.
    if (m_updater && m_updater->isRunning())
        event->ignore();
    else
        event->accept();
    m_archiveManager.removeUnpackedFolder();
}

// Drops one trailing lowercase "a": "V201a" becomes "V201", while "V201" and an empty string come
// back unchanged. The parameter is a copy, so the caller's string is not touched.
QString UpdaterDialog::getDispModelVerFromFileVer(QString version)
{
    if (version.endsWith('a'))
        version.chop(1);
    return version;
}
