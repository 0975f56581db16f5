#pragma once
// The conmon manager's records in local-service message bodies. Every record is an array16 of
// slots, each an immediate value or the heap offset of a field or nested record; a record that
// opens a body lies at offset 0. Writers append the slot array first, then its fields.
//
// Each operation returns 0 or the first error met (the output then partly filled): MSGSIZE when a
// record does not fit, INVALIDPARAMETER for an offset or field outside the body or misaligned,
// NODATA for a record with fewer slots than it needs. Readers cut lists to the record's capacity
// and texts to their fields, and never read outside the received body.
#include "cmm/cmm_records.h"
#include "ngcp2/ngcp2_heap.h"

#include <cstdint>

#define CMMP_VERSION 0x1001

enum : uint16_t {
    CMMP_OPCODE_OPTIONS_EVENT = 0x0100,
    CMMP_OPCODE_STATE_EVENT = 0x0101,
    CMMP_OPCODE_SET_CONFIG = 0x0110,
};

enum : uint16_t {
    CMMP_STATUS_INVALID_API = 0x0100,
    CMMP_STATUS_INVALID_DATA = 0x0101,
    CMMP_STATUS_INVALID_STATE = 0x0102,
    CMMP_STATUS_SYSTEM_ERROR = 0x0103,
};

[[nodiscard]] zup_error_t cmmp_write_process(ngcp2_message* message, const cmm_process* process, uint16_t* offset);
[[nodiscard]] zup_error_t cmmp_write_processes(ngcp2_message* message, uint16_t n, const cmm_process* processes,
                                               uint16_t* offset);
[[nodiscard]] zup_error_t cmmp_write_interface(ngcp2_message* message, const cmm_interface* interface,
                                               uint16_t* offset);
[[nodiscard]] zup_error_t cmmp_write_interfaces(ngcp2_message* message, uint16_t n, const cmm_interface* interfaces,
                                                uint16_t* offset);
[[nodiscard]] zup_error_t cmmp_write_info(ngcp2_message* message, const cmm_info* info);
[[nodiscard]] zup_error_t cmmp_write_options(ngcp2_message* message, const cmm_options* options);
// Protocol version above 0x1000: every counted interface; 0x1000 or lower: at most the first.
[[nodiscard]] zup_error_t cmmp_write_config(ngcp2_message* message, const cmm_config* config, uint16_t* offset,
                                            uint16_t version);
[[nodiscard]] zup_error_t cmmp_write_system_config(ngcp2_message* message, const cmm_system_config* system_config,
                                                   uint16_t* offset);
[[nodiscard]] zup_error_t cmmp_write_state(ngcp2_message* message, const cmm_state* state, uint16_t version);

[[nodiscard]] zup_error_t cmmp_read_process(const ngcp2_message* message, uint16_t offset, cmm_process* process);
[[nodiscard]] zup_error_t cmmp_read_interface(const ngcp2_message* message, uint16_t offset, cmm_interface* interface);
// *count: the capacity in, the stored count out.
[[nodiscard]] zup_error_t cmmp_read_processes(const ngcp2_message* message, uint16_t offset, uint16_t* count,
                                              cmm_process* processes);
[[nodiscard]] zup_error_t cmmp_read_interfaces(const ngcp2_message* message, uint16_t offset, uint16_t* count,
                                               cmm_interface* interfaces);
[[nodiscard]] zup_error_t cmmp_read_info(const ngcp2_message* message, cmm_info* info);
[[nodiscard]] zup_error_t cmmp_read_options(const ngcp2_message* message, cmm_options* options);
[[nodiscard]] zup_error_t cmmp_read_config(const ngcp2_message* message, uint16_t offset, cmm_config* config);
// The record's config must be attached; a config bit with offset 0 makes the pointer NULL.
[[nodiscard]] zup_error_t cmmp_read_system_config(const ngcp2_message* message, uint16_t offset,
                                                  cmm_system_config* system_config);
[[nodiscard]] zup_error_t cmmp_read_state(const ngcp2_message* message, cmm_state* state);

// The conmon manager's statuses, else the ngcp2 ones.
const char* cmmp_status_to_string(uint16_t status);
zup_error_t cmmp_status_to_error(uint16_t status);
