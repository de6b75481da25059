// Name resolution on Windows: GetAddrInfoW, with the system's texts of socket errors.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <fmt/format.h>

#include "platform/Network.h"
#include "platform/windows/text_windows.h"

namespace qhv::platform {

namespace {

// Winsock must be started once per process before any lookup.
int start_winsock() {
  // The static's initialiser runs once even when several threads arrive together, and its result
  // is kept: a failed start is answered again to each later lookup, without another try.
  static const int started = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data);
  }();
  return started;
}

class SystemResolver final : public Resolver {
 public:
  Result<std::vector<std::string>> resolve(const std::string& host) const override {
    // GetAddrInfoW reads up to the first NUL, so "a\0b" would otherwise be looked up as "a".
    if (host.find('\0') != std::string::npos) {
      return fail(LauncherError::io_message("host name contains a NUL byte"));
    }
    if (const int code = start_winsock(); code != 0) {
      return fail(LauncherError::io_message(network_error_text(std::error_code(code, std::system_category()))));
    }
    ADDRINFOW hints{};
    hints.ai_family = AF_UNSPEC;
    // Naming one socket type keeps the same address from coming back once per type.
    hints.ai_socktype = SOCK_STREAM;
    ADDRINFOW* found = nullptr;
    const int code = ::GetAddrInfoW(win::widen(host).c_str(), nullptr, &hints, &found);
    if (code != 0) {
      return fail(LauncherError::io_message(network_error_text(std::error_code(code, std::system_category()))));
    }
    std::vector<std::string> out;
    for (const ADDRINFOW* a = found; a != nullptr; a = a->ai_next) {
      if (a->ai_family != AF_INET && a->ai_family != AF_INET6) continue;
      wchar_t text[INET6_ADDRSTRLEN] = {};
      // The address sits at a different offset in each structure, so the family must pick the
      // cast; InetNtopW reads 4 bytes for IPv4 and 16 for IPv6.
      const void* where = a->ai_family == AF_INET
                              ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr)
                              : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr);
      // An entry that cannot be turned into text is skipped, so a successful lookup may still
      // answer an empty list.
      if (::InetNtopW(a->ai_family, where, text, std::size(text)) != nullptr) out.push_back(win::narrow(text));
    }
    ::FreeAddrInfoW(found);
    return out;
  }
};

}  // namespace

std::unique_ptr<Resolver> make_system_resolver() { return std::make_unique<SystemResolver>(); }

// The number follows the system's words: code 11001 ends in "(os error 11001)".
std::string network_error_text(const std::error_code& ec) {
  // Socket codes are Win32 codes: the system words them, never the ANSI code page's
  // std::error_code::message().
  return fmt::format("{} (os error {})", win::system_text(static_cast<DWORD>(ec.value())), ec.value());
}

}  // namespace qhv::platform
