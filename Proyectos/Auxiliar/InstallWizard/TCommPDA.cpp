/*
 * Defines the shared handheld record, whose Init ignores both its arguments.
 */
#include "TCommPDA.h"

TCommPDA CommPDA;

bool TCommPDA::Init(DString&, bool) { return true; }
