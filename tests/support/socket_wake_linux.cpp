#include "support/socket_wake.h"

namespace qhv::test {

void end_connection(asio::ip::tcp::socket& socket) {
  // Changes nothing in the socket object, so another thread may be inside it meanwhile.
  std::error_code ignored;
  socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
}

}  // namespace qhv::test
