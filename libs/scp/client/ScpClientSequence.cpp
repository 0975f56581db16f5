/*
 * Walks a client through its negotiation and association sequences, one awaited reply at a time.
 * runSequence sends the next item that can be sent and leaves its number in m_currentItem.
 * isFiltered passes or drops incoming lines by m_state, and a reply that fits the awaited item
 * starts runSequence again at the one after it. When the items run out, finishSequence sets the
 * final state and tells the observer. sendItem and isWantedCommand both switch on the item type,
 * so a new type needs a case in each.
 */
#include "scp/client/ScpClient.h"

#include "scp/client/ScpClientCommand.h"
#include "scp/client/ScpClientText.h"

#include "scp/common/ScpText.h"

namespace SCP {
namespace {

// Raw position of the first element a sequence reply is checked by.
const u32 kFirstElement = 2;

bool nameIs(const KString& name, const char* word)
{
    return scpEqualsWord(name, word, true);
}

// Same length, same code points, not empty; outer quotes of the token removed.
bool sameCodePoints(const KString* token, const KString* expected)
{
    if (token == nullptr || expected == nullptr || expected->empty())
        return false;
    u32 first = 0;
    u32 last = 0;
    scpUnquotedBounds(*token, first, last);
    // Equal lengths also keep the loop inside the token, as first + i then stays below last.
    if (last - first != expected->size())
        return false;
    for (u32 i = 0; i < expected->size(); ++i) {
        if ((*token)[first + i] != (*expected)[i])
            return false;
    }
    return true;
}

} // namespace

// Items the sequence cannot give or the base client cannot send are skipped: started at 2 of 5
// items, with 2 and 3 failing, it sends item 4 and m_currentItem stays 4. A missing sequence, or
// one with nothing left to send, finishes at once. The result is 0 in each case.
u32 ScpClient::runSequence(bool association, u32 n, bool flag)
{
    const IScpConnectSequence* sequence = association ? m_association : m_negotiation;
    if (sequence == nullptr) {
        m_currentItem = n;
        return finishSequence(association);
    }
    const u32 count = sequence->getCommandNum();
    for (m_currentItem = n; m_currentItem < count; ++m_currentItem) {
        ScpSequenceItem item;
        if (klib_failed(sequence->getCommand(item, m_currentItem)))
            continue;
        if (sendItem(item, flag)) {
            m_state = association ? STATE_ASSOCIATING : STATE_NEGOTIATING;
            return 0;
        }
    }
    return finishSequence(association);
}

u32 ScpClient::finishSequence(bool association)
{
    // The state changes before the observer is called, so that a sequence the observer starts from
    // its callback keeps the state it sets.
    m_state = association ? STATE_ASSOCIATED : STATE_NEGOTIATED;
    if (m_observer == nullptr)
        return 0;
    if (association)
        m_observer->onAssociated(*this);
    else
        m_observer->onNegotiated(*this);
    return 0;
}

// False makes runSequence go on to the next item, since no reply will come for this one. result
// starts at 0, so a type without a case counts as sent.
bool ScpClient::sendItem(const ScpSequenceItem& item, bool flag)
{
    ScpBaseClient& base = m_baseClient;
    u32 result = 0;
    switch (item.type) {
    case ScpSequenceItem::DEVSTATUS:
        result = base.sendDEVSTATUS(item.firstText);
        break;
    case ScpSequenceItem::DEVMODE:
        result = base.sendDEVMODE(item.secondText);
        break;
    case ScpSequenceItem::SCPMODE:
        result = base.sendSCPMODE(item.firstText, item.secondText);
        break;
    case ScpSequenceItem::PARAMETER:
        result = flag ? base.sendGET(item.index, item.x, item.y) : base.sendCurrentSET(item.index, item.x, item.y);
        break;
    case ScpSequenceItem::MTRSTART:
        result = base.sendMTRSTART(item.index, item.x);
        break;
    case ScpSequenceItem::MTRSTOP:
        result = base.sendMTRSTOP(item.index);
        break;
    case ScpSequenceItem::SNAPSHOT:
        result = flag ? base.sendSSCURRENT() : base.sendCurrentSSRECALL();
        break;
    case ScpSequenceItem::DEVINFO:
        result = base.sendDEVINFO(item.firstText);
        break;
    case ScpSequenceItem::PRMNUM:
        result = base.sendPRMNUM();
        break;
    case ScpSequenceItem::PRMINFO:
        result = base.sendPRMINFO(item.index);
        break;
    case ScpSequenceItem::MTRNUM:
        result = base.sendMTRNUM();
        break;
    case ScpSequenceItem::MTRINFO:
        result = base.sendMTRINFO(item.index);
        break;
    case ScpSequenceItem::SSNUM:
        result = base.sendSSNUM();
        break;
    case ScpSequenceItem::SSINFO:
        result = base.sendSSINFO(item.index);
        break;
    case ScpSequenceItem::SSUPDATE:
        result = base.sendSSUPDATE();
        break;
    case ScpSequenceItem::EVENT:
        if (item.firstString == nullptr || item.secondString == nullptr)
            return false;
        result = base.sendEVENT(*item.firstString, *item.secondString);
        break;
    default:
        // Nothing to send: the client waits, and only an "ERROR" moves it on.
        break;
    }
    return !klib_failed(result);
}

// True drops the line. While idle every line is dropped, and once a sequence has finished none is.
// During a sequence notifications pass without moving it on, and a reply that does not fit the
// awaited item is dropped.
bool ScpClient::isFiltered(u8, const ScpUnicodeStringTable& keys, const ScpUnicodeStringTable& data)
{
    if (m_state == STATE_IDLE)
        return true;
    if (m_state == STATE_NEGOTIATED || m_state == STATE_ASSOCIATED)
        return false;
    const u8 kind = ScpClientCommand::getElementType(keys, data);
    if (kind == ScpClientCommand::kNotificationType)
        return false;
    if (kind != ScpClientCommand::kReplyType)
        return true;
    const bool association = m_state == STATE_ASSOCIATING;
    const IScpConnectSequence* sequence = association ? m_association : m_negotiation;
    // Negotiation replies are matched as reads, and the same flag goes to the items sent next. A
    // negotiation started with false would send "set" for a cell and then wait for "get".
    const bool flag = association ? m_associationReads : true;
    ScpSequenceItem item;
    // The item is fetched again by its number, so the sequence has to give the same step here as
    // when it was sent.
    if (sequence == nullptr || klib_failed(sequence->getCommand(item, m_currentItem)))
        return false;
    if (!isWantedCommand(flag, item, keys, data))
        return true;
    // The next line goes out (or the observer hears the end) before this reply is handled.
    runSequence(association, m_currentItem + 1, flag);
    return false;
}

// Decides whether the reply completes the item: the command name has to fit, and for many types
// also a tag, index, address or event id. The mode of a DEVMODE, the value of an SCPMODE and the
// interval of an MTRSTART are not compared.
bool ScpClient::isWantedCommand(bool flag, const ScpSequenceItem& item, const ScpUnicodeStringTable& keys,
                                const ScpUnicodeStringTable& data)
{
    const KString* name = ScpClientCommand::getNameString(keys, data);
    if (name == nullptr)
        return false;
    // A refused item is passed over like an answered one.
    if (ScpClientCommand::getResultId(keys, data) == ScpClientCommand::RESULT_ERROR)
        return true;
    // An item without its expected text fails the match before any comparison, so only an error
    // completes it.
    const auto textAt = [&](const char* element, const char* expected) {
        return expected != nullptr &&
               scpTokenIs(ScpClientCommand::getString(kFirstElement, element, keys, data), expected, true);
    };
    switch (item.type) {
    case ScpSequenceItem::DEVSTATUS:
        return nameIs(*name, "devstatus") && textAt("tag", item.firstText);
    case ScpSequenceItem::DEVMODE:
        return nameIs(*name, "devmode");
    case ScpSequenceItem::SCPMODE:
        return nameIs(*name, "scpmode") && textAt("tag", item.firstText);
    case ScpSequenceItem::PARAMETER: {
        // flag has to be the one the item was sent with: a "set" reply does not complete a cell
        // that was read, nor a "get" reply one that was written.
        const bool named =
            flag ? nameIs(*name, "get") || nameIs(*name, "getn") || nameIs(*name, "gett")
                 : nameIs(*name, "set") || nameIs(*name, "setn") || nameIs(*name, "sett") || nameIs(*name, "setr");
        return named && isAddressMatch(item, keys, data);
    }
    case ScpSequenceItem::MTRSTART:
        return nameIs(*name, "mtrstart") && isMeterMatch(item, keys, data);
    case ScpSequenceItem::MTRSTOP:
        return nameIs(*name, "mtrstop") && isMeterMatch(item, keys, data);
    case ScpSequenceItem::SNAPSHOT:
        if (flag)
            return nameIs(*name, "sscurrent");
        return nameIs(*name, "ssrecall") && isDataMatch(keys, data, kFirstElement, "index", item.index);
    case ScpSequenceItem::DEVINFO:
        return nameIs(*name, "devinfo") && textAt("tag", item.firstText);
    case ScpSequenceItem::PRMNUM:
        return nameIs(*name, "prmnum");
    case ScpSequenceItem::PRMINFO:
        return nameIs(*name, "prminfo") && isDataMatch(keys, data, kFirstElement, "index", item.index);
    case ScpSequenceItem::MTRNUM:
        return nameIs(*name, "mtrnum");
    case ScpSequenceItem::MTRINFO:
        return nameIs(*name, "mtrinfo") && isDataMatch(keys, data, kFirstElement, "index", item.index);
    case ScpSequenceItem::SSNUM:
        return nameIs(*name, "ssnum");
    case ScpSequenceItem::SSINFO:
        return nameIs(*name, "ssinfo") && isDataMatch(keys, data, kFirstElement, "index", item.index);
    case ScpSequenceItem::SSUPDATE:
        return nameIs(*name, "ssupdate") && isDataMatch(keys, data, kFirstElement, "index", item.index);
    case ScpSequenceItem::EVENT:
        return nameIs(*name, "event") &&
               sameCodePoints(ScpClientCommand::getString(kFirstElement, "eventid", keys, data), item.firstString);
    default:
        return false;
    }
}

bool ScpClient::isAddressMatch(const ScpSequenceItem& item, const ScpUnicodeStringTable& keys,
                               const ScpUnicodeStringTable& data)
{
    return m_baseClient.replyNamesCell(keys, data, item.index, item.x, item.y);
}

bool ScpClient::isMeterMatch(const ScpSequenceItem& item, const ScpUnicodeStringTable& keys,
                             const ScpUnicodeStringTable& data)
{
    // An address given as the index in decimal matches without the meter table.
    if (isDataMatch(keys, data, kFirstElement, "address", item.index))
        return true;
    // The rack echoes the meter's address text, which only the meter table turns into the index.
    const KString* address = ScpClientCommand::getString(kFirstElement, "address", keys, data);
    ScpMeterReporter* meters = m_baseClient.meterReporter();
    if (address == nullptr || meters == nullptr)
        return false;
    u32 index = 0;
    // The status is checked before the comparison, because after a failed lookup the 0 set above
    // could pass for meter 0.
    return !klib_failed(meters->getIndexFromAddress(index, scpUnquotedAddress(*address))) && index == item.index;
}

bool ScpClient::isDataMatch(const ScpUnicodeStringTable& keys, const ScpUnicodeStringTable& data, u32 position,
                            const char* name, u32 value) const
{
    // The number is compared as text, so the reply has to spell it the same way: 12 matches "12"
    // but not "012". From 2147483648 on the text is negative, 4294967295 giving "-1".
    const ScpDecimalText decimal(value);
    return scpTokenIs(ScpClientCommand::getString(position, name, keys, data), decimal.text, true);
}

} // namespace SCP
