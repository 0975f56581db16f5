#pragma once
// A multi-valued element: up to a fixed number of elements of one type, each carrying the array's
// tag. Its storage is reserved once, on the protocol heap, when the owner builds it.
#include "scp/common/ScpElement.h"
#include "scp/common/ScpElementNumber.h"
#include "scp/common/ScpElementParameter.h"
#include "scp/common/ScpElementText.h"

#include "KLIB/kvector.h"

namespace SCP {

template <class T>
class ScpElementArray : public ScpElement {
public:
    explicit ScpElementArray(u32 maxCount)
        : m_elements(maxCount, KLIB::KAllocator<T>("ScpElementArray", getScpHeapId()))
    {
    }
    ScpElementArray(const char* tag, u32 maxCount)
        : ScpElement(tag), m_elements(maxCount, KLIB::KAllocator<T>("ScpElementArray", getScpHeapId()))
    {
    }
    ~ScpElementArray() override {}

    // Destroys every held element; unset. 0.
    u32 clear() override
    {
        m_elements.clear();
        return ScpElement::clear();
    }

    u32 capacity() const override { return m_elements.capacityLimit(); }

    // Decodes the token into a new element and appends it, also when its decode failed; the
    // result is the element's. ScpElementResult::ArrayFull (nothing kept) when the array is full.
    [[nodiscard]] s32 decode(const KString& token) override
    {
        if (count() >= capacity())
            return ScpElementResult::ArrayFull;
        T element;
        element.initialize(getTag());
        const s32 result = element.decode(token);
        (void)m_elements.push_back(element); // below the capacity: checked above
        markSet(true);
        return result;
    }

    // Raw: the elements separated by one blank, nothing for an empty array. JSON: "[", the elements
    // separated by ",", "]". ScpElementResult::WriteOverflow as soon as any byte did not fit.
    [[nodiscard]] u32 encode(ScpFormat format, ScpEncoding encoding, ScpOutputStream& stream) const override
    {
        const bool json = format != SCP_FORMAT_RAW;
        if (json && ScpTextWriter::putByte(stream, '[') != 0)
            return ScpElementResult::WriteOverflow;
        for (u32 i = 0; i < count(); ++i) {
            if (i > 0 && ScpTextWriter::putByte(stream, json ? ',' : ' ') != 0)
                return ScpElementResult::WriteOverflow;
            const u32 result = m_elements[i].encode(format, encoding, stream);
            if (result != 0)
                return result;
        }
        return json ? ScpTextWriter::putByte(stream, ']') : 0;
    }

    // Appends a copy of element with the array's tag; set. 0, or ScpElementResult::ArrayFull when
    // full (dropped).
    [[nodiscard]] u32 append(const T& element)
    {
        if (count() >= capacity())
            return static_cast<u32>(ScpElementResult::ArrayFull);
        (void)m_elements.push_back(element); // below the capacity: checked above
        m_elements[count() - 1].setTag(getTag());
        markSet(true);
        return 0;
    }

    u32 count() const { return static_cast<u32>(m_elements.size()); }
    const T* at(u32 index) const { return index < count() ? &m_elements[index] : nullptr; }

private:
    KLIB::KVector<T> m_elements;
};

extern template class ScpElementArray<ScpElementMeter>;
extern template class ScpElementArray<ScpElementString>;
extern template class ScpElementArray<ScpElementInteger>;
extern template class ScpElementArray<ScpElementParameter>;

} // namespace SCP
