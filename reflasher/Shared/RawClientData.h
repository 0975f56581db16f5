#pragma once
// A heap copy of a status record, attached to a posted event: the worker fills its record on its
// own stack, the page reads the copy on the GUI thread. A command event never deletes its client
// object, so the handler that reads it deletes it.
#include <cstddef>
#include <wx/clntdata.h>

class RawClientData : public wxClientData {
public:
    RawClientData(const void* block, size_t size);
    ~RawClientData() override;
    RawClientData(const RawClientData&) = delete;
    RawClientData& operator=(const RawClientData&) = delete;

    const void* data() const { return m_data; }
    size_t size() const { return m_size; }

private:
    void* m_data = nullptr;
    size_t m_size = 0;
};
