// Event slots of controls and forms.
//
// A Signal holds the handlers connected to one event of its owner. Handlers are
// plain callables; they normally capture the form that owns the control, and
// the control dies with that form, so a connection never outlives its receiver.
// Emitting works on a copy of the handler list, so a handler may connect or
// disconnect handlers (its own included) while it runs.
#pragma once

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace web {

template <class... Args>
class Signal {
public:
  using Slot = std::function<void(Args...)>;
  using Connection = std::size_t;

  Signal() = default;
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;
  virtual ~Signal() = default;

  // Adds a handler; the result identifies it for disconnect().
  Connection connect(Slot slot) {
    const Connection id = ++lastId_;
    slots_.emplace_back(id, std::move(slot));
    connected();
    return id;
  }
  void disconnect(Connection id) {
    std::erase_if(slots_, [id](const auto& entry) { return entry.first == id; });
  }
  void disconnectAll() { slots_.clear(); }
  bool isConnected() const { return !slots_.empty(); }

  // Calls every handler in connection order. Exceptions pass to the caller
  // (the event dispatcher), ending the rest of the emission.
  void emit(Args... args) const {
    const auto copy = slots_;
    for (const auto& entry : copy) entry.second(args...);
  }

protected:
  // Hook for owners that must know when a first listener appears.
  virtual void connected() {}

private:
  std::vector<std::pair<Connection, Slot>> slots_;
  Connection lastId_ = 0;
};

}  // namespace web
