/*
 * Gives the static field table its single storage, shared by the subclasses.
 */
#include "MMSFunc/mmsfunc_FieldCollection.h"

namespace MMSFUNC {

std::vector<MMS::IField*> FieldCollection::m_FieldTable;

} // namespace MMSFUNC
