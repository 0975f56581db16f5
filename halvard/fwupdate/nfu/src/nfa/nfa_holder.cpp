/*
 * Keeps one copy of the server, file and override records and hands them over as whole-record
 * copies. The setters and getters all pass through copy_locked, so a reader sees no half-written
 * record. The path getter takes its own copy of two records under a single lock and joins them
 * after letting go of it. Setup makes the mutex these calls hold, and clean takes it away again.
 */
#include "fwupdate/nfu/src/nfa/nfa_holder.h"

#include "fwupdate/nfu/src/nfa/nfa_mutex.h"

#include <atomic>
#include <cstring>

namespace {

struct Settings {
    tag_nfa_tftp_server_info_t server;
    tag_nfa_ovk_file_t file;
    tag_nfa_override_t override_info;
};

Settings m_nfa_setting;
// Made and closed by the engine's start and stop while the facade may already write settings.
std::atomic<NFA_MUTEX> m_mutex{nullptr};

// A record counts as unset only while each of its bytes is zero, which is the state setup and
// clean leave behind.
template <typename Record>
bool all_zero(const Record& record)
{
    const auto* bytes = reinterpret_cast<const u8*>(&record);
    for (size_t i = 0; i < sizeof(Record); ++i) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

bool is_separator(wchar_t c)
{
    return c == L'/' || c == L'\\';
}

// Copies a record in or out under the holder mutex.
template <typename Record>
u32 copy_locked(Record* to, const Record* from)
{
    if (to == nullptr || from == nullptr) {
        return NFA_E_PARAM;
    }
    NfaMutexHold hold(m_mutex);
    if (!hold.ok()) {
        return hold.result();
    }
    std::memcpy(to, from, sizeof(Record));
    return 0;
}

// Fixed wide fields may lack their terminator; their length stops at the field's end.
size_t field_length(const wchar_t* field, size_t size)
{
    size_t length = 0;
    // The length test must come first, or a full field would be read one past its end.
    while (length < size && field[length] != L'\0') {
        ++length;
    }
    return length;
}

} // namespace

u32 nfa_holder_setup()
{
    // The exchange takes the handle out in one step, so later calls load null and not a handle
    // that is being closed.
    NFA_MUTEX left = m_mutex.exchange(nullptr);
    if (left != nullptr) {
        (void)nfa_mutex_close(left);
    }
    // Zeroed before the new mutex is stored; done afterwards, this could wipe a record just
    // written under it.
    std::memset(&m_nfa_setting, 0, sizeof(m_nfa_setting));
    NFA_MUTEX made = nfa_mutex_create();
    m_mutex.store(made);
    return made == nullptr ? NFA_E_MUTEX : 0;
}

u32 nfa_holder_clean()
{
    (void)nfa_mutex_close(m_mutex.exchange(nullptr));
    std::memset(&m_nfa_setting, 0, sizeof(m_nfa_setting));
    return 0;
}

u32 nfa_holder_set_tftp_server_info(const tag_nfa_tftp_server_info_t* info)
{
    // Checked here because the record is copied before copy_locked does its own null test.
    if (info == nullptr) {
        return NFA_E_PARAM;
    }
    tag_nfa_tftp_server_info_t stored = *info;
    size_t length = field_length(stored.folder, NFA_FILE_NAME_LENGTH);
    // Two places are needed, for the separator and the terminator. "fw" has length 2, so '/' goes
    // to index 2 and the zero to index 3. An empty folder becomes "/", and a folder too long for
    // both is stored unchanged.
    if ((length == 0 || !is_separator(stored.folder[length - 1])) && length <= NFA_FILE_NAME_LENGTH - 2) {
        stored.folder[length] = L'/';
        stored.folder[length + 1] = L'\0';
    }
    return copy_locked(&m_nfa_setting.server, &stored);
}

u32 nfa_holder_get_tftp_server_info(tag_nfa_tftp_server_info_t* info)
{
    return copy_locked(info, &m_nfa_setting.server);
}

u32 nfa_holder_set_ovk_file(const tag_nfa_ovk_file_t* file)
{
    return copy_locked(&m_nfa_setting.file, file);
}

u32 nfa_holder_get_ovk_file(tag_nfa_ovk_file_t* file)
{
    return copy_locked(file, &m_nfa_setting.file);
}

u32 nfa_holder_set_override(const tag_nfa_override_t* override_info)
{
    return copy_locked(&m_nfa_setting.override_info, override_info);
}

u32 nfa_holder_get_override(tag_nfa_override_t* override_info)
{
    return copy_locked(override_info, &m_nfa_setting.override_info);
}

u32 nfa_holder_get_ovk_path(wchar_t* out, size_t capacity)
{
    if (out == nullptr) {
        return NFA_E_PARAM;
    }
    if (capacity == 0) {
        return NFA_E_VALUE;
    }
    tag_nfa_tftp_server_info_t server{};
    tag_nfa_ovk_file_t file{};
    {
        // Both records are copied under one hold, so the folder and the name belong to the same
        // moment.
        NfaMutexHold hold(m_mutex);
        if (!hold.ok()) {
            return hold.result();
        }
        server = m_nfa_setting.server;
        file = m_nfa_setting.file;
    }
    size_t folderLength = field_length(server.folder, NFA_FILE_NAME_LENGTH);
    size_t nameLength = field_length(file.file_name, NFA_FILE_NAME_LENGTH);
    bool withFolder = !all_zero(server) && folderLength != 0;
    if (all_zero(file) || nameLength == 0) {
        return NFA_E_NOT_AVAILABLE;
    }
    const wchar_t* name = file.file_name;
    size_t length = nameLength;
    bool addSeparator = false;
    // Exactly one separator ends up between the parts. "fw/" and "/a.bin" lose the name's slash: 3
    // + 5 gives length 8, and capacity must be at least 9.
    if (withFolder) {
        addSeparator = !is_separator(server.folder[folderLength - 1]);
        if (is_separator(name[0])) {
            ++name;
            --length;
        }
        length += folderLength + (addSeparator ? 1 : 0);
    }
    if (capacity < length + 1) {
        return NFA_E_BUFFER;
    }
    wchar_t* at = out;
    if (withFolder) {
        std::wmemcpy(at, server.folder, folderLength);
        at += folderLength;
        if (addSeparator) {
            *at++ = L'/';
        }
    }
    // Copies what is left of the computed length after the folder: 8 - 3 = 5 characters in that
    // example.
    std::wmemcpy(at, name, static_cast<size_t>(out + length - at));
    return 0;
}
