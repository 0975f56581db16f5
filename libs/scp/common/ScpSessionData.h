#pragma once
// The state of one protocol session, kept alike by the client (one for its rack) and the server
// (one per child connection): enabled or not, the wire form with the decoder that reads it, the
// encoding and value type of outgoing values, the resolution of normalized values, keep-alive
// supervision and the meter subscriptions. Used from its owner's thread only.
#include "scp/common/ScpAbstractDecoder.h"
#include "scp/common/ScpList.h"
#include "scp/common/ScpMeterSetting.h"

namespace SCP {

class ScpSessionData {
public:
    static const u32 kDefaultResolution = 1000;
    static const u32 kMinResolution = 100;
    static const u32 kMinKeepAliveMs = 2000;
    // Status of the meter subscriptions for an index beyond the capacity.
    static constexpr u32 kNoSuchMeter = 0x80000005;

    ScpSessionData();
    virtual ~ScpSessionData();
    ScpSessionData(const ScpSessionData&) = delete;
    ScpSessionData& operator=(const ScpSessionData&) = delete;

    // Once, with room for meterCapacity subscriptions: raw form with a new decoder, ASCII, raw
    // values, resolution 1000, no keep-alive, not enabled. 0, or KLIB_E_FAIL when called again,
    // for capacity 0, or when memory is short.
    [[nodiscard]] u32 initialize(u32 meterCapacity);
    // Enabled. 0, or KLIB_E_FAIL (left disabled) without a decoder.
    [[nodiscard]] u32 start();
    // Not enabled, back to the defaults of initialize; subscriptions are kept and expire on their
    // own. A raw session keeps its decoder and what it holds. 0.
    u32 stop();

    bool isEnabled() const { return m_enabled; }
    ScpFormat getScpFormat() const { return m_format; }
    ScpAbstractDecoder* decoderPtr() const { return m_decoder; }
    ScpEncoding getEncoding() const { return m_encoding; }
    ScpValueType getValueType() const { return m_valueType; }
    u32 getResolution() const { return m_resolution; }
    u32 getKeepAliveInterval() const { return m_keepAliveInterval; }
    u32 getMeterCapacity() const { return m_meterSettings.capacity(); }

    // A different form replaces the decoder (any non-zero format is JSON); when the new one
    // cannot be made the session has none and cannot be used. The same form keeps the decoder
    // and any partly received message. 0.
    u32 changeScpFormat(ScpFormat format);
    // 0, or ScpError::InvalidArgument for a value above 1 (unchanged).
    [[nodiscard]] u32 setEncoding(ScpEncoding encoding);
    [[nodiscard]] u32 setValueType(ScpValueType valueType);
    // 0, or ScpError::InvalidArgument below 100 (unchanged).
    [[nodiscard]] u32 setResolution(u32 resolution);
    // 0 and supervision started, or ScpError::InvalidArgument below 2000 ms (unchanged).
    [[nodiscard]] u32 setKeepAliveInterval(u32 ms);
    // Restarts the keep-alive timer: 0, or KLIB_E_FAIL when there is no interval.
    [[nodiscard]] u32 setKeepAliveTimerReset();
    bool isKeepAliveTimeout() const;

    // Starts or renews the subscription of a meter index (a new interval takes effect when the
    // running period ends). 0, or kNoSuchMeter for an index beyond the capacity.
    [[nodiscard]] u32 setMeterStart(u32 index, u32 interval);
    // Drops it, if held. 0, or kNoSuchMeter for an index beyond the capacity.
    [[nodiscard]] u32 setMeterStop(u32 index);
    // Puts the polling cursor on the first subscription. 0.
    u32 resetMeterStatusIterator();
    // The next live subscription (expired ones are dropped on the way); due when its interval
    // has elapsed, which restarts it. 0, or KLIB_E_FAIL when none is left.
    [[nodiscard]] u32 popMeterStatus(u32& index, u32& interval, bool& due);

private:
    typedef ScpList<ScpMeterSetting> MeterList;

    void destroyDecoder();
    MeterList::Position findSubscription(u32 index) const;
    // Frees a subscription and unlinks it: the position that followed it.
    MeterList::Position dropSubscription(MeterList::Position position);
    void resetSettings();

    bool m_enabled;
    MeterList m_meterSettings;
    MeterList::Position m_meterCursor;
    ScpFormat m_format;
    ScpAbstractDecoder* m_decoder;
    ScpEncoding m_encoding;
    ScpValueType m_valueType;
    u32 m_resolution;
    u32 m_keepAliveInterval;
    ScpTimer m_keepAliveTimer;
};

} // namespace SCP
