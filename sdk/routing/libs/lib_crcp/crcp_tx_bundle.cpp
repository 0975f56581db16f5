// Transmit flow records and their status blocks.
#include "routing/libs/lib_crcp/crcp_tx_bundle.h"
#include "routing/libs/lib_crcp/crcp_bundle_list.h"
#include "routing/libs/lib_crcp/crcp_common.h"

#include <cstring>

namespace {

// Writes and reads transmit flow records and the status block each may point to. A sender starts
// the list, allocates a record with its address and channel counts, then fills the slots and
// status words; a receiver fetches a record by index and passes its status block to the status
// readers. The counts place everything after the fixed 16 bytes, so they must be in the record
// before a slot or the status field is used. Setters return 0 on failure, and the status readers
// expect a block that was found, not null.
enum : size_t { ID = 0, FLAGS = 2, FORMAT = 4, NADDR = 12, NCHAN = 14, FIXED = 16 };
// These are word numbers, not byte offsets: word w lies at byte 2 * w. The latency takes words 6
// and 7, bytes 12 to 15, which is why 7 has no name.
enum : unsigned {
    W_STATUS = 1,
    W_DEST_ROUTER = 2,
    W_DEST_FLOW = 3,
    W_FPP = 4,
    W_LABEL = 5,
    W_LATENCY = 6,
    W_CLASS = 8,
    W_CLASS_DATA = 9,
    STATUS_WORDS = 10,
};

// Tells the shared bundle list code where the offset arrays begin and where the two counts that
// size them are kept.
const crcp_bundle_layout LAYOUT{FIXED, NADDR, NCHAN};

const uint8_t* bytesOf(const crcp_204_tx_bundle* record)
{
    return reinterpret_cast<const uint8_t*>(record);
}

uint8_t* bytesOf(crcp_204_tx_bundle* record)
{
    return reinterpret_cast<uint8_t*>(record);
}

// The status field follows both arrays: with one address and two channels it lies at 16 + 2 * 3 =
// 22.
size_t statusAt(const crcp_204_tx_bundle* record)
{
    return FIXED + 2 * crcp_bundle_words(bytesOf(record), LAYOUT);
}

// The status setters all get their block here, through the same offset field of the record, so
// none of them needs another to have run first. The block takes 20 bytes, and null means it could
// not be had.
uint8_t* statusBlock(crcp_204_tx_bundle* record, ngcp_packet_buf* buf)
{
    return ngcp_extensible_data_allocate_get(buf, 2 * STATUS_WORDS, NGCP_OFFSET_ALIGN_32,
                                             bytesOf(record) + statusAt(record));
}

int setWord(crcp_204_tx_bundle* record, ngcp_packet_buf* buf, unsigned word, uint16_t value)
{
    uint8_t* block = statusBlock(record, buf);
    if (!block)
        return 0;
    ngcp_extensible_data_set_value(block, word, value);
    return 1;
}

const char* blockText(const uint8_t* block, const ngcp_packet* packet, unsigned word)
{
    // The word is read in host order but the resolver takes the offset as stored, so it is turned
    // back first.
    uint16_t offset = ngcp_extensible_data_value(block, word);
    return ngcp_offset_resolve_str_len(packet, ngcp_host_to_raw(offset), crcp_bundle_list_lower(packet), nullptr);
}

} // namespace

uint16_t crcp_204_tx_bundles_init(ngcp_packet_buf* buf, unsigned capacity)
{
    return crcp_bundle_list_init(buf, capacity);
}

crcp_204_tx_bundle* crcp_204_tx_bundles_alloc(ngcp_packet_buf* buf, uint16_t id, const crcp_channel_format* format,
                                              unsigned addresses, unsigned channels)
{
    // Both counts are stored in 16 bits; 65536 would otherwise be written as 0 while the record
    // was sized for the full number.
    if (addresses > 0xFFFF || channels > 0xFFFF)
        return nullptr;
    // The extra 2 bytes hold the status block's offset: one address and two channels make 16 + 2 +
    // 6 = 24 bytes.
    uint8_t* record = crcp_bundle_list_alloc(buf, FIXED + 2 + 2 * (static_cast<size_t>(addresses) + channels));
    if (!record)
        return nullptr;
    ngcp_put_u16(record + ID, id);
    // A record without addresses and channels gets only its id here, so a format passed with it is
    // ignored.
    if (addresses || channels) {
        if (format)
            std::memcpy(record + FORMAT, format, sizeof(crcp_channel_format));
        ngcp_put_u16(record + NADDR, static_cast<uint16_t>(addresses));
        ngcp_put_u16(record + NCHAN, static_cast<uint16_t>(channels));
    }
    return reinterpret_cast<crcp_204_tx_bundle*>(record);
}

const crcp_204_tx_bundle* crcp_204_tx_bundles_at_index(const ngcp_packet* packet, unsigned i)
{
    return reinterpret_cast<const crcp_204_tx_bundle*>(crcp_bundle_list_at_index(packet, i, LAYOUT, FIXED));
}

unsigned crcp_204_tx_bundles_count(const ngcp_packet* packet)
{
    return ngcp_array_msg_count(packet);
}

// The last argument says whether records of this packet's version carry the status field. The null
// test comes first so that the version is not read from a null packet.
int crcp_204_tx_bundles_validate(const ngcp_packet* packet)
{
    return crcp_bundle_list_validate(packet, LAYOUT, packet && ngcp_version(packet) > CRCP_VERSION_TX_FLOW_STATUS);
}

uint16_t crcp_204_tx_bundle_id(const crcp_204_tx_bundle* record)
{
    return ngcp_get_u16(bytesOf(record) + ID);
}

uint16_t crcp_204_tx_bundle_flags(const crcp_204_tx_bundle* record)
{
    return ngcp_get_u16(bytesOf(record) + FLAGS);
}

void crcp_204_tx_bundle_set_flags(crcp_204_tx_bundle* record, uint16_t flags)
{
    ngcp_put_u16(bytesOf(record) + FLAGS, flags);
}

const crcp_channel_format* crcp_204_tx_bundle_format(const crcp_204_tx_bundle* record)
{
    return reinterpret_cast<const crcp_channel_format*>(bytesOf(record) + FORMAT);
}

uint16_t crcp_204_tx_bundle_naddr(const crcp_204_tx_bundle* record)
{
    return ngcp_get_u16(bytesOf(record) + NADDR);
}

uint16_t crcp_204_tx_bundle_nchan(const crcp_204_tx_bundle* record)
{
    return ngcp_get_u16(bytesOf(record) + NCHAN);
}

const crcp_sockaddr* crcp_204_tx_bundle_addr(const crcp_204_tx_bundle* record, const ngcp_packet* packet, unsigned i)
{
    return crcp_bundle_addr(bytesOf(record), packet, FIXED, crcp_204_tx_bundle_naddr(record), i);
}

int crcp_204_tx_bundle_set_addr(crcp_204_tx_bundle* record, ngcp_packet_buf* buf, unsigned i,
                                const crcp_sockaddr* address)
{
    return crcp_bundle_set_addr(bytesOf(record), buf, FIXED, crcp_204_tx_bundle_naddr(record), i, address);
}

// Channel ids come after the address offsets: with two addresses, channel 1 is at 16 + 2 * (2 + 1)
// = 22. An index out of range gives 0, the same as an empty slot.
uint16_t crcp_204_tx_bundle_chan_id(const crcp_204_tx_bundle* record, unsigned i)
{
    if (i >= crcp_204_tx_bundle_nchan(record))
        return 0;
    return ngcp_get_u16(bytesOf(record) + FIXED + 2 * (crcp_204_tx_bundle_naddr(record) + static_cast<size_t>(i)));
}

int crcp_204_tx_bundle_set_chan_id(crcp_204_tx_bundle* record, unsigned i, uint16_t id)
{
    if (i >= crcp_204_tx_bundle_nchan(record))
        return 0;
    ngcp_put_u16(bytesOf(record) + FIXED + 2 * (crcp_204_tx_bundle_naddr(record) + static_cast<size_t>(i)), id);
    return 1;
}

const uint8_t* crcp_tx_bundle_status(const crcp_204_tx_bundle* record, const ngcp_packet* packet)
{
    // Packets up to and including this version have no status field, so the bytes after the arrays
    // must not be read as one.
    if (!packet || ngcp_version(packet) <= CRCP_VERSION_TX_FLOW_STATUS)
        return nullptr;
    const uint8_t* field = bytesOf(record) + statusAt(record);
    // Fetching the record covers only its fixed part and arrays, so the two bytes of the status
    // field are checked here before they are read.
    if (ngcp_packet_validate_ptr(packet, field + 2) != 0)
        return nullptr;
    return ngcp_extensible_data_resolve(packet, ngcp_get_raw16(field), crcp_bundle_list_lower(packet));
}

int crcp_tx_bundle_set_status(crcp_204_tx_bundle* record, ngcp_packet_buf* buf, uint16_t status)
{
    return setWord(record, buf, W_STATUS, status);
}

int crcp_tx_bundle_set_fpp(crcp_204_tx_bundle* record, ngcp_packet_buf* buf, uint16_t fpp)
{
    return setWord(record, buf, W_FPP, fpp);
}

int crcp_tx_bundle_set_latency(crcp_204_tx_bundle* record, ngcp_packet_buf* buf, uint32_t latency)
{
    uint8_t* block = statusBlock(record, buf);
    if (!block)
        return 0;
    // Written as one 32-bit value across both latency words, matching the dword read in
    // crcp_tx_bundle_status_latency.
    ngcp_put_u32(block + 2 * W_LATENCY, latency);
    return 1;
}

int crcp_tx_bundle_set_flow_label(crcp_204_tx_bundle* record, ngcp_packet_buf* buf, const char* label)
{
    uint8_t* block = statusBlock(record, buf);
    if (!block)
        return 0;
    // A null label stores offset 0 and so removes an earlier one. If the text cannot be stored,
    // the label word keeps its old value.
    uint16_t raw = 0;
    if (label) {
        raw = ngcp_store_string(buf, label);
        if (!raw)
            return 0;
    }
    ngcp_put_raw16(block + 2 * W_LABEL, raw);
    return 1;
}

int crcp_tx_bundle_set_flow_class(crcp_204_tx_bundle* record, ngcp_packet_buf* buf, uint16_t flow_class)
{
    uint8_t* block = statusBlock(record, buf);
    if (!block)
        return 0;
    ngcp_extensible_data_set_value(block, W_CLASS, flow_class);
    // The data word may still hold the offset of an AES67 block from an earlier class, which would
    // mean nothing under the new one.
    ngcp_extensible_data_set_value(block, W_CLASS_DATA, 0);
    return 1;
}

// Sets both names or neither; a null name is stored as offset 0.
int crcp_tx_bundle_set_dest(crcp_204_tx_bundle* record, ngcp_packet_buf* buf, const char* router, const char* flow)
{
    uint8_t* block = statusBlock(record, buf);
    if (!block)
        return 0;
    // Taken after the status block is obtained, so going back to this size drops only the name
    // texts and keeps the block.
    uint16_t before = ngcp_size(ngcp_packet_from_buf(buf));
    uint16_t rawRouter = router ? ngcp_store_string(buf, router) : 0;
    uint16_t rawFlow = flow ? ngcp_store_string(buf, flow) : 0;
    // If the router name fits but the flow name does not, the router text is given back too, and
    // its offset must not remain in the block. Both words become 0, even if they held names before
    // the call.
    if ((router && !rawRouter) || (flow && !rawFlow)) {
        ngcp_set_size(ngcp_packet_from_buf(buf), before);
        ngcp_put_raw16(block + 2 * W_DEST_ROUTER, 0);
        ngcp_put_raw16(block + 2 * W_DEST_FLOW, 0);
        return 0;
    }
    ngcp_put_raw16(block + 2 * W_DEST_ROUTER, rawRouter);
    ngcp_put_raw16(block + 2 * W_DEST_FLOW, rawFlow);
    return 1;
}

int crcp_tx_bundle_set_flow_class_aes67(crcp_204_tx_bundle* record, ngcp_packet_buf* buf,
                                        const crcp_aes67_flow_info* info)
{
    uint8_t* block = statusBlock(record, buf);
    if (!block)
        return 0;
    ngcp_extensible_data_set_value(block, W_CLASS, CRCP_FLOW_CLASS_AES67);
    uint8_t* dataWord = block + 2 * W_CLASS_DATA;
    // Offset 0 stands for a flow without AES67 details, which is a success when none of the low
    // four present bits is set. If writing the details fails, the class set above remains although
    // the result is 0.
    ngcp_put_raw16(dataWord, 0);
    if (!info || (info->present & 0xF) == 0)
        return 1;
    return crcp_aes67_flow_info_write(buf, dataWord, info) ? 1 : 0;
}

uint16_t crcp_tx_bundle_status_status(const uint8_t* block)
{
    return ngcp_extensible_data_value(block, W_STATUS);
}

uint16_t crcp_tx_bundle_status_flow_class(const uint8_t* block)
{
    return ngcp_extensible_data_value(block, W_CLASS);
}

uint16_t crcp_tx_bundle_status_fpp(const uint8_t* block)
{
    return ngcp_extensible_data_value(block, W_FPP);
}

uint32_t crcp_tx_bundle_status_latency(const uint8_t* block)
{
    return ngcp_extensible_data_value_dword(block, W_LATENCY);
}

const char* crcp_tx_bundle_status_flow_label(const uint8_t* block, const ngcp_packet* packet)
{
    return blockText(block, packet, W_LABEL);
}

const char* crcp_tx_bundle_status_dest_router(const uint8_t* block, const ngcp_packet* packet)
{
    return blockText(block, packet, W_DEST_ROUTER);
}

const char* crcp_tx_bundle_status_dest_bundle(const uint8_t* block, const ngcp_packet* packet)
{
    return blockText(block, packet, W_DEST_FLOW);
}

int crcp_tx_bundle_status_aes67(const uint8_t* block, const ngcp_packet* packet, crcp_aes67_flow_info* info)
{
    // The class data word is an offset to AES67 details only under this class, so the class is
    // tested before the word is followed.
    if (crcp_tx_bundle_status_flow_class(block) != CRCP_FLOW_CLASS_AES67)
        return 0;
    return crcp_aes67_flow_info_read(packet, ngcp_host_to_raw(ngcp_extensible_data_value(block, W_CLASS_DATA)), info);
}
