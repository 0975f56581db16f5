/*
 * Holds the TCP client for one rack and ties it to the update protocol object. The setters each
 * mark their part of the setup, Build opens the way once all parts are there, and Connect creates
 * a client and starts connecting. Socket events only wake the task; runCallback then hands this
 * object to the client, and the on... methods move m_state, note errors and pass received answers
 * to the protocol. m_state decides which requests are accepted, while m_linkLost tells the
 * sequence that a standing connection has gone. The comparison methods judge the rack's type and
 * version against the update file.
 */
#include "fwupdate/mfu/ModelFirmwareUpdate.h"

#include "AppLog/hlvdLogger.h"
#include "KLIB/klib_status.h"
#include "vcom/VComTcpClientSocket.h"
#include "vcom/VComTypes.h"

#include <cstring>
#include <new>

namespace {

struct ProductPrefix {
    const char* prefix;
    MFU_DEVICE_TYPE type;
};

// Tried in this order; a product name matches a row when it begins with the row's text.
const ProductPrefix kProducts[] = {
    {"Strom-A", MFU_DEVICE_TYPE_STROM_A}, {"Kovar-A", MFU_DEVICE_TYPE_KOVAR_A}, {"H-Series", MFU_DEVICE_TYPE_H_SERIES},
    {"Ilmar-A", MFU_DEVICE_TYPE_ILMAR_A}, {"Vesk", MFU_DEVICE_TYPE_VESK},       {"Lumo-Q7", MFU_DEVICE_TYPE_LUMO_Q7},
    {"Tarn-B2", MFU_DEVICE_TYPE_TARN_2},  {"Tarn-A2", MFU_DEVICE_TYPE_TARN_2},
};

// Longest silence that checkWriteProgress accepts: 30000 ms still passes, 30001 ms fails.
const u32 kWriteNoAnswerMs = 30000;

// The size must be at least 1, because size - 1 would wrap around at 0. Longer text is cut, and
// the result is always terminated.
void copyText(char* out, u32 size, const char* text)
{
    const size_t length = strnlen(text, size - 1);
    std::memcpy(out, text, length);
    out[length] = '\0';
}

bool isVersionLetter(char c)
{
    return c == 'R' || c == 'r' || c == 'V' || c == 'v';
}

// Upper and lower case belong to the same family: 'R' and 'r' form one, 'V' and 'v' the other.
bool isReleaseFamily(char c)
{
    return c == 'R' || c == 'r';
}

} // namespace

ModelFirmwareUpdate::~ModelFirmwareUpdate()
{
    deleteClient();
}

// Clearing the pointer matters as much as the delete: runCallback, Disconnect and closeLink take
// null as "no connection".
void ModelFirmwareUpdate::deleteClient()
{
    // Deleting closes the layer socket (stop() first would forget it open).
    delete m_client;
    m_client = nullptr;
}

// The setup bit is set only after the address was accepted, since Build goes by these bits alone.
s32 ModelFirmwareUpdate::setMyIPAddress(const char* address)
{
    if (address == nullptr || m_ownAddress.set(NETC_AF_INET, address) != VCOM::VCOM_OK) {
        return KLIB_E_FAIL_S32;
    }
    m_setup |= SETUP_OWN_ADDRESS;
    return 0;
}

s32 ModelFirmwareUpdate::setTargetIPAddress(const char* address)
{
    if (address == nullptr || m_rackAddress.set(NETC_AF_INET, address) != VCOM::VCOM_OK) {
        return KLIB_E_FAIL_S32;
    }
    m_setup |= SETUP_RACK_ADDRESS;
    return 0;
}

s32 ModelFirmwareUpdate::setFirmware(const char* path, MFU_DEVICE_TYPE type, const char* version)
{
    // A path cut to fit would name another file: refused whole.
    if (path == nullptr || strnlen(path, kPathMax + 1) > kPathMax) {
        return KLIB_E_FAIL_S32;
    }
    copyText(m_filePath, sizeof m_filePath, path);
    m_fileType = type;
    // Unlike the path, a version that is too long is cut, and a null version is no error.
    copyText(m_fileVersion, sizeof m_fileVersion, version != nullptr ? version : "");
    m_setup |= SETUP_FIRMWARE;
    return 0;
}

s32 ModelFirmwareUpdate::setWakeupInterface(MFUTaskWakeupIF* wakeup, u8 row)
{
    if (wakeup == nullptr) {
        return KLIB_E_FAIL_S32;
    }
    m_wakeup = wakeup;
    m_row = row;
    m_setup |= SETUP_WAKEUP;
    return 0;
}

// Missing setup is not reported: the result is 0 and the state stays as it was. Connect goes by
// the state, so that is where it shows.
s32 ModelFirmwareUpdate::Build()
{
    if (m_setup == SETUP_ALL) {
        m_state = CONNECTION_STATE_INITIALIZED;
        setConnectionLog("OK : INITIALIZED");
    }
    return 0;
}

// May be called again while still connecting: the sequence's next try replaces the unanswered
// client with a new one. The state changes only after both start and connect were accepted, so a
// failed first attempt leaves it initialized.
s32 ModelFirmwareUpdate::Connect()
{
    if (m_state != CONNECTION_STATE_INITIALIZED && m_state != CONNECTION_STATE_CONNECTING) {
        return KLIB_E_FAIL_S32;
    }
    deleteClient();
    // The flag spoke of the previous client; left set, it would make the sequence give up steps on
    // the new connection.
    m_linkLost = false;
    m_client = new (std::nothrow) VCOM::VComTcpClientSocket();
    if (m_client == nullptr) {
        return KLIB_E_FAIL_S32;
    }
    const u32 started = m_client->start(0, *this);
    if (klib_failed(started)) {
        deleteClient();
        return static_cast<s32>(started);
    }
    const u32 connecting = m_client->connect(m_ownAddress, m_rackAddress, kRackPort);
    if (klib_failed(connecting)) {
        deleteClient();
        return static_cast<s32>(connecting);
    }
    m_state = CONNECTION_STATE_CONNECTING;
    setConnectionLog("CONNECTING");
    return 0;
}

s32 ModelFirmwareUpdate::Disconnect()
{
    // The range test depends on the order of the CONNECTION_STATE values, from connecting to
    // disconnecting.
    if (m_state < CONNECTION_STATE_CONNECTING || m_state > CONNECTION_STATE_DISCONNECTING || m_client == nullptr) {
        return KLIB_E_FAIL_S32;
    }
    // Refused while the protocol is busy. The state then stays unchanged, which the sequence's
    // disconnect step takes as a failed try.
    if (m_protocol.isBusy()) {
        return KLIB_E_FAIL_S32;
    }
    const u32 result = m_client->disconnect();
    // Only an accepted request changes the state; onDisconnected later takes it back to
    // initialized.
    if (!klib_failed(result)) {
        m_state = CONNECTION_STATE_DISCONNECTING;
    }
    setConnectionLog("DISCONNECTING");
    return static_cast<s32>(result);
}

void ModelFirmwareUpdate::closeLink()
{
    if (m_client == nullptr) {
        return;
    }
    deleteClient();
    // The deleted client can report nothing more, so the state is put back here instead of in
    // onDisconnected.
    if (m_state > CONNECTION_STATE_INITIALIZED) {
        m_state = CONNECTION_STATE_INITIALIZED;
        setConnectionLog("OK : CLOSED");
    }
}

s32 ModelFirmwareUpdate::startTransfer()
{
    if (m_state != CONNECTION_STATE_CONNECTED) {
        return KLIB_E_FAIL_S32;
    }
    // The transferer is built before the command goes out, so the file is open when the rack
    // starts to ask for data. If building fails, the rack is sent nothing.
    const s32 built = m_protocol.buildTransferer();
    if (built < 0) {
        hlvdLogger_addLog("[Error] Build Transferer");
        return built;
    }
    return m_protocol.sendCommand(CMD_TYPE_FILEPUT);
}

s32 ModelFirmwareUpdate::startWriting()
{
    if (m_state != CONNECTION_STATE_CONNECTED) {
        return KLIB_E_FAIL_S32;
    }
    return m_protocol.sendCommand(CMD_TYPE_START_WRITE);
}

// The send status is ignored, because the time without an answer decides: a rack that stays silent
// too long fails a later call.
s32 ModelFirmwareUpdate::checkWriteProgress()
{
    if (m_protocol.getNoAckTimeInWriting() > kWriteNoAnswerMs) {
        return KLIB_E_FAIL_S32;
    }
    (void)m_protocol.sendCommand(CMD_TYPE_GET_UPDATESTATE);
    return 0;
}

// Only the beginning has to match, with case respected: "Vesk-2" gives MFU_DEVICE_TYPE_VESK,
// "vesk" gives MFU_DEVICE_TYPE_UNKNOWN.
MFU_DEVICE_TYPE ModelFirmwareUpdate::deviceTypeOfProductName(const char* name)
{
    for (const ProductPrefix& row : kProducts) {
        if (std::strncmp(name, row.prefix, std::strlen(row.prefix)) == 0) {
            return row.type;
        }
    }
    return MFU_DEVICE_TYPE_UNKNOWN;
}

MFU_DEVICE_TYPE ModelFirmwareUpdate::findTargetDeviceType() const
{
    char name[FirmwareUpdateProtocol::kListMax + 1];
    (void)m_protocol.getTargetDeviceType(name, sizeof name);
    return deviceTypeOfProductName(name);
}

// Returns 0 for a fit, 1 for no fit and 4 when a type is missing. The list is checked first and
// outranks the file's type: with a list that lacks MFU_DEVICE_TYPE_KOVAR_A, such a rack gives 1
// even for a file of type MFU_DEVICE_TYPE_ANY. The list must end with MFU_DEVICE_TYPE_NONE, and a
// null list skips this check.
u32 ModelFirmwareUpdate::compareDeviceTypes(MFU_DEVICE_TYPE fileType, MFU_DEVICE_TYPE rackType,
                                            const MFU_DEVICE_TYPE* supported)
{
    if (supported != nullptr) {
        bool listed = false;
        for (const MFU_DEVICE_TYPE* type = supported; *type != MFU_DEVICE_TYPE_NONE; ++type) {
            listed = listed || *type == rackType;
        }
        if (!listed) {
            return 1;
        }
    }
    if (fileType == MFU_DEVICE_TYPE_NONE || rackType == MFU_DEVICE_TYPE_NONE) {
        return 4;
    }
    // Must precede the next test, or a file for any rack would fit one that was not recognised.
    if (rackType == MFU_DEVICE_TYPE_UNKNOWN) {
        return 1;
    }
    if (fileType == rackType || fileType == MFU_DEVICE_TYPE_ANY) {
        return 0;
    }
    return 1;
}

u32 ModelFirmwareUpdate::cmpDeviceType(const MFU_DEVICE_TYPE* supported)
{
    return compareDeviceTypes(m_fileType, findTargetDeviceType(), supported);
}

// Returns 0 for equal, 1 for different families, 2 when the file's text is greater, 3 when it is
// smaller and 4 when a text does not begin with a version letter. For "V2.10" against "V2.09" the
// first difference is '1' over '0' at index 3, so the result is 2. "R1.0" against "V1.0" gives 1.
u32 ModelFirmwareUpdate::compareVersions(const char* fileVersion, const char* rackVersion)
{
    if (!isVersionLetter(fileVersion[0]) || !isVersionLetter(rackVersion[0])) {
        return 4;
    }
    if (isReleaseFamily(fileVersion[0]) != isReleaseFamily(rackVersion[0])) {
        return 1;
    }
    // Character by character, as the racks' version texts have always been compared; the first
    // difference ends the loop, at the latest at the rack text's terminator.
    for (u32 at = 1; at < kVersionMax && fileVersion[at] != '\0'; ++at) {
        // The casts give the same order on platforms where plain char is unsigned; bytes from 0x80
        // up sort below ASCII.
        const signed char file = static_cast<signed char>(fileVersion[at]);
        const signed char rack = static_cast<signed char>(rackVersion[at]);
        if (file < rack) {
            return 3;
        }
        if (file > rack) {
            return 2;
        }
    }
    // Reached when the file's text ends without a difference, so "V1.2" against "V1.2b" also gives
    // 0.
    return 0;
}

u32 ModelFirmwareUpdate::cmpVersion() const
{
    char rackVersion[FirmwareUpdateProtocol::kVersionMax + 1];
    (void)m_protocol.getTargetVersion(rackVersion, sizeof rackVersion);
    return compareVersions(m_fileVersion, rackVersion);
}

s32 ModelFirmwareUpdate::copyConnectionLog(char* out, u32 len) const
{
    if (out == nullptr || len == 0) {
        return KLIB_E_FAIL_S32;
    }
    copyText(out, len, m_connectionLog);
    return 0;
}

s32 ModelFirmwareUpdate::execStateTransition(CONNECTION_STATE state)
{
    m_state = state;
    return state > CONNECTION_STATE_DISCONNECTING ? KLIB_E_FAIL_S32 : 0;
}

void ModelFirmwareUpdate::setConnectionLog(const char* text)
{
    copyText(m_connectionLog, sizeof m_connectionLog, text);
}

s32 ModelFirmwareUpdate::runCallback()
{
    if (m_client == nullptr) {
        return 0;
    }
    const u32 result = m_client->runCallback(*this);
    // The client's state error is turned into 0, so the caller does not take it for a failed
    // connection.
    return result == VCOM::VCOM_E_STATE ? 0 : static_cast<s32>(result);
}

// Runs on the socket task, so it touches no connection state and only passes the row on.
u32 ModelFirmwareUpdate::wakeup(u16, VCOM::IVCom&)
{
    if (m_wakeup != nullptr) {
        (void)m_wakeup->tskWakeup(m_row);
    }
    return 0;
}

u32 ModelFirmwareUpdate::onConnected(u32, s8)
{
    if (m_state != CONNECTION_STATE_CONNECTING) {
        m_updateError = MFU_UPDATE_ERROR_UNEXPECTED;
        return KLIB_E_FAIL;
    }
    // The protocol gets its socket and file path before the state says connected, because the
    // sequence sends its first question on that state. On failure the state stays connecting, and
    // the connect step tries again when its timer ends.
    s32 status = m_protocol.setSocket(m_client);
    if (status >= 0) {
        status = m_protocol.setFilePath(m_filePath);
    }
    if (status < 0) {
        setConnectionLog("NG : BUILDING UPDATE PROTOCOL");
        return static_cast<u32>(status);
    }
    m_state = CONNECTION_STATE_CONNECTED;
    return 0;
}

// A failure during connecting leaves the state as it is, so the sequence waits out the current try
// before it calls Connect again.
u32 ModelFirmwareUpdate::onConnectionFailed(u32, s8, VCOM::ConnectionError)
{
    // A failure after the connection stood is a receive that failed: the link is gone.
    m_linkLost = m_linkLost || m_state == CONNECTION_STATE_CONNECTED;
    setConnectionLog("NG : CONNECTION FAILED");
    m_updateError = MFU_UPDATE_ERROR_CONNECTION;
    return 0;
}

// An end that was not asked for leaves m_state unchanged; the sequence learns of it through
// m_linkLost, which is set only if the connection stood.
u32 ModelFirmwareUpdate::onDisconnected(u32, s8)
{
    if (m_state != CONNECTION_STATE_DISCONNECTING) {
        m_updateError = MFU_UPDATE_ERROR_UNEXPECTED;
        m_linkLost = m_linkLost || m_state == CONNECTION_STATE_CONNECTED;
        if (m_linkLost) {
            setConnectionLog("NG : CLOSED BY THE RACK");
            hlvdLogger_addLog("[ModelFirmwareUpdate] the rack closed the update connection");
        }
        return 0;
    }
    m_state = CONNECTION_STATE_INITIALIZED;
    setConnectionLog("OK : DISCONNECTED");
    return 0;
}

u32 ModelFirmwareUpdate::onReceived(u32, s8)
{
    // The event carries no data: the protocol reads the bytes itself from the socket it got in
    // onConnected.
    return static_cast<u32>(m_protocol.analyzeAnswer());
}

u32 ModelFirmwareUpdate::onCommunicationFailed(u32, s8, VCOM::CommError)
{
    m_updateError = MFU_UPDATE_ERROR_UNEXPECTED;
    return 0;
}
