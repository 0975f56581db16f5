#pragma once
// Query range message body: u8 0 at offset 10, u8 count at 11, then count id ranges from 12. The
// packet size must equal 12 + 4 x count.
#include "routing/libs/lib_crcp/crcp_common.h"
#include "routing/libs/lib_ngcp/ngcp_packet.h"

void crcp_query_range_init(ngcp_packet_buf* buf);
// 0 for {0, 0} or a full packet, else 1.
int crcp_query_range_add_range(ngcp_packet_buf* buf, uint16_t start, uint16_t end);
// 0 for id 0; extends the last range when id is one past its end, else appends {0, id}.
int crcp_query_range_add_id(ngcp_packet_buf* buf, uint16_t id);
unsigned crcp_query_range_count(const ngcp_packet* packet);
// The range, or NULL when index >= count or it lies beyond the packet.
const crcp_range* crcp_query_range_at_index(const ngcp_packet* packet, unsigned index);
// CRCP_STATUS_SUCCESS, CRCP_STATUS_MSG_SHORTER or CRCP_STATUS_MSG_LONGER.
uint16_t crcp_query_range_validate(const ngcp_packet* packet);
