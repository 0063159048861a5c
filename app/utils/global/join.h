#pragma once
// Waits for several asynchronous answers: done runs once, after the last part was called.
// UI thread only.

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>

namespace zavix::app {

class Join {
 public:
  // With no part at all, done runs at once.
  Join(std::size_t parts, std::function<void()> done) : state_(std::make_shared<State>()) {
    state_->remaining = parts;
    state_->done = std::move(done);
    if (parts == 0) finish(*state_);
  }

  // The callback for one part; each must be called at most once.
  std::function<void()> part() const {
    return [state = state_]() {
      if (state->remaining == 0) return;
      if (--state->remaining == 0) finish(*state);
    };
  }

 private:
  struct State {
    std::size_t remaining = 0;
    std::function<void()> done;
  };
  static void finish(State& state) {
    std::function<void()> done = std::move(state.done);
    state.done = nullptr;
    if (done) done();
  }
  std::shared_ptr<State> state_;
};

// Wraps a completion so that it runs at most once, however often the wrapper is called.
template <class... Args>
std::function<void(Args...)> once(std::function<void(Args...)> done) {
  auto slot = std::make_shared<std::function<void(Args...)>>(std::move(done));
  return [slot](Args... args) {
    std::function<void(Args...)> f = std::move(*slot);
    *slot = nullptr;
    if (f) f(args...);
  };
}

}  // namespace zavix::app
