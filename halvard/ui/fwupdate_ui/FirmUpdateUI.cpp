/*
 * Drives the firmware update dialog from construction to a loaded archive. initialize has to come
 * first: it copies the document's network settings into m_netInfo and starts the module updater,
 * which needs the MAC address from them. openFileSelect then runs a chain in which the first
 * failure skips the rest: unpack the archive, serve the module image, create the rack updater for
 * the archive's device type, build the rows. Button states follow from m_state, so changes of
 * state go through setUpdateUIState. Reports from the module updater's thread reach the widgets
 * through queued signals.
 */
#include "ui/fwupdate_ui/FirmUpdateUI.h"

#include "ui/fwupdate_ui/DeviceObject.h"
#include "ui/fwupdate_ui/ModelFirmUpdaterFactory.h"

#include "app/HlvdObject.h"

#include "AppLog/hlvdLogger.h"
#include "msgbox/MessageBoxes.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QRegularExpression>
#include <QStandardPaths>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

// Indexed by UPDATE_UI_STATE, so the order must match the enum. The last entry also serves as the
// name for a value out of range.
const char* const kStateNames[] = {
    "UPDATE_UI_NOFILE", "UPDATE_UI_FILE_ANALYZING", "UPDATE_UI_DEVICE_ANALYZING",
    "UPDATE_UI_READY",  "UPDATE_UI_UPDATING",       "NUM_OF_UPDATE_UI_STATE",
};

// "a.b.c.d" with four decimal numbers of 0 to 255, and nothing else.
bool dottedQuad(const QString& text, u8 out[4])
{
    // Empty parts are kept by split, so "10..0.1" has four parts and is refused below for the
    // empty one. On a refusal out may already be partly written, so it counts only when the answer
    // is true.
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (int i = 0; i < 4; ++i) {
        const QString& part = parts[i];
        if (part.isEmpty() || part.size() > 3)
            return false;
        // toInt alone would accept a sign, as in "+1", so the digits are checked first. With at
        // most three digits the number cannot overflow: "300" gets this far and is refused by the
        // 255 limit.
        for (const QChar c : part)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        const int value = part.toInt();
        if (value > 255)
            return false;
        out[i] = static_cast<u8>(value);
    }
    return true;
}

} // namespace

// The two action buttons start disabled; from then on updateUpdateButton and updateCancelButton
// decide. No engine exists yet, because initialize creates the module updater.
FirmUpdateUI::FirmUpdateUI(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags)
{
    m_form.setupUi(this);
    Qt::WindowFlags own = windowFlags();
    own &= ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowContextHelpButtonHint);
    own |= Qt::CustomizeWindowHint;
    setWindowFlags(own);
    connect(m_form.m_btnFileSelect, &QPushButton::clicked, this, &FirmUpdateUI::openFileSelect);
    connect(m_form.m_btnUpdate, &QPushButton::clicked, this, &FirmUpdateUI::startFirmUpdate);
    connect(m_form.m_btnCancel, &QPushButton::clicked, this, &FirmUpdateUI::cancelUpdate);
    connect(this, &FirmUpdateUI::signalOrvikTransferProgressValue, this,
            &FirmUpdateUI::orvikTransferProgressValueChanged);
    // The module updater emits these from its own thread. The queued connection moves the handling
    // to the GUI thread, where the rows and widgets may be touched.
    connect(this, &FirmUpdateUI::signalNfuAppCallback, this, &FirmUpdateUI::receiveNfuAppCallback,
            Qt::QueuedConnection);
    connect(this, &FirmUpdateUI::signalNfuAppErrorCallback, this, &FirmUpdateUI::receiveNfuAppErrorCallback,
            Qt::QueuedConnection);
    connect(this, &FirmUpdateUI::signalNfuSendDataCallback, this, &FirmUpdateUI::receiveNfuSendDataCallback,
            Qt::QueuedConnection);
    // The module updater has its interface ("Select" enabled): the wait for the service is over.
    connect(
        this, &FirmUpdateUI::signalNfuAppCallback, this,
        [this](uint kind, const QString&) {
            if (kind == NfuCallback_ORVIK_IF)
                showServiceWait(false);
        },
        Qt::QueuedConnection);
    m_form.m_btnUpdate->setEnabled(false);
    m_form.m_btnCancel->setEnabled(false);
    m_archivePath.clear();
    m_archiveFolder.clear();
    m_archiveFileName.clear();
}

// The order matters. Update mode is switched off while the links are still open, and the racks go
// back to the document only after the rows have let go of them. The rows are deleted last, when
// neither engine exists any more. The document must still be alive here, since
// connectAllRemoConDevices calls it.
FirmUpdateUI::~FirmUpdateUI()
{
    for (DeviceObject* row : m_rows)
        (void)row->updateModeOff(); // close-down: a row without a link has nothing to switch off
    for (DeviceObject* row : m_rows)
        (void)row->disconnectScp(); // close-down: a row without a link has nothing to close
    (void)connectAllRemoConDevices();
    m_rackUpdater.reset();
    // The engine thread stops here: no module report comes after this.
    m_moduleUpdater.reset();
    for (DeviceObject* row : m_rows)
        delete row;
    m_rows.clear();
}

void FirmUpdateUI::log(const char* format, ...)
{
    // A longer message is cut to 511 characters; vsnprintf ends the text with a zero in either
    // case.
    char line[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof(line), format, arguments);
    va_end(arguments);
    hlvdLogger_addLog(line);
}

NfuModuleIF* FirmUpdateUI::createModuleUpdater()
{
    // The caller takes ownership: initialize puts the result into m_moduleUpdater.
    return createOrvikModuleUpdater();
}

IModelFirmUpdater* FirmUpdateUI::createRackUpdater(u32 fileDeviceType)
{
    return ModelFirmUpdaterFactory::createObject(fileDeviceType);
}

// The results are ORed together, so a later success does not hide an earlier failure. Even without
// a document the module updater is created and initNfa is tried, and the combined result still
// reports the failure.
kerr_t FirmUpdateUI::initialize(Hlvd::HlvdObject* document)
{
    m_document = document;
    u32 result = 0;
    if (m_document != nullptr)
        result |= static_cast<u32>(m_document->getCurrentNetInfo(m_netInfo));
    else
        result |= KLIB_E_FAIL;
    m_moduleUpdater.reset(createModuleUpdater());
    if (!m_moduleUpdater)
        result |= KLIB_E_FAIL;
    // Disabled until a change of state reaches updateSelectButton, which enables it in NOFILE and
    // READY.
    m_form.m_btnFileSelect->setEnabled(false);
    if (m_moduleUpdater)
        result |= static_cast<u32>(initNfa());
    return static_cast<kerr_t>(result);
}

kerr_t FirmUpdateUI::initNfa()
{
    // The flag is set by initTftpServer, so this turns away a second start once the module image
    // is being served.
    if (m_moduleServerReady) {
        log("[ERROR] NFA has already initialized!");
        return 0;
    }
    // The address must have at least six parts separated by colons, read as hexadecimal: "1f"
    // gives 31. A part that is not a number becomes 0. With fewer parts the engine is not started,
    // and the NOFILE state enables "Select".
    const QStringList parts = m_netInfo.mac.split(QLatin1Char(':'), Qt::KeepEmptyParts);
    if (parts.size() < 6) {
        setUpdateUIState(UPDATE_UI_NOFILE);
        return KLIB_E_FAIL_S32;
    }
    u8 mac[6];
    for (int i = 0; i < 6; ++i)
        mac[i] = static_cast<u8>(parts[i].toUInt(nullptr, 16));
    const u32 result = m_moduleUpdater->InitializeNfa(this, mac);
    if (klib_failed(result)) {
        log("!!! Nfu InitializeNfa Error!");
        // Only a failure code with its lowest bit set is shown to the user; other failures are
        // just logged.
        if ((result & 1u) != 0)
            showMessage(MsgNfuConmonErr);
    } else {
        showServiceWait(true);
    }
    return static_cast<kerr_t>(result);
}

void FirmUpdateUI::showServiceWait(bool waiting)
{
    // The module updater sets its interface only once the control-and-monitoring service has taken
    // its connection; a service that refuses it is tried again and again, "Select" staying
    // disabled meanwhile. The empty path field beside it says why.
    m_form.m_lblFileName->setPlaceholderText(
        waiting ? QStringLiteral("Waiting for the Orvik Control and Monitoring service...") : QString());
}

void FirmUpdateUI::setUpdateUIState(UPDATE_UI_STATE state)
{
    // Stored before the three refreshes below, because they read m_state and not the argument.
    m_state = state;
    const u32 index = state <= NUM_OF_UPDATE_UI_STATE ? state : NUM_OF_UPDATE_UI_STATE;
    log("#### State Changed : %s", kStateNames[index]);
    updateUpdateButton();
    updateCancelButton();
    updateSelectButton();
}

// Also the slot for the rows' updateStateChanged, so a tick set or removed is taken into account
// at once. Ready and ticked must hold for the same half: a ready rack left unticked beside a
// ticked module in error does not enable the button.
kerr_t FirmUpdateUI::updateUpdateButton()
{
    bool enable = false;
    if (m_state == UPDATE_UI_READY) {
        for (const DeviceObject* row : m_rows) {
            const bool model =
                row->getDeviceState_model() == DeviceObject::DEVICESTATE_READY && row->isUpdateChecked_model();
            const bool orvik =
                row->getDeviceState_orvik() == DeviceObject::DEVICESTATE_READY && row->isUpdateChecked_orvik();
            if (model || orvik) {
                enable = true;
                break;
            }
        }
    }
    m_form.m_btnUpdate->setEnabled(enable);
    return 0;
}

void FirmUpdateUI::updateCancelButton()
{
    // Once a cancel has been requested the button goes grey, although the run is still in the
    // UPDATING state.
    m_form.m_btnCancel->setEnabled(m_state == UPDATE_UI_UPDATING && !m_cancelRequested);
}

void FirmUpdateUI::updateSelectButton()
{
    m_form.m_btnFileSelect->setEnabled(m_state == UPDATE_UI_NOFILE || m_state == UPDATE_UI_READY);
    // With "Select" usable there is nothing left to wait for, so the waiting text goes as well.
    if (m_form.m_btnFileSelect->isEnabled())
        showServiceWait(false);
}

int FirmUpdateUI::displayMessageBox(const MESSAGEBOX& message)
{
    // By kind: information, warning and critical with OK, a question with Yes and No (No the default).
    const QMessageBox::Icon icons[] = {QMessageBox::Information, QMessageBox::Warning, QMessageBox::Critical};
    // NoButton is not Yes, so callers that ask for consent take an unknown kind as a refusal. The
    // question is handled before the table is used, as icons has entries for 0 to 2 only.
    if (message.kind > 3)
        return QMessageBox::NoButton;
    if (message.kind == 3)
        return MsgBox::show(QMessageBox::Question, this, message.title, message.text,
                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    return MsgBox::show(icons[message.kind], this, message.title, message.text);
}

QString FirmUpdateUI::askArchivePath(const QString& startFolder)
{
    return QFileDialog::getOpenFileName(this, fileSelectCaption(), startFolder, QStringLiteral("Firmware File(*.bin)"));
}

// A running update refuses the close outright. Otherwise a failed half on some row asks for
// confirmation, and any answer but Yes keeps the dialog open.
void FirmUpdateUI::closeEvent(QCloseEvent* event)
{
    if (m_state == UPDATE_UI_UPDATING) {
        showMessage(MsgCannotExit);
        event->ignore();
        return;
    }
    if (hasUpdateFailedDevice() && showMessage(MsgQuitConfirmation) != QMessageBox::Yes) {
        event->ignore();
        return;
    }
    event->accept();
}

void FirmUpdateUI::keyPressEvent(QKeyEvent* event)
{
    // QDialog answers Escape by rejecting the dialog, which would end it in the middle of an
    // update. In the other states the key goes to the base class as usual.
    if (event->key() == Qt::Key_Escape && m_state == UPDATE_UI_UPDATING) {
        showMessage(MsgCannotExit);
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool FirmUpdateUI::hasUpdateFailedDevice() const
{
    for (const DeviceObject* row : m_rows)
        if (row->isUpdateFailed_model() || row->isUpdateFailed_orvik())
            return true;
    return false;
}

QString FirmUpdateUI::startFolder() const
{
    // The folder of the last archive is offered when the archive object says so. Otherwise the
    // choice falls from the documents folder to the home location and then to QDir::homePath,
    // moving on only when a location is empty.
    if (m_archive.checkRePushed())
        return m_archiveFolder;
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    return folder;
}

// Clears the old archive's rows before a new one is read. Update mode goes off first because that
// needs the links, and the rack updater ends before the rows are deleted.
void FirmUpdateUI::tearDownRows()
{
    for (DeviceObject* row : m_rows)
        (void)row->updateModeOff(); // close-down: a row without a link has nothing to switch off
    m_rackUpdater.reset();
    for (DeviceObject* row : m_rows)
        (void)row->disconnectScp(); // close-down: a row without a link has nothing to close
    for (DeviceObject* row : m_rows)
        delete row;
    m_rows.clear();
    // Row identifiers start again from 0, so a leftover entry could match a row of the next
    // archive.
    m_running = Running();
    m_form.m_DeviceObjframe->resize(m_form.m_DeviceObjframe->width(), 0);
}

kerr_t FirmUpdateUI::openFileSelect()
{
    if (hasUpdateFailedDevice() && showMessage(MsgReSelectConfirmation) != QMessageBox::Yes)
        return 0;
    const QString path = askArchivePath(startFolder());
    // Nothing has been torn down so far, so leaving the file dialog without a choice keeps the
    // present rows and state.
    if (path.isEmpty())
        return 0;
    tearDownRows();
    kerr_t result = readFile(path);
    if (!klib_failed(result))
        result = initTftpServer(m_moduleImagePath);
    u32 type = 0;
    if (!klib_failed(result))
        result = static_cast<kerr_t>(m_archive.getFileDeviceType(type));
    if (!klib_failed(result)) {
        // Racks taken for the previous archive go back to the document only when the device type
        // changes. With the same type they stay listed in m_releasedUnits, as the new rows are for
        // the same kind of rack.
        if (type != m_fileDeviceType)
            (void)connectAllRemoConDevices();
        m_fileDeviceType = type;
        // setupDeviceList reads both m_fileDeviceType and m_rackUpdater, so they are set before it
        // runs.
        m_rackUpdater.reset(createRackUpdater(type));
        result = m_rackUpdater ? setupDeviceList() : KLIB_E_FAIL_S32;
    }
    if (klib_failed(result))
        setUpdateUIState(UPDATE_UI_NOFILE);
    return result;
}

kerr_t FirmUpdateUI::readFile(const QString& path)
{
    m_archivePath = path;
    FirmUpdateUIFileManager::getFileInfo(path, m_archiveFolder, m_archiveFileName);
    QString productName;
    QStringList versions;
    const u32 unpacked = m_archive.unpack(path, nullptr, nullptr, productName, versions);
    if (klib_failed(unpacked)) {
        // Without the top bit the reason is left: 0x80000009 gives 9 and the permission message.
        // Reason 2 also overwrites the three information labels, which the other reasons leave
        // alone.
        switch (unpacked & 0x7fffffffu) {
        case 2:
            showMessage(MsgFileLocationError);
            m_form.m_lblInfo_type->setText(QStringLiteral("Illegal File"));
            m_form.m_lblInfo_modelVersion->setText(QStringLiteral("----"));
            m_form.m_lblInfo_orvikVersion->setText(QStringLiteral("----"));
            break;
        case 9:
            showMessage(MsgPermissionError);
            break;
        case 3:
        case 4:
        case 7:
        case 8:
        case 10:
            showMessage(MsgInvalidFile);
            break;
        default:
            showMessage(MsgFatalError);
            break;
        }
        m_form.m_lblFileName->clear();
        return static_cast<kerr_t>(unpacked);
    }
    m_archive.getModelFilePath(m_modelImagePath);
    m_archive.getOrvikFilePath(m_moduleImagePath);
    QString modelName;
    QString modelVersion;
    QString moduleVersions;
    QString allVersions;
    bool hasVersions = false;
    const u32 result = m_archive.getVersionInfo(productName, modelName, versions, m_archiveRackVersion, modelVersion,
                                                moduleVersions, allVersions, hasVersions);
    // Kept for onConnectedDeviceObj, which gives it to a new row as the maximum of its module
    // progress.
    m_moduleImageSize = FirmUpdateUIFileManager::getFileSize(m_moduleImagePath);
    m_form.m_lblFileName->setText(m_archivePath);
    m_form.m_lblInfo_type->setText(modelName);
    if (hasVersions) {
        m_form.m_lblInfo_modelVersion->setText(convertDispModelVerFromFileVer(modelVersion));
        m_form.m_lblInfo_orvikVersion->setText(moduleVersions);
        // Spaces, commas and dots all separate, and a run of them counts as one: "1, 2.30" gives
        // major 1, minor 2 and bugfix 30. Major and minor keep only their low 8 bits, bugfix its
        // low 16.
        const QStringList parts = moduleVersions.split(QRegularExpression(QStringLiteral("[ ,.]+")));
        // A text of fewer than three numbers leaves the missing ones 0.
        T_VERSION version{};
        if (parts.size() > 0)
            version.major = static_cast<u8>(parts[0].toUInt());
        if (parts.size() > 1)
            version.minor = static_cast<u8>(parts[1].toUInt());
        if (parts.size() > 2)
            version.bugfix = static_cast<u16>(parts[2].toUInt());
        if (m_moduleUpdater)
            m_moduleUpdater->setOrvikFileZupSoftVersion(version);
    }
    return static_cast<kerr_t>(result);
}

kerr_t FirmUpdateUI::initTftpServer(const QString& path)
{
    log("NfuCallback_ORVIK_IF");
    u8 address[4] = {};
    // The whole path, however long: the module updater refuses what it cannot hold.
    const std::wstring widePath = path.toStdWString();
    // Starts as a failure, so a missing module updater or an IPv4 text that dottedQuad refuses
    // ends in the error branch without a call to the engine.
    u32 result = KLIB_E_FAIL;
    if (m_moduleUpdater && dottedQuad(m_netInfo.ipv4, address))
        result = m_moduleUpdater->InitializeTftp(address, kModuleServerPort, widePath.c_str());
    if (klib_failed(result)) {
        log("[ERROR] Nfu InitializeTftp Err");
        deviceErr_orvikAll();
        return static_cast<kerr_t>(result | KLIB_E_FAIL);
    }
    // From here on requestModuleSearch is allowed to ask for the modules.
    m_moduleServerReady = true;
    return static_cast<kerr_t>(result);
}
