#pragma once
// The services table of the system (/etc/services on Linux): a TCP service name
// such as "ftp" to its port. Only the local table is read; nothing leaves the machine.
#include <cstdint>

namespace plat {

// The port of the TCP service of that name; false when the table does not know it.
bool TcpServicePort(const char* name, uint16_t* port);

}  // namespace plat
