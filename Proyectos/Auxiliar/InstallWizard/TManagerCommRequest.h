// One request to the installer web service as each of its requests goes out,
// and the reading of its answer's members, shared by the units that send one
// (the login, the product list, step 1's version question).
#pragma once

#include <initializer_list>

#include "DString.h"
#include "TManagerComm.h"
#include "TStringErr.h"
#include "WizardTrace.h"

class CJSON;
class TMonitorProc;

namespace mgrcomm_request {

using wizard_trace::Flag;

// The text of a string member of an answer; empty when the member is missing
// or of another type.
DString TextMember(const CJSON& object, const char* name);

// Traces the query ("func=NAME urlParam ---query---", the values after the
// hidden markers left out), seals it with language into data.url, traces the
// address masked ("url <name> ---...---"), makes the tries and traces their
// outcome ("ok=1. url resp <name> ---answer---", the session values of the
// answer left out when hideSession; on failure behind the error marker, with
// the error text). Returns whether the tries succeeded; their error is in error.
bool Send(TManagerComm& comm, const DString& query, std::initializer_list<const char*> hidden, const char* name,
          const DString& language, bool hideSession, TManagerComm::TManagerCommData& data, TStringErr& error,
          TMonitorProc* monitor);

}  // namespace mgrcomm_request
