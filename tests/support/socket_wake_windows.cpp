#include <winsock2.h>
#include <windows.h>

#include "support/socket_wake.h"

namespace qhv::test {

void end_connection(asio::ip::tcp::socket& socket) {
  // The shutdown fails every later call; a call already blocked returns only when its I/O
  // is cancelled. Neither changes the socket object, so another thread may be inside it.
  std::error_code ignored;
  socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  const SOCKET handle = socket.native_handle();
  ::CancelIoEx(reinterpret_cast<HANDLE>(handle), nullptr);
}

}  // namespace qhv::test
