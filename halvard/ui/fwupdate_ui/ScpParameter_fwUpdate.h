#pragma once
// The two rack parameters a firmware update uses: the update mode (index 0) and the update
// progress (index 1). Nothing is kept: every value the rack reports for them, in a reply or a
// notification, becomes a signal (emitted on the connection's thread).
#include "device/scpbridge/ScpBridgeRows.h"

#include "scp/common/ScpParameter.h"

#include <QObject>

class ScpParameter_fwUpdate : public QObject, public SCP::ScpParameter {
    Q_OBJECT
public:
    enum : u32 {
        kUpdateModeIndex = 0,
        kUpdateProgressIndex = 1,
    };

    explicit ScpParameter_fwUpdate(QObject* parent = nullptr);
    ~ScpParameter_fwUpdate() override;

    // The first row whose address equals the text in any case; SCP::ScpError::UnknownAddress when
    // none does.
    [[nodiscard]] u32 getIndexFromAddress(u32& index, const SCP::KString& address) override;
    [[nodiscard]] u32 getAddress(SCP::KString& address, u32 index) override;
    u32 getAddressNum() override;
    // Emits the signal of the row with the value as an unsigned number; context, x and y are
    // not looked at.
    [[nodiscard]] u32 setValue(u8 context, u32 index, u32 x, u32 y, const KVariant& value) override;
    // The table keeps no values: KLIB_E_FAIL for a row, SCP::ScpError::UnknownAddress otherwise.
    [[nodiscard]] u32 getValue(KVariant& value, u32 index, u32 x, u32 y) override;

    virtual bool isValidAddressIndex(u32 index) const;
    virtual const ScpParamRow* getAddrInfo(u32 index) const;
    virtual const char* getStrAddrInfo(u32 index) const;

signals:
    void receiveFWUpdateMode(uint value);
    void receiveFWUpdateProgress(uint value);
};
