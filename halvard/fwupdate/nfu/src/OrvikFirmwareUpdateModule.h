#pragma once
// The firmware-update dialog's way to the network-audio modules: it starts the module engine on
// its own thread, serves the chosen module firmware file (".ovk") with a TFTP server, keeps the
// modules the engine reported with one of them as the target, compares the file's versions with
// theirs, and turns every engine callback into a call of the dialog's INfuAppCallback.
//
// One instance at a time: the engine's callback reaches it through g_OrvikFirmwareUpdateModule.
// The TFTP server hands out the module firmware file only, and only to the modules being flashed:
// a module is added (with the IPv4 address of its status) when its flash is requested and leaves
// when its update ends (finished, failed, not taken up, or given up by the engine or the dialog);
// other files of the folder and other hosts get an ERROR.
//
// Threads: the operations run on the dialog's thread, the engine callbacks on the engine thread,
// parentCallback on the TFTP server's task. One lock guards the device list, the target, the
// interface list, the write progress, the connect state and the modules being flashed and given
// up; no INfuAppCallback call is made under it (the dialog calls getTargetDeviceLabel inside each
// callback). A give-up is queued to the engine under it, so that the engine's answer, which the
// engine thread handles under it too, finds its request id. Results: 0, KLIB_E_FAIL, or one of
// the reasons below (klib_failed holds for all of them).
#include "KLIB/klib_status.h"
#include "common/orvik_serve_list.h"
#include "fwupdate/nfu/src/NfuTypes.h"
#include "fwupdate/nfu/src/nfa/nfa_ovkchk.h"
#include "fwupdate/tftp/TFTPTypes.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TFTPServer;

const u32 ORVIK_E_CONMON_ABSENT = 0x80000001u; // the control-and-monitoring service is not running
const u32 ORVIK_E_ILLEGAL_PATH = 0x80000001u;  // no file, or a name the engine cannot hold
const u32 ORVIK_E_PATH_TOO_LONG = 0x80000002u; // folder or file name beyond the engine's records
const u32 ORVIK_E_NO_FILE_INFO = 0x80000003u;  // the file's versions cannot be read

class OrvikFirmwareUpdateModule : public TFTPParentCallbackIF {
public:
    static const size_t PATH_LENGTH = 160;

    OrvikFirmwareUpdateModule();
    // Ends the engine thread first, then the TFTP server and the records.
    ~OrvikFirmwareUpdateModule() override;
    OrvikFirmwareUpdateModule(const OrvikFirmwareUpdateModule&) = delete;
    OrvikFirmwareUpdateModule& operator=(const OrvikFirmwareUpdateModule&) = delete;

    // ---- The dialog's road ----
    // 0x80000001 without the host's conmon manager service.
    u32 InitializeNfa(INfuAppCallback* callback, const u8* hostMac);
    u32 setOrvikFileZupSoftVersion(const T_VERSION& version);
    u32 InitializeTftp(u8* address, u16 port, const wchar_t* ovkPath);
    u32 reqDeviceList();
    int getFileVersionIsNewer(const char* name);
    u32 getDeviceUpdateState(const char* name);
    u32 getDeviceVersion(const char* name, T_VERSION* out, VERSIONCAT category);
    u32 setTargetDevice(const char* name);
    NFA_ERR reqStartUpdateTargetDevice();
    // The dialog gives the module's update up: from now on the module is served nothing, the
    // engine ends its flash at once (interface unlocked when no other module updates), and
    // nothing more of that update reaches the dialog. A flash asked for right after it is
    // reported on from the engine's answer to the give-up on, which the dialog never sees.
    u32 giveUpUpdate(const char* name);
    u32 getTargetDeviceUpdateState();
    u16 getWriteProgress();
    bool getTargetDeviceLabel(char* buffer, u8 length);
    u32 getCommedSize(u16 child);

    // ---- Further operations ----
    bool setModelId(const char* modelId);
    bool getModelId(char* out, u8 length);
    bool clearModelId();
    u32 setTftpIpAddr(const u8* address);
    u32 setTftpPort(u16 port);
    bool getTftpIpAddr(u8* out);
    NFU_CONNECT_STATE getConnectState();
    void setConnectState(NFU_CONNECT_STATE state);
    u32 getFileVersion(T_VERSION* out, VERSIONCAT category);
    const u8* getFileModelId();
    const u8* getFileManfId();
    const u8* getFileManfModelId();
    bool getFileTypeIsSame();
    bool getFileTypeIsSame(const char* name);
    bool getFileTypeIsSame(NfuDevice* device);
    int getFileVersionIsNewer();
    int getFileVersionIsNewer(NfuDevice* device);
    NfuDevice* getNfuDevice(const char* name);
    NfuDevice* getDeviceInfo(const char* name);
    u8 getNfuDeviceNum();
    bool addNfuDevice(const tag_nfa_param_device_info_t* info);
    bool removeNfuDevice(const char* name);
    bool clearNfuDeviceInfo();
    NfuDevice* getTargetNfuDevice();
    const tag_nfa_param_device_stat_t* getTargetDeviceStatus();
    bool getTargetUpdatable();
    bool setTargetUpdateFlag(bool flag);
    bool getTargetUpdateFlag();
    bool setNfuDeviceUpdatable(const u8* manfModelId);
    u32 getDeviceUpdateState(const NfuDevice* device);
    u32 getDeviceVersion(const NfuDevice* device, T_VERSION* out, VERSIONCAT category);
    u32 getTargetDeviceVersion(T_VERSION* out, VERSIONCAT category);
    const u8* getDeviceModelId(const char* name);
    const u8* getDeviceModelId(const NfuDevice* device);
    const u8* getDeviceManfId(const char* name);
    const u8* getDeviceManfId(const NfuDevice* device);
    const u8* getDeviceManfModelId(const char* name);
    const u8* getDeviceManfModelId(const NfuDevice* device);
    const u8* getTargetDeviceModelId();
    const u8* getTargetDeviceManfId();
    const u8* getTargetDeviceManfModelId();
    u32 getDeviceIpAddress(const char* name, T_IPADDRESS* out);
    u32 getDeviceIpAddress(const NfuDevice* device, T_IPADDRESS* out);
    u32 getDeviceMacAddress(const char* name, T_MACADDRESS* out);
    u32 getDeviceMacAddress(const NfuDevice* device, T_MACADDRESS* out);
    u32 getTargetIpAddress(T_IPADDRESS* out);
    u32 getTargetMacAddress(T_MACADDRESS* out);
    u32 setDeviceStatus(const tag_nfa_param_device_stat_t* status);
    // A copy of the entry, valid until the next interface list arrives.
    const tag_nfa_param_etherif_t* getEtherInterface(u8 index);
    bool setEtherInterfaceList(const tag_nfa_param_etherif_list_t* list);
    u32 setNfaEtherInterface();
    u8 getOverrideFlg();
    bool setOverrideFlg(u8 flag);
    u32 reqRebootTargetDevice();
    u32 CreateTftpServer();
    u32 DeleteTftpServer();
    u32 setOrvikFilePath(const wchar_t* path);
    u32 readOrvikFile();

    // TFTPParentCallbackIF (the TFTP server's task).
    [[nodiscard]] s32 parentCallback(unsigned short child, TFTP::PARENT_CALLBACK_TYPE kind) override;

    // The engine's callback (engine thread).
    static void NfaCallBackFunc(short result, tag_nfa_api_param_t* record);

private:
    void nfaCallbackInit(short result);
    void nfaCallbackEtherIfList(const tag_nfa_api_param_t* record);
    void nfaCallbackOrvikIf();
    void nfaCallbackSetOrvikIf();
    void nfaCallbackGetDevice(const tag_nfa_api_param_t* record);
    void nfaCallbackDeviceStatus(const tag_nfa_api_param_t* record);
    void nfaCallbackDeviceList();
    void nfaCallbackStartUpdate();
    void nfaCallbackUpdateStatus(const tag_nfa_api_param_t* record);
    void nfaCallbackError(NFU_ERROR_TYPE kind, short result);
    void nfaCallbackErrorWithDeviceLabel(NFU_ERROR_TYPE kind, short result, const char* label);
    void handleFailure(short result, const tag_nfa_api_param_t* record);

    void notify(NFU_CALLBACK_TYPE type);
    // The modules being flashed: one joins when its flash is asked for, leaves when it ends.
    void flashStarted(const char* name, u16 requestId);
    void flashEnded(const char* name, u16 requestId);
    void flashEndedLocked(const std::string& name, u16 requestId);
    // The engine's answer to a give-up, or a report of an update the dialog gave up: it goes no
    // further.
    bool givenUpReport(const tag_nfa_api_param_t* record);
    // Under the lock: whether reports of the module are held back for a give-up.
    bool givenUpLocked(const std::string& name) const;
    // The engine's answer to the update status asked for at a flash's start, when that flash has
    // ended since (its end went to the dialog already): it goes no further.
    bool answerOfAnEndedFlash(const tag_nfa_api_param_t* record);
    // Under the lock: the serve list from the file name and the flashing modules' addresses.
    void serveLocked();
    // Under the lock.
    NfuDevice* findLocked(const char* name, bool logged);
    NfuDevice* targetLocked();
    void clearLocked();
    u32 versionOf(const NfuDevice* device, T_VERSION* out, VERSIONCAT category);
    int compareLocked(const NfuDevice* device);

    u8 m_nfaReady = 0;
    u8 m_tftpReady = 0;
    std::unique_ptr<TFTPServer> m_tftpServer;
    // The server as the TFTP task's callbacks see it: cleared before the server goes.
    std::atomic<TFTPServer*> m_liveServer{nullptr};
    NFU_CONNECT_STATE m_connectState = NfuConnect_IDLE;
    wchar_t m_tftpFolder[PATH_LENGTH] = {};
    wchar_t m_ovkFileName[PATH_LENGTH] = {};
    OvkFileInfo m_fileInfo;
    T_VERSION m_fileZupSoftVersion{};
    u8 m_hostMac[6] = {};
    u8 m_tftpAddress[4] = {};
    u16 m_tftpPort = 69;
    char m_modelId[8] = {};
    u8 m_overrideFlag = 0;
    std::vector<std::unique_ptr<NfuDevice>> m_devices;
    NfuDevice* m_target = nullptr;
    std::vector<tag_nfa_param_etherif_t> m_interfaces;
    u16 m_writeProgress = 0;
    INfuAppCallback* m_callback = nullptr;
    std::mutex m_lock;

    // What the TFTP server admits (asked on its task; the list locks itself).
    class ServedFiles : public TFTPAdmissionIF {
    public:
        bool admits(const char* name, u32 address) const override { return list.allows(name, address); }
        TftpServeList list;
    };
    struct Flashing {
        std::string name;
        u32 address; // network order; 0 until the module's status is known
        u16 requestId;
        u16 statusId; // the update status asked for when it started; 0 until then
    };
    ServedFiles m_served;
    std::string m_servedName; // the file name as the modules are told it
    std::vector<Flashing> m_flashing;
    // A module whose update the dialog gave up. Its reports are held back until the engine has
    // answered the give-up (it answers in order, so later ones are of a new flash), and, when no
    // new flash was asked for, until there is one.
    struct GivenUp {
        std::string name;
        u16 answerId;   // the give-up's request id while its answer is awaited, else 0
        bool reflashed; // a new flash was asked for before that answer
    };
    std::vector<GivenUp> m_givenUp;
};

extern OrvikFirmwareUpdateModule* g_OrvikFirmwareUpdateModule;

// The file information before a file is read: all zero but the module model id and the
// manufacturer id, which hold "NoModel".
extern const OvkFileInfo ConstDummyOrvikFileInfo;
