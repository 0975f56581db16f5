/*
 * Maps a rack's model type to its family and builds that family's version of each connection
 * object. The create methods for parameters, reporters and association sequence go through
 * makeFor, which picks the class and returns it as its base type, so callers need not know the
 * family. createNegoSeq differs because the families share one negotiation class. The methods keep
 * no state and can be called in any order, but the objects of one connection need the same type to
 * belong together.
 */
#include "device/scpfamily/ScpDevFactory.h"

#include "device/scpfamily/ScpFamilyAssoSeqs.h"
#include "device/scpfamily/ScpFamilyDeviceReporters.h"
#include "device/scpfamily/ScpFamilyMeterReporters.h"
#include "device/scpfamily/ScpFamilyParameters.h"

#include "KLIB/knew.h"
#include "scp/common/ScpTypes.h"

namespace {

enum class Family { None, Tarn, Strom, Kovar };

// Types 5 and 6 must be tested before the range, which contains them. Type 7 passes both tests and
// lands in Tarn; 0 and 10 give None.
Family familyOf(u32 type)
{
    if (type == 5)
        return Family::Strom;
    if (type == 6)
        return Family::Kovar;
    if (type >= 1 && type <= 9)
        return Family::Tarn;
    return Family::None;
}

template <class T>
T* make(const char* tag)
{
    return KLIB::KNew<T>(SCP::getScpHeapId(), tag, 1);
}

// The family's class of one kind, made as its base.
template <class Base, class Tarn, class Strom, class Kovar>
Base* makeFor(u32 type, const char* tarnTag, const char* stromTag, const char* kovarTag)
{
    // Family::Tarn is the enumerator, while plain Tarn is the class passed as template argument.
    // With no default case, a compiler that checks enum switches can warn when a new family is not
    // handled here.
    switch (familyOf(type)) {
    case Family::Tarn:
        return make<Tarn>(tarnTag);
    case Family::Strom:
        return make<Strom>(stromTag);
    case Family::Kovar:
        return make<Kovar>(kovarTag);
    case Family::None:
        break;
    }
    return nullptr;
}

} // namespace

ScpParameter_Hlvd* ScpDevFactory::createScpParameter(u32 type)
{
    return makeFor<ScpParameter_Hlvd, ScpParameter_Tarn, ScpParameter_Strom, ScpParameter_Kovar>(
        type, "ScpParameter_Tarn", "ScpParameter_Strom", "ScpParameter_Kovar");
}

ScpDeviceReporter_Hlvd* ScpDevFactory::createDeviceReporter(u32 type)
{
    return makeFor<ScpDeviceReporter_Hlvd, ScpDeviceReporter_Tarn, ScpDeviceReporter_Strom, ScpDeviceReporter_Kovar>(
        type, "ScpDeviceReporter_Tarn", "ScpDeviceReporter_Strom", "ScpDeviceReporter_Kovar");
}

ScpMeterReporter_Hlvd* ScpDevFactory::createMeterReporter(u32 type)
{
    return makeFor<ScpMeterReporter_Hlvd, ScpMeterReporter_Tarn, ScpMeterReporter_Strom, ScpMeterReporter_Kovar>(
        type, "ScpMeterReporter_Tarn", "ScpMeterReporter_Strom", "ScpMeterReporter_Kovar");
}

Hlvd::NegoSeq* ScpDevFactory::createNegoSeq(u32 type)
{
    // One class serves the three families, so the family matters here just for refusing unknown
    // types.
    if (familyOf(type) == Family::None)
        return nullptr;
    return make<Hlvd::NegoSeq>("Hlvd::NegoSeq");
}

Hlvd::AssoSeq* ScpDevFactory::createAssoSeq(u32 type)
{
    return makeFor<Hlvd::AssoSeq, TarnAssoSeq, StromAssoSeq, KovarAssoSeq>(type, "TarnAssoSeq", "StromAssoSeq",
                                                                           "KovarAssoSeq");
}
