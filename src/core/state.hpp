#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

namespace talvu {

// The shared state objects, one of each type, that the commands reach through their
// context. The application provides every one at start-up, before the first command
// runs, and keeps them for the life of the process; core names none of them.
struct AppState {
 public:
  template <class T>
  void provide(std::shared_ptr<T> object) {
    slots_[std::type_index(typeid(T))] = std::move(object);
  }

  // The state object of type T. A command that asks for one nobody provided is a
  // fault of the program, not of the call: it throws, and the dispatcher answers the
  // call with an error.
  template <class T>
  T& get() const {
    return *share<T>();
  }

  // The state object of type T, or null when none was provided: for the few callers
  // that work without it (SSH connects without a database to record them in).
  template <class T>
  T* find() const {
    auto it = slots_.find(std::type_index(typeid(T)));
    return it == slots_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

  template <class T>
  std::shared_ptr<T> share() const {
    auto it = slots_.find(std::type_index(typeid(T)));
    if (it == slots_.end() || !it->second)
      throw std::logic_error(std::string("no shared state of type ") + typeid(T).name() + " was provided");
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  std::unordered_map<std::type_index, std::shared_ptr<void>> slots_;
};

}  // namespace talvu
