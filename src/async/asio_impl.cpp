// asio's implementation, compiled once for the whole program (ASIO_SEPARATE_COMPILATION)
// instead of in every file that includes it.
#include <asio/impl/src.hpp>
