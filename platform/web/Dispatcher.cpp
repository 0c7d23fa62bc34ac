// The life of one accepted request on its handler thread (see Dispatcher.h).
#include "platform/web/Dispatcher.h"

#include <algorithm>
#include <exception>

#include "platform/web/Abandon.h"
#include "platform/web/Application.h"
#include "platform/web/HandlerPool.h"
#include "platform/web/Session.h"

namespace web {

// Takes one request on a handler thread through to its reply. runEvent and runStart store the
// reply in the session, run application code through guarded so that a failure becomes a log line,
// let closed forms finish, and pass the rendered body to finish. Each return path of the two goes
// through finish exactly once, because that is where the session is marked idle and the pool slot
// released. The session mutex covers the ended, busy and torn-down flags and the awaited boxes;
// the rest relies on the session being busy.
void Dispatcher::guarded(Session& session, const std::function<void()>& work) {
  try {
    work();
  } catch (const Abandon&) {
    // The silent end of an event: nothing to show, nothing to log.
  } catch (const std::exception& e) {
    session.application().logLine(std::string("event failed: ") + e.what());
    MessageBox box;
    box.kind = BoxKind::Error;
    box.caption = "Error";
    box.text = e.what();
    session.showBox(std::move(box));
  } catch (...) {
    session.application().logLine("event failed with an unknown exception");
  }
}

void Dispatcher::runModuleHook(Session& session, void (SessionModule::*hook)(), const char* name) noexcept {
  SessionModule* module = session.module_.get();
  if (!module) return;
  // The function is noexcept, so an exception that left logLine in one of the inner handlers would
  // terminate the process; the outer try stops it here.
  try {
    try {
      (module->*hook)();
    } catch (const Abandon&) {
      // A hook may end itself like any handler.
    } catch (const std::exception& e) {
      session.application().logLine(std::string("session ") + name + " hook failed: " + e.what());
    } catch (...) {
      session.application().logLine(std::string("session ") + name + " hook failed with an unknown exception");
    }
  } catch (...) {
    // The log itself failed; the session still goes on.
  }
}

bool Dispatcher::dispatchUi(Session& s, const EventRequest& ev) {
  Form* form = s.findFormById(ev.formId);
  if (!form || !form->shown_ || form->closing_) return false;
  // A modal form takes every event until it closes.
  if (Form* top = s.topModal(); top && top != form) return false;

  Control* target = nullptr;
  if (!ev.controlId.empty()) {
    target = form->findById(ev.controlId);
    if (!target || !target->isEffectivelyVisible() || !target->isEffectivelyEnabled()) return false;
    // A change is delivered through applyClientValue and fireChanged and not through handleEvent,
    // so it is checked against acceptsInput instead of acceptsEvent.
    if (ev.type == "change" ? !target->acceptsInput() : !target->acceptsEvent(ev.type)) return false;
  } else if (ev.type != "close" && ev.type != "key" && (ev.type != "activate" || !form->activated_.isConnected())) {
    return false;
  }

  // Values typed since the last request; the server checks each again.
  std::vector<Control*> changed;
  auto apply = [&](Form* f, Control* c, const std::string& value) {
    if (!f || !c) return;
    if (!f->shown_ || f->closing_ || !c->isEffectivelyVisible() || !c->isEffectivelyEnabled() || !c->acceptsInput()) {
      c->resendValue();
      return;
    }
    // A control can appear in the pending values and again as the target of a change; the search
    // keeps its fireChanged to one call.
    if (c->applyClientValue(value) && std::find(changed.begin(), changed.end(), c) == changed.end())
      changed.push_back(c);
  };
  for (const auto& v : ev.values) {
    Form* f = s.findFormById(v.formId);
    apply(f, f ? f->findById(v.controlId) : nullptr, v.value);
  }
  if (ev.type == "change") apply(form, target, ev.value);

  // The accepted values are all in place before the first change handler runs, so a handler that
  // reads other controls sees what the user typed there too. A change handler that throws also
  // stops the click or key that came with it.
  guarded(s, [&] {
    for (Control* c : changed) c->fireChanged();
    if (ev.type == "change") return;
    if (!target) {
      if (ev.type == "close") {
        form->closeRequested();
      } else if (ev.type == "activate") {
        form->activated_.emit();
      } else {
        // The event is const and handlers write to handled, so they work on a copy that starts out
        // unhandled whatever was sent.
        KeyEvent key = ev.key;
        key.handled = false;
        form->takeKey(key);
      }
      return;
    }
    ClientEvent ce;
    ce.type = ev.type;
    ce.value = ev.value;
    ce.key = ev.key;
    ce.index = ev.index;
    ce.arg = ev.arg;
    target->handleEvent(ce);
  });
  return true;
}

void Dispatcher::runEvent(Application& app, const std::shared_ptr<Session>& session, EventRequest ev, HttpReply reply) {
  Session& s = *session;
  CurrentSession scope(&s);
  s.reply_ = std::move(reply);
  s.replySeq_ = ev.seq;

  bool ended;
  {
    std::lock_guard lock(s.mutex_);
    ended = s.ended_;
  }
  if (ended) {
    finish(app, session, Renderer::status("reload"));
    return;
  }

  bool refused = false;
  if (ev.type == "answer") {
    BoxCallback callback;
    {
      std::lock_guard lock(s.mutex_);
      auto it = s.awaitedBoxes_.find(ev.boxId);
      if (it != s.awaitedBoxes_.end()) {
        // The callback is taken out under the lock and run after it is released. A second answer
        // to the same box finds no entry and is refused.
        callback = std::move(it->second);
        s.awaitedBoxes_.erase(it);
        s.awaitedChoices_.erase(ev.boxId);
      }
    }
    if (callback)
      guarded(s, [&] { callback(static_cast<BoxResult>(ev.result)); });
    else
      refused = true;
  } else {
    SessionModule* module = s.module_.get();
    bool proceed = true;
    if (module) {
      try {
        proceed = module->beforeEvent();
      } catch (const std::exception& e) {
        app.logLine(std::string("session beforeEvent hook failed: ") + e.what());
        proceed = false;
      } catch (...) {
        proceed = false;
      }
    }
    if (!proceed) {
      // An event stopped by the hook still gets a full reply and not a bare status, so changes the
      // hook made to the forms reach the browser.
      s.runClosedForms();
      finish(app, session, Renderer::reply(s));
      return;
    }
    refused = !dispatchUi(s, ev);
  }
  if (refused) {
    finish(app, session, Renderer::status("refused"));
    return;
  }
  s.runClosedForms();
  finish(app, session, Renderer::reply(s));
}

void Dispatcher::runStart(Application& app, const std::shared_ptr<Session>& session, std::shared_ptr<Session> previous,
                          HttpReply reply) {
  // The browser's previous session (a reload) ends here, off the I/O thread.
  if (previous) app.endSessionNow(previous);
  previous.reset();

  Session& s = *session;
  CurrentSession scope(&s);
  s.reply_ = std::move(reply);
  s.replySeq_ = 0;
  s.cookieChanged_ = true;
  s.csrfChanged_ = true;
  try {
    if (app.config().moduleFactory) s.module_ = app.config().moduleFactory(s);
  } catch (const std::exception& e) {
    app.logLine(std::string("session module could not be created: ") + e.what());
    HttpResponse failure;
    failure.status = 500;
    failure.contentType = "text/plain; charset=utf-8";
    failure.body = "The session could not be started.";
    HttpReply r = std::move(s.reply_);
    // finish gets an empty body and an empty reply_, so it sends nothing but still does the idle
    // and teardown work; the prepared failure goes out after it.
    s.reply_ = nullptr;
    app.endSessionNow(session);
    finish(app, session, {});
    r(std::move(failure));
    return;
  }
  if (app.config().onSessionStart) guarded(s, [&] { app.config().onSessionStart(s); });
  s.runClosedForms();
  finish(app, session, Renderer::reply(s));
}

void Dispatcher::finish(Application& app, const std::shared_ptr<Session>& session, std::string body) {
  Session& s = *session;
  // Still busy and still current: the hook has the session to itself.
  runModuleHook(s, &SessionModule::afterEvent, "afterEvent");
  const bool endNow = s.restartRequested_ || s.endRequested_;
  // Everything the reply needs is taken before the session goes idle: from
  // then on another handler thread may serve its next event.
  auto [reply, response] = body.empty() ? std::pair<HttpReply, HttpResponse>{} : s.takeReply(std::move(body));
  s.reply_ = nullptr;
  if (endNow) app.endSessionNow(session);  // busy: the teardown is ours, below

  bool teardown = false;
  {
    // Going idle and claiming the teardown happen under one lock, so tornDown_ lets just one
    // thread run it, and it runs with the mutex released.
    std::lock_guard lock(s.mutex_);
    s.busy_ = false;
    if (s.ended_ && !s.tornDown_) {
      s.tornDown_ = true;
      teardown = true;
    }
  }
  if (teardown) s.teardown();
  // Slot and session are free before the reply leaves, so a next request sent in response to it
  // finds both available.
  HandlerPool::releaseSlot();
  if (reply) reply(std::move(response));
}

}  // namespace web
