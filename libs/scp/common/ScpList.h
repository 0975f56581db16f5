#pragma once
// A list over a fixed pool: n object slots and n nodes allocated once, so adding and removing
// elements never touches the heap. Elements keep their insertion order; a node is free while it
// points at no element.
#include "scp/common/ScpTypes.h"

#include "KLIB/knew.h"
#include "KLIB/klib_status.h"

namespace SCP {

template <class T>
class ScpList {
public:
    struct Node {
        T* element;
        Node* next;
    };
    // A position is a node of the list; end() is the position past the last element.
    typedef Node* Position;

    ScpList() : m_objects(nullptr), m_nodes(nullptr), m_head{nullptr, nullptr}, m_count(0) {}
    ~ScpList() { release(); }
    ScpList(const ScpList&) = delete;
    ScpList& operator=(const ScpList&) = delete;

    // 0, or KLIB_E_FAIL when already set up, for n 0, or when either array cannot be allocated.
    [[nodiscard]] u32 initialize(u32 n)
    {
        if (m_objects != nullptr || n == 0)
            return KLIB_E_FAIL;
        m_objects = KLIB::KNew<T>(getScpHeapId(), "ScpList<T>::m_pObjects", n);
        m_nodes = KLIB::KNew<Node>(getScpHeapId(), "ScpList<T>::m_pListInfo", n, Node{nullptr, nullptr});
        if (m_objects == nullptr || m_nodes == nullptr) {
            release();
            return KLIB_E_FAIL;
        }
        m_count = n;
        return 0;
    }

    // Copies value into the first free slot and links it last: its position, or end() when no
    // node is free.
    Position push_back(const T& value)
    {
        Node* last = &m_head;
        while (last->next != nullptr)
            last = last->next;
        for (u32 i = 0; i < m_count; ++i) {
            if (m_nodes[i].element == nullptr) {
                m_objects[i] = value;
                m_nodes[i].element = &m_objects[i];
                m_nodes[i].next = nullptr;
                last->next = &m_nodes[i];
                return &m_nodes[i];
            }
        }
        return end();
    }

    // Unlinks the node at position and frees it: the position that followed it.
    Position erase(Position position)
    {
        for (Node* previous = &m_head; previous->next != nullptr; previous = previous->next) {
            if (previous->next == position) {
                previous->next = position->next;
                position->element = nullptr;
                position->next = nullptr;
                return previous->next;
            }
        }
        return end();
    }

    Position begin() const { return m_head.next; }
    Position end() const { return nullptr; }
    static Position next(Position position) { return position->next; }
    static T& at(Position position) { return *position->element; }

    u32 capacity() const { return m_count; }
    u32 size() const
    {
        u32 linked = 0;
        for (Position p = begin(); p != end(); p = next(p))
            ++linked;
        return linked;
    }

private:
    void release()
    {
        if (m_objects != nullptr)
            KLIB::KDelete(m_objects);
        if (m_nodes != nullptr)
            KLIB::KDelete(m_nodes);
        m_objects = nullptr;
        m_nodes = nullptr;
        m_head.next = nullptr;
        m_count = 0;
    }

    T* m_objects;
    Node* m_nodes;
    Node m_head;
    u32 m_count;
};

} // namespace SCP
