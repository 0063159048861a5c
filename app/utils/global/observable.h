#pragma once
// A value that tells its listeners when it changes: enough for a state holder whose many fields
// would otherwise each need a Qt property. Lives on the UI thread.

#include <concepts>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace zavix::app {

template <class T>
class Observable {
 public:
  using Listener = std::function<void(const T&)>;
  using ListenerId = uint64_t;

  Observable() = default;
  explicit Observable(T initial) : value_(std::move(initial)) {}
  // Listeners belong to the object they were given to; a copy would call them for the wrong one.
  Observable(const Observable&) = delete;
  Observable& operator=(const Observable&) = delete;

  const T& value() const { return value_; }
  const T& operator*() const { return value_; }
  const T* operator->() const { return &value_; }

  // Listeners hear only real changes where the type can tell; otherwise every set counts.
  void set(T value) {
    if constexpr (std::equality_comparable<T>) {
      if (value == value_) return;
    }
    value_ = std::move(value);
    notify();
  }

  ListenerId listen(Listener listener) {
    listeners_.push_back({++lastId_, std::move(listener)});
    return lastId_;
  }
  void unlisten(ListenerId id) {
    std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
  }

 private:
  void notify() {
    // A listener may listen or unlisten while we call them; the calls of this change are those
    // registered when it happened, and none that has been removed in the meantime.
    const auto snapshot = listeners_;
    for (const auto& [id, listener] : snapshot) {
      if (isListening(id)) listener(value_);
    }
  }
  bool isListening(ListenerId id) const {
    for (const auto& entry : listeners_)
      if (entry.first == id) return true;
    return false;
  }

  T value_{};
  ListenerId lastId_ = 0;
  std::vector<std::pair<ListenerId, Listener>> listeners_;
};

}  // namespace zavix::app
