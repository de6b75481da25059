// Ends a loopback connection so that a thread blocked reading its socket wakes: on Linux a
// shutdown does that (a close would not); on Windows the blocked call must be cancelled as
// well (under Wine 8 a shutdown alone leaves it waiting for the peer).
#pragma once

#include <asio/ip/tcp.hpp>

namespace qhv::test {

// Safe while another thread is inside a blocking read or write of `socket`: that call fails,
// and so does every later one.
void end_connection(asio::ip::tcp::socket& socket);

}  // namespace qhv::test
