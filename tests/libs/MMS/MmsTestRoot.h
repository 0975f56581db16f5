#pragma once
// Builds parameter memory roots for tests the way the definition parser will: node by node
// through the root's build calls, then finishBuild.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KLIB/kvariant.h"
#include "MMS/mms_Root.h"

namespace mmstest {

// Optional attribute: absent when empty.
struct Attr {
    std::optional<KVariant> value;
    Attr() = default;
    Attr(int v) : value(KVariant(v)) {}
    Attr(unsigned v) : value(KVariant(v)) {}
    Attr(float v) : value(KVariant(v)) {}
    Attr(const char* text) : value(KVariant(text, 1023)) {}
    KVariant* get() { return value ? &*value : nullptr; }
};

struct PrmSpec {
    PrmSpec(std::string n, u32 t, u32 size = 1) : name(std::move(n)), type(t), arraySize(size) {}
    PrmSpec& withMin(Attr a)
    {
        min = a;
        return *this;
    }
    PrmSpec& withMax(Attr a)
    {
        max = a;
        return *this;
    }
    PrmSpec& range(Attr low, Attr high)
    {
        min = low;
        max = high;
        return *this;
    }
    PrmSpec& withDefault(Attr a)
    {
        def = a;
        return *this;
    }
    PrmSpec& withStep(Attr a)
    {
        step = a;
        return *this;
    }
    PrmSpec& withNominal(Attr a)
    {
        nominal = a;
        return *this;
    }
    PrmSpec& withUnit(std::string u)
    {
        unit = std::move(u);
        return *this;
    }

    std::string name;
    u32 type;
    u32 arraySize;
    Attr min, max, def, step, nominal;
    std::string unit;
};

// A root with its three memory wrappers; the wrappers outlive the root.
class TestRoot {
public:
    TestRoot(const char* functionName, u32 maxCollections = 0, u32 maxParameters = 0, u32 stringSize = 256)
        : nodes(new MMS::SharedMemWrapper(nullptr)), values(new MMS::SharedMemWrapper(nullptr)),
          lists(new MMS::SharedMemWrapper(nullptr))
    {
        u32 result = 0xFFFFFFFF;
        root.reset(new MMS::Root(&result, nodes.get(), values.get(), lists.get(), functionName, maxCollections,
                                 maxParameters, stringSize));
        status = result;
    }
    ~TestRoot() { root.reset(); }

    // Adds a collection under the parent path; returns the child number (or the failure).
    u32 addCollection(const std::vector<u32>& parent, const char* name, u32 arraySize, u32* index = nullptr)
    {
        u32 out = 0;
        const u32 r = root->addCollectionFast(&out, parent.data(), static_cast<u32>(parent.size()), name, arraySize);
        if (index != nullptr) {
            *index = out;
        }
        return r;
    }

    u32 addPrm(const std::vector<u32>& parent, PrmSpec spec, u32* index = nullptr)
    {
        u32 out = 0;
        const char* unit = spec.unit.empty() ? nullptr : spec.unit.c_str();
        const u32 unitSize = spec.unit.empty() ? 0 : static_cast<u32>(spec.unit.size() + 1);
        const u32 r = root->addPrmFast(&out, parent.data(), static_cast<u32>(parent.size()), spec.name.c_str(),
                                       spec.arraySize, spec.type, spec.min.get(), spec.max.get(), spec.def.get(),
                                       spec.step.get(), spec.nominal.get(), unit, unitSize, 1, 0);
        if (index != nullptr) {
            *index = out;
        }
        return r;
    }

    std::unique_ptr<MMS::SharedMemWrapper> nodes, values, lists;
    std::unique_ptr<MMS::Root> root;
    u32 status = 0;
};

// Walks every changed parameter element of the subscriber, clearing as it goes; gives the origin
// byte of each element in walk order.
inline std::vector<u8> walkChangedOrigins(MMS::Root& root, u32 subscriber)
{
    std::vector<u8> origins;
    u32 addr[5] = {}, ch[5] = {}, depth = 0;
    while (root.getChangedPrmAddrFast(addr, ch, &depth, 5, addr, ch, depth, 1, subscriber) == 0) {
        KVariant v;
        u8 origin = 0;
        EXPECT_EQ(root.getPrmFast(&v, &origin, addr, ch, depth, 0, subscriber), MMS::MMS_OK);
        origins.push_back(origin);
    }
    return origins;
}

inline KVariant i32(int v)
{
    return KVariant(v);
}
inline KVariant u32v(unsigned v)
{
    return KVariant(v);
}
inline KVariant f32(float v)
{
    return KVariant(v);
}
inline KVariant text(const char* t)
{
    return KVariant(t, 1023);
}

} // namespace mmstest
