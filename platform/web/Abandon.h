// The silent end of an event.
//
// A handler, callback or continuation that throws Abandon ends the rest of its
// event without any message: the dispatcher catches it, logs nothing, and still
// sends the browser whatever the event changed before it was thrown. It is also
// what a parked question throws when its session ends, so the handler unwinds
// without taking either branch.
#pragma once

#include <exception>

namespace web {

class Abandon : public std::exception {
public:
  // The platform's silent-abort text; message routines compare against it.
  const char* what() const noexcept override { return "Operation aborted"; }
};

}  // namespace web
