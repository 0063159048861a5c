#pragma once
// The application-wide controllers, found by their type. The main screen registers each one once
// and they live until the registry goes; nobody creates a second one of a type. Lives on the UI
// thread.

#include <memory>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zavix::app {

class ControllerRegistry {
 public:
  ControllerRegistry() = default;
  ControllerRegistry(const ControllerRegistry&) = delete;
  ControllerRegistry& operator=(const ControllerRegistry&) = delete;
  // Later registrations may refer to earlier ones, so they go first.
  ~ControllerRegistry() {
    while (!owned_.empty()) owned_.pop_back();
  }

  // Takes the controller; a second one of the same type is refused (null returned, nothing kept).
  template <class T>
  T* put(std::unique_ptr<T> controller) {
    const std::type_index type(typeid(T));
    if (!controller || byType_.count(type) != 0) return nullptr;
    T* raw = controller.get();
    byType_.emplace(type, raw);
    owned_.push_back(std::unique_ptr<void, void (*)(void*)>(controller.release(), [](void* p) { delete static_cast<T*>(p); }));
    return raw;
  }

  template <class T, class... Args>
  T* emplace(Args&&... args) {
    return put(std::make_unique<T>(std::forward<Args>(args)...));
  }

  // The controller registered under exactly this type, or null.
  template <class T>
  T* find() const {
    const auto it = byType_.find(std::type_index(typeid(T)));
    return it == byType_.end() ? nullptr : static_cast<T*>(it->second);
  }

 private:
  std::unordered_map<std::type_index, void*> byType_;
  std::vector<std::unique_ptr<void, void (*)(void*)>> owned_;
};

}  // namespace zavix::app
