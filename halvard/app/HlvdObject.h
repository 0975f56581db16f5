#pragma once
// The project document of Halvard: 24 rack slots, the connection of each slot that serves a
// discovered rack, the rack discovery and the chosen host interface.
//
// A rack announced with unit id u (1 to 24) belongs to slot u - 1. Found racks are handled in
// batches, 1000 ms after the last announcement and never while a modal window is open; the
// first rack of a unit id takes the slot (its model is mounted, its connection made and asked
// to connect), later ones wait in the slot's target list and take the slot, after the same
// delay, when it is lost. Each mounted slot's memory holds "/DevState/devstate:0/SlotState:0"
// (1 virtual, 2 serving a rack) and "/DevState/devstate:0/DeviceNum:0" (racks claiming the
// slot). Connections are asked to connect and disconnect only through their rack's memory
// ("ConnectReq", "DisconnectReq").
//
// Projects are opened, saved and offered for saving through the file manager: ".hlvd" files
// (saveData, loadData) and older ".hlv" files (loadV1Data, read only).
//
// The main window hears the document only through mountChanged and requestNetworkSetup
// (connected queued). Everything runs on the GUI thread; deleting a connection waits for its
// thread.
#include "app/HlvdStatus.h"

#include "device/discovery/HServInfo.h"
#include "device/netif/HNetInfo.h"
#include "device/rackinterface/HDevInfo.h"

#include "KLIB/kvariant.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <array>
#include <memory>

class FileManager;
class IHDev;
class KsdpHDiscovery;
class QWidget;

namespace Hlvd {

class DevComm;
class RackObject;

class HlvdObject : public QObject {
    Q_OBJECT
public:
    static constexpr u32 kNumUnit = 24;

    explicit HlvdObject(QObject* parent = nullptr);
    ~HlvdObject() override;

    virtual QList<HNetInfo> getNetInfoList() const;
    [[nodiscard]] virtual kerr_t getNetInfo(HNetInfo& out, const QString& mac, const QString& ip) const;
    [[nodiscard]] virtual kerr_t getCurrentNetInfo(HNetInfo& out) const;
    [[nodiscard]] virtual kerr_t setCurrentNetInfo(const HNetInfo& info, bool confirm);
    // Another interface empties the project (after the save prompt when confirm is set and a
    // model is mounted; its negative answer is returned and nothing changes) and browses there.
    [[nodiscard]] virtual kerr_t setCurrentNetInfo(const QString& mac, const QString& ip, bool confirm);
    virtual u32 getNumUnit() const;
    // Replaces the slot's model (0 unmounts); refused with KLIB_E_FAIL for a slot serving a rack.
    [[nodiscard]] virtual kerr_t mount(u32 slot, int modelType);
    virtual int getMountModelType(u32 slot) const;
    virtual bool isConnected(u32 slot) const;
    [[nodiscard]] virtual kerr_t setSlotState(u32 slot);
    [[nodiscard]] virtual kerr_t setDeviceNum(u32 slot);
    virtual bool hasTargetDevice(u32 slot) const;
    [[nodiscard]] virtual kerr_t connectDev(u32 slot, bool confirm);
    [[nodiscard]] virtual kerr_t disconnectDev(u32 slot);
    [[nodiscard]] virtual kerr_t getDevInfo(u32 slot, HDevInfo& out);
    [[nodiscard]] virtual kerr_t setParam(u32 slot, const QString& address, const KVariant& value, u32 context);
    [[nodiscard]] virtual kerr_t setParamDirect(u32 slot, const QString& address, const KVariant& value, u32 context);
    [[nodiscard]] virtual kerr_t getParam(u32 slot, const QString& address, KVariant& out);
    // Offers a project with a mounted model for saving, then opens one chosen in the open dialog.
    [[nodiscard]] virtual kerr_t loadFile(QWidget* parent);
    [[nodiscard]] virtual kerr_t saveAsFile(QWidget* parent);
    // 0 when quitting may go on (nothing mounted, saving declined, or saved), KLIB_E_FAIL when
    // not; stores "DefaultDir" (the working folder) and, in every case, "MACAddr".
    [[nodiscard]] virtual kerr_t aboutToQuit(QWidget* parent);
    virtual bool canQuit();
    [[nodiscard]] virtual kerr_t quitApp();

    // Reads the preferences (the working folder, the interface) and browses on the stored
    // interface, or asks for the network set-up.
    [[nodiscard]] kerr_t init();

    // Writes the slots and every mounted rack's memory into a project file. The writer's status,
    // or KLIB_E_FAIL; on failure errorText holds "Unknown error.". A failed write leaves a file
    // already at the path as it was.
    [[nodiscard]] kerr_t saveData(const QString& path, QString& errorText);
    // Reads a project file into the slots: slots without a connection take the file's models,
    // every rack block goes to the slot its option data names. Checked whole before anything
    // changes: KLIB_E_FAIL with "Different kind of data.", "Invalid data structure." or "Unknown
    // error.", or with errorText untouched when the file cannot be read as an archive.
    [[nodiscard]] kerr_t loadData(const QString& path, QString& errorText);
    // "Tarn", "Tarn2", "Kovar", "Strom" and "Ilmar", exactly.
    static bool isLoadableFieldTag(const QString& tag);
    // Reads an older ".hlv" file into the slots (FileLoaderV1).
    [[nodiscard]] kerr_t loadV1Data(const QString& path, QString& errorText);
    FileManager* getFileManager() const { return m_fileManager.get(); }
    IHDev* getIHDev(u32 slot) const;
    [[nodiscard]] virtual kerr_t getServInfoMap(QMap<QString, HServInfo>& out) const;
    KsdpHDiscovery* getDiscovery() const { return m_discovery.get(); }
    // "BLANK" for 0, the model names of types 1 to 9, null otherwise.
    static const char* getModelTypeName(int modelType);

    [[nodiscard]] kerr_t startDiscovery(const HNetInfo& info);
    [[nodiscard]] kerr_t stopDiscovery();
    // Forgets every found rack and empties all 24 slots, then browses again on the current
    // interface.
    [[nodiscard]] kerr_t resetObject();
    bool isAllRackEmpty() const;
    [[nodiscard]] kerr_t resetAllTargetDeviceList();
    [[nodiscard]] kerr_t unmountAllRackExceptRealDevice();
    [[nodiscard]] kerr_t removeDeviceAndUnmount(u32 slot);
    [[nodiscard]] kerr_t mountDev(u32 slot, u32 modelType);
    RackObject* getRackObject(u32 slot) const;
    DevComm* getCommObject(u32 slot) const;
    [[nodiscard]] kerr_t addDevice(u32 slot, const HServInfo& info);
    [[nodiscard]] kerr_t removeDevice(u32 slot);
    [[nodiscard]] kerr_t doFoundDevice(const QString& key);
    [[nodiscard]] kerr_t doLostDevice(const QString& key);

    // "Confirmation" prompts; Yes saves through Save As. 0 for No, the save's result for Yes,
    // KLIB_E_FAIL for Cancel.
    [[nodiscard]] kerr_t confirmAndSaveFileForNetworkChange();
    [[nodiscard]] kerr_t confirmAndSaveFileForConnectDev();
    [[nodiscard]] kerr_t confirmAndSaveFileForFoundDev();

    [[nodiscard]] kerr_t removeAllComm();
    [[nodiscard]] kerr_t removeAllDev();

    // The discovery keys claiming the slot, the served rack first; empty out of range.
    QStringList targetList(u32 slot) const;
    // Keys announced and not yet handled.
    QStringList pendingList() const { return m_pending; }

signals:
    void mountChanged(quint32 slot, int modelType);
    void requestNetworkSetup(bool confirm);

public slots:
    // Both always 0: the key is queued, or the lost rack's slot is handled and the key dropped.
    kerr_t foundServSlot(QString key);
    kerr_t lostServSlot(QString key);
    // The batch's handling; KLIB_E_FAIL without discovery.
    [[nodiscard]] kerr_t onPendingTimerTimeout();
    [[nodiscard]] kerr_t doPendingDevices();

private:
    [[nodiscard]] kerr_t askToSave(const char* text, bool cancellable);
    void emitMountChanged(u32 slot);
    void addPending(const QString& key);

    std::array<std::unique_ptr<RackObject>, kNumUnit> m_racks;
    std::array<std::unique_ptr<DevComm>, kNumUnit> m_comms;
    std::unique_ptr<KsdpHDiscovery> m_discovery;
    std::unique_ptr<FileManager> m_fileManager;
    HNetInfo m_netInfo;
    std::array<QStringList, kNumUnit> m_targets;
    QStringList m_pending;
    QTimer m_pendingTimer;
};

} // namespace Hlvd
