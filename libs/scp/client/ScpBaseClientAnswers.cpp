// The session engine's side of its own requests: which request a reply answers, and the cell of a
// refused write read again.
#include "scp/client/ScpBaseClient.h"

#include "scp/client/ScpClientCommand.h"
#include "scp/client/ScpClientText.h"

#include "scp/common/ScpText.h"

namespace SCP {
namespace {

// Raw position of the address a parameter reply echoes (x and y follow it).
const u32 kReplyAddressPosition = 2;

} // namespace

// Where replies are placed. The queue never holds more than its 512 requests: while it is full
// sendCommand writes none (a change waits in the table, pending, and goes out as answers free
// room), so every answer finds the request it answers and no outcome is left unknown. The rack's
// lines come in order: a notification of a cell that arrives between our request of the cell and
// its answer was sent before the rack took the request, so the answer to the newest request of
// the cell states what the rack holds after it. The notification is stored and the awaited
// requests of the cell take its value as the one the table holds (noteNotified); the answer is
// then stored all the same, unless the user changed the cell again meanwhile: that change is
// decided by its own answer.
bool ScpBaseClient::takeAnswered(const ScpUnicodeStringTable& keys, const ScpUnicodeStringTable& data,
                                 ScpSentRequest& out)
{
    const ScpClientCommand::ScpResultId result = ScpClientCommand::getResultId(keys, data);
    if (result == ScpClientCommand::RESULT_ERROR)
        return m_requests.takeOldest(out);
    if (result != ScpClientCommand::RESULT_OK && result != ScpClientCommand::RESULT_OKM)
        return false;
    const KString* word = ScpClientCommand::getNameString(keys, data);
    if (word == nullptr)
        return false;
    return m_requests.takeFirst(
        [&](const ScpSentRequest& request) {
            if (request.word == nullptr || !scpEqualsWord(*word, request.word, true))
                return false;
            return !request.hasCell() || replyNamesCell(keys, data, request.index, request.x, request.y);
        },
        out);
}

bool ScpBaseClient::replyNamesCell(const ScpUnicodeStringTable& keys, const ScpUnicodeStringTable& data, u32 index,
                                   u32 x, u32 y)
{
    const KString* address = ScpClientCommand::getString(kReplyAddressPosition, "address", keys, data);
    u32 named = 0;
    if (address == nullptr || klib_failed(getIndexFromAddress(named, scpUnquotedAddress(*address))) || named != index)
        return false;
    const auto isAt = [&](u32 position, const char* name, u32 value) {
        const ScpDecimalText decimal(value);
        return scpTokenIs(ScpClientCommand::getString(position, name, keys, data), decimal.text, true);
    };
    return isAt(kReplyAddressPosition + 1, "x", x) && isAt(kReplyAddressPosition + 2, "y", y);
}

void ScpBaseClient::readRefusedCellAgain(const ScpSentRequest& refused)
{
    // A later request of the cell is answered on its own, and a change not yet sent goes out with
    // its own; a table that cannot tell what it holds is left as it is.
    if (refused.kind != ScpSentRequest::WRITE || m_parameterTable == nullptr ||
        !refused.decidesCellOf(*m_parameterTable))
        return;
    if (!klib_failed(sendReread(refused)))
        return;
    for (u32 i = 0; i < m_owedRereadCount; ++i) {
        if (m_owedRereads[i].isSameCell(refused)) {
            m_owedRereads[i] = refused; // owed already, now for the later refusal
            return;
        }
    }
    if (m_owedRereadCount < kOwedRereadCapacity)
        m_owedRereads[m_owedRereadCount++] = refused;
}

} // namespace SCP
