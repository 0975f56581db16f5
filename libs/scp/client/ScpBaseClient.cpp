#include "scp/client/ScpBaseClient.h"

#include "scp/client/ScpClientCommandFactory.h"

namespace SCP {

// The definition for callers that take the answer by reference.
const u32 IScpClient::kWrongState;

namespace {

// The client keeps one meter setting: the meter its rack streams.
const u32 kClientMeterSettings = 1;

} // namespace

ScpBaseClient::ScpBaseClient()
    : m_started(false), m_parameterChangeCallback(nullptr), m_ownerTaskId(0), m_socket(nullptr),
      m_receiveFilter(nullptr), m_deviceReporter(nullptr), m_parameterTable(nullptr), m_meterReporter(nullptr),
      m_receiveBuffer(), m_lineBuffer(kLineBufferSize, getScpHeapId()), m_owedRereadCount(0)
{
    ScpGetTaskId(&m_ownerTaskId);
}

ScpBaseClient::~ScpBaseClient() {}

u32 ScpBaseClient::initialize(ScpParameterChangeCallback callback, VCOM::IVCom& socket, IScpSynchronizeObserver*,
                              ScpDeviceReporter& deviceReporter, ScpParameter& parameterTable,
                              ScpMeterReporter& meterReporter)
{
    if (m_socket != nullptr)
        return kNotInitialized;
    m_parameterChangeCallback = callback;
    m_socket = &socket;
    m_deviceReporter = &deviceReporter;
    m_parameterTable = &parameterTable;
    m_meterReporter = &meterReporter;
    // Without its decoder the session could never read a line: say so at once.
    return m_sessionData.initialize(kClientMeterSettings);
}

u32 ScpBaseClient::start(const IScpConnectSequence*)
{
    if (m_socket == nullptr)
        return kNotInitialized;
    m_started = true;
    if (m_socket->isConnected())
        (void)m_sessionData.start(); // fails only without a decoder, which initialize made
    return 0;
}

u32 ScpBaseClient::stop()
{
    m_started = false;
    m_sessionData.stop();
    forgetRequests();
    return 0;
}

void ScpBaseClient::forgetRequests()
{
    m_requests.clear();
    m_owedRereadCount = 0;
}

u32 ScpBaseClient::associate(bool, const IScpConnectSequence*)
{
    if (m_socket == nullptr)
        return kNotInitialized;
    return m_started ? 0 : kWrongState;
}

bool ScpBaseClient::isSocketConnected() const
{
    return m_socket != nullptr && m_socket->isConnected();
}

bool ScpBaseClient::isNegotiated() const
{
    return isSocketConnected() && m_started;
}

bool ScpBaseClient::isAssociated() const
{
    return isNegotiated();
}

u32 ScpBaseClient::setReceiveFilter(ScpReceiveFilter* filter)
{
    m_receiveFilter = filter;
    return 0;
}

u32 ScpBaseClient::getIndexFromAddress(u32& index, const KString& address)
{
    if (m_parameterTable == nullptr)
        return ScpError::UnknownAddress;
    return m_parameterTable->getIndexFromAddress(index, address);
}

u32 ScpBaseClient::onConnected(u32, s8)
{
    if (m_socket == nullptr)
        return kNotInitialized;
    forgetRequests();
    if (m_started)
        (void)m_sessionData.start(); // fails only without a decoder, which initialize made
    return 0;
}

u32 ScpBaseClient::onConnectionFailed(u32, s8, VCOM::ConnectionError)
{
    if (m_socket == nullptr)
        return kNotInitialized;
    m_sessionData.stop();
    forgetRequests();
    return 0;
}

u32 ScpBaseClient::onDisconnected(u32, s8)
{
    if (m_socket == nullptr)
        return kNotInitialized;
    m_sessionData.stop();
    forgetRequests();
    return 0;
}

u32 ScpBaseClient::onAccepted(u32, s8, s8)
{
    return 0;
}

u32 ScpBaseClient::onSent(u32, s8)
{
    return 0;
}

u32 ScpBaseClient::onCommunicationFailed(u32, s8, VCOM::CommError)
{
    return 0;
}

u32 ScpBaseClient::onReceived(u32 userId, s8 socketSession)
{
    if (m_socket == nullptr || m_deviceReporter == nullptr || m_parameterTable == nullptr || m_meterReporter == nullptr)
        return kNotInitialized;
    if (!m_started)
        return kWrongState;
    VCOM::IVCom* source = m_socket->getSession(socketSession);
    if (source == nullptr)
        return kNoSession;
    const u8 session = static_cast<u8>(userId & 0xFF);
    u32 status = 0;
    do {
        u32 got = 0;
        status = source->receive(m_receiveBuffer, kReceiveBufferSize, got);
        if (klib_failed(status))
            return kReceiveFailed;
        const u8* next = m_receiveBuffer;
        u32 remaining = got < kReceiveBufferSize ? got : kReceiveBufferSize;
        // A handler may stop the client; what is left of the read is then not for it.
        while (remaining > 0 && m_started) {
            u32 consumed = 0;
            const u32 result = run(session, next, remaining, &consumed);
            if (consumed > remaining)
                consumed = remaining;
            next += consumed;
            remaining -= consumed;
            if (result == kLineIncomplete || consumed == 0)
                break;
        }
    } while (status != 0 && m_started);
    return 0;
}

u32 ScpBaseClient::run(u8 session, const u8* bytes, u32 length, u32* consumed)
{
    u32 used = 0;
    if (consumed != nullptr)
        *consumed = 0;
    ScpAbstractDecoder* decoder = m_sessionData.decoderPtr();
    if (decoder == nullptr)
        return kNoSession;
    const u32 result = decoder->decode(bytes, length, used);
    if (consumed != nullptr)
        *consumed = used;
    // A JSON nesting error drops what it broke; decoding goes on behind it.
    if (klib_failed(result))
        return 0;
    if (result != ScpDecodeResult::Complete)
        return kLineIncomplete;
    return dispatchLine(session, *decoder);
}

u32 ScpBaseClient::dispatchLine(u8 session, ScpAbstractDecoder& decoder)
{
    ScpUnicodeStringTable& keys = decoder.getKeyTable();
    const ScpUnicodeStringTable& data = decoder.getDataTable();
    if (data.size() == 0) {
        decoder.clearAll();
        return 0;
    }
    const ScpFormat format = m_sessionData.getScpFormat();
    IScpClientCommandFactory* factory = findScpClientCommandFactory(ScpClientCommand::getNameString(keys, data));
    // Taken before the filter, which may send the next request of a sequence.
    ScpSentRequest answered;
    const bool placed = takeAnswered(keys, data, answered);
    bool refused = placed && ScpClientCommand::getResultId(keys, data) == ScpClientCommand::RESULT_ERROR;
    u32 result = kLineHandled;
    if (m_receiveFilter != nullptr && m_receiveFilter->isFiltered(session, keys, data)) {
        result = kLineHandled;
        refused = false; // a dropped line changes nothing
    } else if (m_sessionData.decoderPtr() != &decoder || m_sessionData.getScpFormat() != format) {
        // The filter's observer changed the session's form: the tables went with the old decoder.
        clearDecoder();
        return kLineHandled;
    } else if (factory != nullptr) {
        ScpClientCommand* command = factory->create();
        if (command != nullptr) {
            ScpInfoReporter reporter(m_deviceReporter, m_parameterTable, m_meterReporter, &m_sessionData);
            reporter.answered = placed ? &answered : nullptr;
            reporter.requests = &m_requests;
            // A line the command refuses is dropped; the session goes on.
            (void)command->receive(session, keys, data, reporter);
        } else {
            result = kNoCommandObject;
        }
        (void)factory->destroy(command); // a command made by create goes back to its heap
    }
    clearDecoder();
    if (refused)
        readRefusedCellAgain(answered);
    return result;
}

void ScpBaseClient::clearDecoder()
{
    // An "scpmode" reply may have replaced the decoder; the current one is cleared.
    if (ScpAbstractDecoder* current = m_sessionData.decoderPtr())
        current->clearAll();
}

} // namespace SCP
