// Running a session's events on a handler thread. Internal to the web layer.
//
// runEvent() and runStart() are the whole life of one accepted request on its
// handler thread: set the current session, run the handler (or the start
// hooks) guarded, run the continuations of forms that closed, run the
// module's afterEvent hook, send the reply, let the session go idle, and tear
// it down when it ended meanwhile.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/web/Http.h"
#include "platform/web/Protocol.h"

namespace web {

class Application;
class Session;
class SessionModule;

// Sets Session::current() for the lifetime of the object (nests).
class CurrentSession {
public:
  explicit CurrentSession(Session* session);
  ~CurrentSession();
  CurrentSession(const CurrentSession&) = delete;
  CurrentSession& operator=(const CurrentSession&) = delete;

private:
  Session* previous_;
};

class Dispatcher {
public:
  static void runEvent(Application& app, const std::shared_ptr<Session>& session, EventRequest event, HttpReply reply);
  static void runStart(Application& app, const std::shared_ptr<Session>& session, std::shared_ptr<Session> previous,
                       HttpReply reply);
  // Runs `work`; Abandon ends it silently, any other exception is logged and
  // shown to the session as an error box.
  static void guarded(Session& session, const std::function<void()>& work);
  // Runs one of the session module's hooks (SessionModule::afterEvent or
  // beforePark) when the session has a module; an exception is logged only.
  static void runModuleHook(Session& session, void (SessionModule::*hook)(), const char* name) noexcept;

private:
  // Returns false when the event is refused (nothing ran).
  static bool dispatchUi(Session& session, const EventRequest& event);
  static void finish(Application& app, const std::shared_ptr<Session>& session, std::string body);
};

}  // namespace web
