// A browser session: its forms, its session module, its page settings, its
// cache folder, and the one event it serves at a time.
//
//   new --(start request: module created, start hook)--> idle
//   idle --(event accepted)--> running --(handler returns)--> idle
//   running --ask()--> parked --(answer request)--> running
//   (SessionModule::beforePark runs on the way to parked, afterEvent on the
//   way back to idle)
//   any --end()/time-out/restart--> ending --(no event left)--> ended
//
// Invariants:
//  1. At most one event of a session runs at a time, on a handler thread of the
//     application's pool (never an I/O thread). The forms, the module and the
//     page state are touched only by that thread, and by nobody while the
//     session is idle, so they take no lock. The small state that I/O threads
//     read (busy, parked, ended, pending answers, tokens) is under mutex_.
//  2. While a handler is parked in ask(), the session takes only the answer to
//     that box; while a box with a callback is open, only its answer. Other
//     events are refused without effect.
//  3. A session that ends while a handler is parked wakes it; ask() throws
//     Abandon, so the handler unwinds without taking either branch. The
//     teardown (end hooks, forms, module, cache folder) runs exactly once, on
//     whichever thread finds the session ended and no event running.
//  4. The session id, the CSRF token and the cache token are independent
//     128-bit random values. The id travels only in an HttpOnly cookie; the
//     cache token names the cache folder and its URL.
#pragma once

#include <cstdint>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/web/Form.h"
#include "platform/web/Http.h"
#include "platform/web/MessageBox.h"

namespace web {

class Application;

// Base of the per-session object the server core defines. The application
// creates one per session through the factory the core registers, before the
// session's first form, and frees it after the session's forms.
//
// The hooks run on the thread serving the session, with Session::current()
// set, whenever the session hands control back to the browser: a place to
// give back what is held for one event only. Nothing else of the session
// runs while a hook does. An exception from a hook is logged and otherwise
// ignored; the session goes on.
class SessionModule {
public:
  virtual ~SessionModule() = default;
  // After each event of the session (and its start) has been handled, its
  // closed forms' continuations included, before the reply leaves and before
  // the session can take its next event. Also after an event that was refused
  // or found the session ended.
  virtual void afterEvent() {}
  // Before an event of the session is handed to its form (not before the
  // answer to a question, which resumes a handler already acting). False
  // skips the event: the module has ended or restarted the session, and the
  // reply carries only that.
  virtual bool beforeEvent() { return true; }
  // In ask(), before the question leaves: the handler then waits, maybe for
  // minutes, and resumes on the same thread when the answer comes (or unwinds
  // with Abandon). Unlike afterEvent, the handler's stack is still live.
  virtual void beforePark() {}
};

using BoxCallback = std::function<void(BoxResult)>;

class Session {
public:
  using Clock = std::chrono::steady_clock;

  Session(Application& app, std::string id, std::string clientAddress);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The session whose event (or start, or teardown) the calling thread
  // serves; nullptr on any other thread.
  static Session* current();

  Application& application() const { return app_; }
  // The browser's address: the socket peer, or the forwarded client address
  // when the peer is a trusted proxy.
  const std::string& clientAddress() const { return clientAddress_; }

  SessionModule* module() const { return module_.get(); }
  template <class T>
  T* moduleAs() const { return dynamic_cast<T*>(module_.get()); }

  // ---- forms --------------------------------------------------------------
  // Takes ownership of a new form and returns a plain pointer to it.
  template <class T>
  T* addForm(std::unique_ptr<T> form) {
    T* raw = form.get();
    adoptForm(std::unique_ptr<Form>(std::move(form)));
    return raw;
  }
  template <class T, class... A>
  T* createForm(A&&... args) {
    return addForm(std::make_unique<T>(std::forward<A>(args)...));
  }
  // The forms of the session in creation order (closing ones included until
  // they are freed).
  std::vector<Form*> forms() const;
  Form* mainForm() const;
  // An open (not closing) form by name, compared without regard to ASCII case.
  Form* findForm(std::string_view name) const;
  Form* findFormById(std::string_view id) const;
  // The topmost shown modal form, nullptr when none.
  Form* topModal() const;

  // ---- page ---------------------------------------------------------------
  // Session language: `lang` for the page's lang attribute, and the reading
  // order that mirrors every layout.
  void setLanguage(std::string lang, bool rightToLeft);
  const std::string& language() const { return lang_; }
  bool isRightToLeft() const { return rightToLeft_; }
  // One of the application's themes; an unknown name is ignored.
  void setTheme(std::string theme);
  const std::string& theme() const { return theme_; }
  // Opens a URL in the browser (`target` "_blank" or "_self").
  void openUrl(std::string url, std::string target = "_blank");

  // ---- message boxes ------------------------------------------------------
  // Like everything of a session, only for the thread serving its event.
  // Shows a box and returns at once. With a callback the session waits for the
  // answer (invariant 2) and runs the callback as an event of its own.
  void showBox(MessageBox box, BoxCallback callback = {});
  // How many times a control asked for the focus in this session: a caller
  // that gives the focus a default place compares it before and after.
  std::uint64_t focusRequests() const { return focusRequests_; }
  // Shows a box and parks the calling handler until the browser answers.
  // Returns the answer. Throws Abandon when the session ends meanwhile.
  // Precondition: called by the thread serving this session's event.
  BoxResult ask(MessageBox box);

  // ---- lifecycle ----------------------------------------------------------
  // A new session id (and CSRF token) at login; the reply sets the cookie.
  void regenerateId();
  // Ends the session after the current event; the browser reloads and starts
  // a fresh one.
  void restart();
  // Ends the session after the current event, without reload.
  void end();
  // Runs when the session ends (in reverse order of registration), before its
  // forms and module are freed, with Session::current() set.
  void onEnd(std::function<void()> hook);
  bool isEnding() const;

  // ---- cache folder -------------------------------------------------------
  // The session's folder for generated files, created on first use, removed
  // with the session. Throws std::filesystem::filesystem_error when it
  // cannot be made.
  const std::filesystem::path& cacheFolder();
  // The URL under which the browser of this session (and no other) gets the
  // file `fileName` of the cache folder.
  std::string cacheUrl(std::string_view fileName) const;
  const std::string& cacheToken() const { return cacheToken_; }

private:
  friend class Application;
  friend class Renderer;
  friend class Dispatcher;
  friend class Form;
  friend class Control;

  // A UI operation that is not about one form's tree, kept in call order.
  struct PageOp {
    enum Kind { Box, Url, Focus, Reload } kind = Box;
    int boxId = 0;
    bool awaited = false;
    MessageBox box;
    std::string url, target;
    std::string formId, controlId;
  };

  void adoptForm(std::unique_ptr<Form> form);
  void formClosing(Form& form);
  void runClosedForms();
  void freeForm(Form& form);
  void requestFocus(Control& control);
  int queueBox(MessageBox box, bool awaited);
  // Builds the response to the current request from `body` and takes the
  // reply function out of the session (both empty when no reply is owed).
  std::pair<HttpReply, HttpResponse> takeReply(std::string body);
  void sendReply(std::string body);
  void teardown();

  Application& app_;
  std::string clientAddress_;
  std::string cacheToken_;

  // ---- touched only by the thread serving the session (invariant 1) ----
  std::unique_ptr<SessionModule> module_;
  std::vector<std::unique_ptr<Form>> forms_;
  std::vector<Form*> closedQueue_;
  std::vector<std::string> destroyedOnClient_;
  std::vector<PageOp> pageOps_;
  std::uint64_t focusRequests_ = 0;
  std::vector<std::function<void()>> endHooks_;
  long long nextFormId_ = 0;
  long long showCounter_ = 0;
  std::string lang_ = "en";
  bool rightToLeft_ = false;
  std::string theme_;
  bool pageDirty_ = true;
  std::optional<std::filesystem::path> cacheFolder_;
  bool restartRequested_ = false;
  bool endRequested_ = false;
  bool cookieChanged_ = false;
  bool csrfChanged_ = false;
  HttpReply reply_;        // the reply of the request being served
  long long replySeq_ = 0;

  // ---- shared with I/O threads, under mutex_ ----
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::string id_;          // also changed under the application's lock
  std::string csrf_;
  Clock::time_point lastActivity_;
  bool busy_ = false;       // an event (or the start) is running or parked
  bool parked_ = false;
  int parkedBox_ = 0;
  std::set<BoxResult> parkedChoices_;
  bool answered_ = false;
  BoxResult answer_ = BoxResult::None;
  HttpReply answerReply_;
  long long answerSeq_ = 0;
  std::map<int, BoxCallback> awaitedBoxes_;            // callback boxes still open
  std::map<int, std::set<BoxResult>> awaitedChoices_;  // and their buttons
  int nextBoxId_ = 0;
  long long lastSeq_ = 0;
  std::string lastReplyBody_;  // for a retried request of lastSeq_
  bool ended_ = false;
  bool tornDown_ = false;
};

}  // namespace web
