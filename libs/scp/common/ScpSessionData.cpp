/*
 * Keeps the state of one protocol session: its format with the matching decoder, the value
 * settings, the keep-alive timer and the meter subscriptions. A session must be initialized, which
 * creates the RAW decoder, before start can enable it; stop returns the settings to those
 * defaults. Meter polling is a pass over the subscription list through a shared cursor:
 * resetMeterStatusIterator begins a pass and popMeterStatus takes one subscription per call until
 * it fails.
 */
#include "scp/common/ScpSessionData.h"

#include "scp/common/ScpDecoderJSON.h"
#include "scp/common/ScpDecoderRAW.h"

#include "KLIB/knew.h"
#include "KLIB/klib_status.h"

namespace SCP {
namespace {

// A decoder whose tables could not get storage is no decoder.
template <class Decoder>
ScpAbstractDecoder* makeDecoder()
{
    Decoder* decoder = KLIB::KNew<Decoder>(getScpHeapId(), "ScpSessionData::m_pDecoder", 1);
    if (decoder != nullptr && !decoder->isUsable()) {
        KLIB::KDelete(decoder);
        decoder = nullptr;
    }
    return decoder;
}

} // namespace

ScpSessionData::ScpSessionData()
    : m_enabled(false), m_meterCursor(nullptr), m_format(SCP_FORMAT_NONE), m_decoder(nullptr),
      m_encoding(SCP_ENCODING_ASCII), m_valueType(SCP_VALUETYPE_RAW), m_resolution(kDefaultResolution),
      m_keepAliveInterval(0)
{
}

ScpSessionData::~ScpSessionData()
{
    destroyDecoder();
}

void ScpSessionData::destroyDecoder()
{
    if (m_decoder == nullptr)
        return;
    // The decoders derive from the abstract decoder alone, so the block starts at the base.
    KLIB::KDelete(m_decoder);
    m_decoder = nullptr;
}

void ScpSessionData::resetSettings()
{
    m_enabled = false;
    // On the first call the format is still SCP_FORMAT_NONE, so this creates the decoder; when the
    // format is already RAW, the existing decoder stays.
    changeScpFormat(SCP_FORMAT_RAW);
    m_encoding = SCP_ENCODING_ASCII;
    m_valueType = SCP_VALUETYPE_RAW;
    m_resolution = kDefaultResolution;
    m_keepAliveInterval = 0;
    m_keepAliveTimer.stop();
}

u32 ScpSessionData::initialize(u32 meterCapacity)
{
    // The decoder test comes first, so initializing a second time fails before any setting is
    // touched.
    if (m_decoder != nullptr || m_meterSettings.initialize(meterCapacity) != 0)
        return KLIB_E_FAIL;
    m_meterCursor = m_meterSettings.begin();
    resetSettings();
    // The pointer itself tells whether the decoder could be created.
    return m_decoder != nullptr ? 0 : KLIB_E_FAIL;
}

u32 ScpSessionData::start()
{
    if (m_decoder == nullptr)
        return KLIB_E_FAIL;
    m_enabled = true;
    return 0;
}

u32 ScpSessionData::stop()
{
    resetSettings();
    return 0;
}

u32 ScpSessionData::changeScpFormat(ScpFormat format)
{
    // Every value other than SCP_FORMAT_RAW, SCP_FORMAT_NONE included, selects JSON.
    const ScpFormat wanted = format == SCP_FORMAT_RAW ? SCP_FORMAT_RAW : SCP_FORMAT_JSON;
    if (wanted == m_format)
        return 0;
    // The old decoder goes before the pointer is overwritten, so a decoder pointer obtained
    // earlier is invalid after a change of format.
    destroyDecoder();
    m_decoder = wanted == SCP_FORMAT_RAW ? makeDecoder<ScpDecoderRAW>() : makeDecoder<ScpDecoderJSON>();
    m_format = wanted;
    return 0;
}

u32 ScpSessionData::setEncoding(ScpEncoding encoding)
{
    // The bound relies on SCP_ENCODING_UTF8 being the highest valid encoding.
    if (encoding > SCP_ENCODING_UTF8)
        return ScpError::InvalidArgument;
    m_encoding = encoding;
    return 0;
}

u32 ScpSessionData::setValueType(ScpValueType valueType)
{
    if (valueType > SCP_VALUETYPE_NORMALIZED)
        return ScpError::InvalidArgument;
    m_valueType = valueType;
    return 0;
}

u32 ScpSessionData::setResolution(u32 resolution)
{
    if (resolution < kMinResolution)
        return ScpError::InvalidArgument;
    m_resolution = resolution;
    return 0;
}

u32 ScpSessionData::setKeepAliveInterval(u32 ms)
{
    if (ms < kMinKeepAliveMs)
        return ScpError::InvalidArgument;
    m_keepAliveInterval = ms;
    m_keepAliveTimer.start(ms);
    return 0;
}

u32 ScpSessionData::setKeepAliveTimerReset()
{
    // An interval of 0 means keep-alive is off, as it is after resetSettings, so there is no
    // period to restart.
    if (m_keepAliveInterval == 0)
        return KLIB_E_FAIL;
    m_keepAliveTimer.start(m_keepAliveInterval);
    return 0;
}

bool ScpSessionData::isKeepAliveTimeout() const
{
    return m_keepAliveInterval != 0 && m_keepAliveTimer.isExpired();
}

// Returns end() when the index has no subscription. The first match is the only one, since
// setMeterStart adds a node only after this search fails.
ScpSessionData::MeterList::Position ScpSessionData::findSubscription(u32 index) const
{
    MeterList::Position p = m_meterSettings.begin();
    while (p != m_meterSettings.end() && MeterList::at(p).index != index)
        p = MeterList::next(p);
    return p;
}

u32 ScpSessionData::setMeterStart(u32 index, u32 interval)
{
    if (index >= m_meterSettings.capacity())
        return kNoSuchMeter;
    const MeterList::Position held = findSubscription(index);
    if (held == m_meterSettings.end()) {
        // One node per meter index: there is always room.
        m_meterSettings.push_back(ScpMeterSetting(index, interval));
        return 0;
    }
    ScpMeterSetting& setting = MeterList::at(held);
    // The new interval is stored at once but takes effect at the next restart: changing 1000 to
    // 200 in mid-period lets the 1000 ms run out, and popMeterStatus then starts 200.
    setting.interval = interval;
    setting.lifetimeTimer.start(ScpMeterSetting::kLifetimeMs);
    // A running or expired period keeps its length until polling restarts it.
    if (!setting.intervalTimer.isActive())
        setting.intervalTimer.start(interval);
    return 0;
}

// The position must not be used afterwards: its node has no element, so at() would dereference
// null. Callers therefore move the cursor to the returned position.
ScpSessionData::MeterList::Position ScpSessionData::dropSubscription(MeterList::Position position)
{
    ScpMeterSetting& setting = MeterList::at(position);
    setting.index = ScpMeterSetting::kFreeIndex;
    setting.intervalTimer.stop();
    setting.lifetimeTimer.stop();
    return m_meterSettings.erase(position);
}

u32 ScpSessionData::setMeterStop(u32 index)
{
    if (index >= m_meterSettings.capacity())
        return kNoSuchMeter;
    const MeterList::Position held = findSubscription(index);
    if (held == m_meterSettings.end())
        return 0;
    const MeterList::Position following = dropSubscription(held);
    // A cursor on the dropped node moves on with the list.
    if (m_meterCursor == held)
        m_meterCursor = following;
    return 0;
}

u32 ScpSessionData::resetMeterStatusIterator()
{
    m_meterCursor = m_meterSettings.begin();
    return 0;
}

// Hands out each live subscription whether due or not, and due tells if its period has run out.
// KLIB_E_FAIL with zeroed outputs marks the end of the pass.
u32 ScpSessionData::popMeterStatus(u32& index, u32& interval, bool& due)
{
    index = 0;
    interval = 0;
    due = false;
    // Expired subscriptions are dropped as the cursor reaches them, several in a row as well.
    while (m_meterCursor != m_meterSettings.end() && MeterList::at(m_meterCursor).lifetimeTimer.isExpired())
        m_meterCursor = dropSubscription(m_meterCursor);
    if (m_meterCursor == m_meterSettings.end())
        return KLIB_E_FAIL;
    ScpMeterSetting& setting = MeterList::at(m_meterCursor);
    index = setting.index;
    interval = setting.interval;
    if (setting.intervalTimer.isExpired()) {
        // The period restarts from this poll, so missed periods are not made up: with an interval
        // of 100 ms, a poll after 350 ms reports due once.
        setting.intervalTimer.start(setting.interval);
        due = true;
    }
    // Advancing last leaves the cursor on a node not yet handed out, which setMeterStop may still
    // drop because it repairs the cursor.
    m_meterCursor = MeterList::next(m_meterCursor);
    return 0;
}

} // namespace SCP
