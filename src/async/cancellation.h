// A cancellation token: cancelled once, for good, by whoever holds a copy.
//
// Copies share one state. Work can test it, await it, or register a callback that runs
// when it is cancelled (an HTTP transfer in flight registers one to abort itself).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <asio/awaitable.hpp>

namespace qhv::async {

class CancellationToken {
  struct Core;

 public:
  // Unregisters its callback when destroyed. A callback that a concurrent cancel() has
  // already started may still be running then, so callbacks hold their own references
  // (weak ones, typically) rather than pointers into the registering frame.
  class Registration {
   public:
    Registration() = default;
    Registration(Registration&& other) noexcept = default;
    Registration& operator=(Registration&& other) noexcept;
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration() { reset(); }

    void reset();

   private:
    friend class CancellationToken;
    Registration(std::shared_ptr<Core> core, std::uint64_t id) : core_(std::move(core)), id_(id) {}

    std::shared_ptr<Core> core_;
    std::uint64_t id_ = 0;
  };

  // A fresh token, not cancelled.
  CancellationToken();

  // Cancels the token: wakes every task awaiting cancelled() and runs the registered
  // callbacks on the calling thread. Later calls do nothing.
  void cancel() const;
  bool is_cancelled() const noexcept;

  // Completes once the token is cancelled (at once if it already is).
  asio::awaitable<void> cancelled() const;

  // Runs `callback` when the token is cancelled; right now, on this thread, if it already
  // is (the registration is then empty).
  [[nodiscard]] Registration on_cancel(std::function<void()> callback) const;

  // Whether two handles share one token.
  bool same_as(const CancellationToken& other) const noexcept { return core_ == other.core_; }

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace qhv::async
