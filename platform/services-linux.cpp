/*
 * Looks up a TCP service through the reentrant getservbyname_r and reports the outcome both as the
 * result and in the last error.
 */
#include "platform/services.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <vector>

#include "platform/lasterror.h"

namespace plat {

bool TcpServicePort(const char* name, uint16_t* port) {
  if (name == nullptr || *name == '\0' || port == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  servent ent{};
  servent* found = nullptr;
  std::vector<char> buf(4096);
  // An unknown name can also give return code 0 with a null result.
  if (getservbyname_r(name, "tcp", &ent, buf.data(), buf.size(), &found) != 0 || found == nullptr) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  *port = ntohs(static_cast<uint16_t>(found->s_port));
  SetLastError(ERROR_SUCCESS);
  return true;
}

}  // namespace plat
