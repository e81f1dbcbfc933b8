/*
 * Appends to a string whether the lock is owned.
 */
#include "TCriticalSectionVXR.h"

#include "DString.h"

void TCriticalSectionVXR::DebugInfo(DString& str) const {
  str << "cs.OwningThread=" << (plat::RecursiveLockIsOwned(cs) ? "1" : "0");
}
