#pragma once
// The parameter table of a rack connection: SCP addresses by row index, values read from and
// written to the rack's memory through IHDev, and the changes of the memory that are to reach
// the rack. The rows come from the rack family; the base has none.
//
// A change whose send fails (the client's send buffer is full, the socket is not up yet) stays
// pending, one entry per cell; retryPending sends the cell's current value again, and
// clearPending forgets them (at disconnect and when an association starts, so an edit made
// while offline never overrides the rack).
#include "device/memory/IMMSNotifier.h"
#include "device/scpbridge/ScpAddressFormat.h"
#include "device/scpbridge/ScpBridgeRows.h"

#include "scp/common/ScpParameter.h"

#include <QObject>
#include <set>
#include <tuple>

class IHDev;

class ScpParameter_Hlvd : public QObject, public SCP::ScpParameter, public IMMSNotifier {
    Q_OBJECT
public:
    ScpParameter_Hlvd();
    ~ScpParameter_Hlvd() override;

    // Always 0.
    s32 setup(IHDev* dev, u32 context);

    [[nodiscard]] u32 getIndexFromAddress(u32& index, const SCP::KString& address) override;
    [[nodiscard]] u32 getAddress(SCP::KString& out, u32 index) override;
    u32 getAddressNum() override;
    [[nodiscard]] u32 setValue(u8 session, u32 index, u32 x, u32 y, const KVariant& value) override;
    [[nodiscard]] u32 getValue(KVariant& out, u32 index, u32 x, u32 y) override;

    using SCP::ScpParameter::checkDirty;
    // One pass over every cell of every row: dirty cells of the device side are sent.
    [[nodiscard]] virtual s32 checkDirty();
    [[nodiscard]] s32 mmsNotifyChanged(const char* function, const char* path, const u32* indices, u32 count,
                                       u32 context) override;

    [[nodiscard]] virtual s32 getIndexFromStrAddr(u32& index, const char* function, const char* path);
    [[nodiscard]] virtual s32 resetConnectionParams();
    virtual bool needsSetMuteOff();
    [[nodiscard]] virtual s32 setMuteOff();
    virtual bool isValidAddressIndex(u32 index) const;
    virtual const ScpParamRow* getAddrInfo(u32 index) const;
    virtual const ScpAddrFormatRow* getStrAddrInfo(u32 index) const;
    virtual KVariant memValToScpVal(u32 index, const KVariant& value) const;
    virtual KVariant scpValToMemVal(u32 index, const KVariant& value) const;

    // Sends every pending cell once more, in cell order. 0.
    // Always 0.
    s32 retryPending();
    void clearPending();
    size_t pendingCount() const { return m_pending.size(); }

protected:
    IHDev* memory() const { return m_dev; }
    u32 context() const { return m_context; }
    // The format arguments of a row's cell (x, y as the SCP gives them).
    static ScpFormatArgs formatArgs(const ScpParamRow& row, u32 x, u32 y);
    // Hands the cell's current value to the client; a failed send leaves the cell pending.
    u32 sendCell(u32 index, u32 x, u32 y);

private:
    typedef std::tuple<u32, u32, u32> Cell; // row, x, y

    IHDev* m_dev;
    u32 m_context;
    std::set<Cell> m_pending;
};
