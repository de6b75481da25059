// Name resolution on Linux: getaddrinfo, with its own texts for its own codes.
#include <netdb.h>
#include <sys/socket.h>

#include <arpa/inet.h>
#include <cerrno>

#include <fmt/format.h>

#include "platform/Network.h"

namespace qhv::platform {

namespace {

class SystemResolver final : public Resolver {
 public:
  Result<std::vector<std::string>> resolve(const std::string& host) const override {
    // The C interface would silently look up only the part before a NUL.
    if (host.find('\0') != std::string::npos) {
      return fail(LauncherError::io_message("host name contains a NUL byte"));
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int code = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (code != 0) {
      if (code == EAI_SYSTEM) {
        return fail(LauncherError::io_message(
            network_error_text(std::error_code(errno, std::system_category()))));
      }
      return fail(LauncherError::io_message(
          fmt::format("failed to lookup address information: {} (os error {})", ::gai_strerror(code), code)));
    }
    std::vector<std::string> out;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
      char text[INET6_ADDRSTRLEN] = {};
      const void* where = nullptr;
      if (a->ai_family == AF_INET) {
        where = &reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr;
      } else if (a->ai_family == AF_INET6) {
        where = &reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr;
      } else {
        continue;
      }
      if (::inet_ntop(a->ai_family, where, text, sizeof text) != nullptr) out.emplace_back(text);
    }
    ::freeaddrinfo(found);
    return out;
  }
};

}  // namespace

std::unique_ptr<Resolver> make_system_resolver() { return std::make_unique<SystemResolver>(); }

std::string network_error_text(const std::error_code& ec) {
  // On Linux the socket layer's codes are errno values and their texts are UTF-8 already.
  return fmt::format("{} (os error {})", ec.message(), ec.value());
}

}  // namespace qhv::platform
