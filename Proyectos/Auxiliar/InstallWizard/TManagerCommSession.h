#pragma once
// The session as the web-service manager's units (requests, downloads, the
// installer) see it: its trace, its error record, its status blocks, its
// folders and registry, the process-wide values, and the installer's own rules.
// None of it needs the session object; a unit that does includes TManagerUtils.h.
#include "TDownloaderGlobals.h"
#include "TInstallRules.h"
#include "TSessionErrorRecord.h"
#include "TSessionFolders.h"
#include "TSessionRegistry.h"
#include "TSessionStatus.h"
#include "TSessionTrace.h"
#include "TUserInfo.h"
