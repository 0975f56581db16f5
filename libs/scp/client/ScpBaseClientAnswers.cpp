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
    // The cell a reply names: its address, x and y echoed, as the sequences read them.
    const KString* address = ScpClientCommand::getString(kReplyAddressPosition, "address", keys, data);
    u32 index = 0;
    const bool known = address != nullptr && !klib_failed(getIndexFromAddress(index, scpUnquotedAddress(*address)));
    const auto isAt = [&](u32 position, const char* name, u32 value) {
        const ScpDecimalText decimal(value);
        return scpTokenIs(ScpClientCommand::getString(position, name, keys, data), decimal.text, true);
    };
    return m_requests.takeFirst(
        [&](const ScpSentRequest& request) {
            if (request.word == nullptr || !scpEqualsWord(*word, request.word, true))
                return false;
            return !request.hasCell() ||
                   (known && index == request.index && isAt(kReplyAddressPosition + 1, "x", request.x) &&
                    isAt(kReplyAddressPosition + 2, "y", request.y));
        },
        out);
}

void ScpBaseClient::readRefusedCellAgain(const ScpSentRequest& refused)
{
    // A later request of the cell is answered on its own, and a change not yet sent goes out with
    // its own; a table that cannot tell what it holds is left as it is.
    if (refused.kind != ScpSentRequest::WRITE || !refused.newest || m_parameterTable == nullptr)
        return;
    KVariant current;
    if (klib_failed(m_parameterTable->getValue(current, refused.index, refused.x, refused.y)) ||
        current.toInt32() != refused.value)
        return;
    if (!klib_failed(sendReread(refused)))
        return;
    if (m_owedRereadCount < kOwedRereadCapacity)
        m_owedRereads[m_owedRereadCount++] = refused;
}

} // namespace SCP
