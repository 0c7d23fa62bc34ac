// Browser sessions (see Session.h for the lifecycle and its invariants).
#include "platform/web/Session.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cstdio>

#include "platform/secrets/Random.h"
#include "platform/web/Abandon.h"
#include "platform/web/Application.h"
#include "platform/web/Dispatcher.h"
#include "platform/web/Protocol.h"

namespace web {

namespace {

// Runs one browser session on the server: it owns the forms, gathers page operations for the next
// reply, parks a handler while a box waits for its answer, and takes everything apart at the end.
// Setters and boxes only record work, and the reply of the request being served leaves through
// takeReply(). Closing a form just queues it; runClosedForms() later notifies its listeners and
// frees it. Handlers, end hooks and reply functions run here without mutex_ held, because they may
// call back into methods that lock it.
thread_local Session* tlsCurrent = nullptr;

// Closed is an accepted answer for any box, and a box without buttons also accepts Ok, so an empty
// button list yields two choices.
std::set<BoxResult> choicesOf(const MessageBox& box) {
  std::set<BoxResult> out{BoxResult::Closed};
  if (box.buttons.empty()) out.insert(BoxResult::Ok);
  for (const auto& b : box.buttons) out.insert(b.result);
  return out;
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters of b as a has. The
  // casts below matter too: std::tolower is undefined for negative char values.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string percentEncode(std::string_view text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  // Works byte by byte, so a multi-byte character becomes several escapes. The unsigned type keeps
  // bytes from 0x80 up valid both for isalnum and as indexes into hex. A space (0x20) becomes
  // "%20", and '/' becomes "%2F", so a file name stays a single path segment.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace

BoxResult defaultResult(const MessageBox& box) {
  if (box.buttons.empty()) return BoxResult::Ok;
  // A default that matches none of the buttons falls through to the first button, so the result is
  // one the box really offers.
  for (const auto& b : box.buttons)
    if (b.result == box.defaultButton) return b.result;
  return box.buttons.front().result;
}

// Scopes nest: the previous pointer is kept and put back, so a teardown that starts inside another
// session's scope leaves that scope intact.
CurrentSession::CurrentSession(Session* session) : previous_(tlsCurrent) { tlsCurrent = session; }
CurrentSession::~CurrentSession() { tlsCurrent = previous_; }

Session* Session::current() { return tlsCurrent; }

Session::Session(Application& app, std::string id, std::string clientAddress)
    : app_(app),
      clientAddress_(std::move(clientAddress)),
      cacheToken_(secrets::randomToken(16)),
      id_(std::move(id)),
      csrf_(secrets::randomToken(16)),
      lastActivity_(app.now()) {
  // With no themes configured, theme_ stays empty.
  if (!app.config().themes.empty()) theme_ = app.config().themes.front();
}

Session::~Session() {
  // A session normally ends through the application; one that never started
  // (refused at start) still frees its parts in the usual order.
  if (!tornDown_) {
    tornDown_ = true;
    teardown();
  }
}

// ---- forms -----------------------------------------------------------------

void Session::adoptForm(std::unique_ptr<Form> form) {
  assert(form && !form->session_);
  form->session_ = this;
  // Room for 'f', the 19 digits of the largest long long and the terminator, 21 bytes in all. The
  // counter only grows, so the ids run "f1", "f2" and so on, and the id of a freed form is not
  // given to a later one.
  char buf[24];  // not "f" + to_string(): see numberedId in Form.cpp
  form->id_ = std::string(buf, static_cast<std::size_t>(std::snprintf(buf, sizeof buf, "f%lld", ++nextFormId_)));
  forms_.push_back(std::move(form));
}

std::vector<Form*> Session::forms() const {
  std::vector<Form*> out;
  for (const auto& f : forms_) out.push_back(f.get());
  return out;
}

Form* Session::mainForm() const {
  for (const auto& f : forms_)
    if (f->main_) return f.get();
  return nullptr;
}

Form* Session::findForm(std::string_view name) const {
  for (const auto& f : forms_)
    if (!f->closing_ && sameIgnoringCase(f->name(), name)) return f.get();
  return nullptr;
}

// Unlike findForm(), this also finds a form that is closing, and the id must match exactly.
Form* Session::findFormById(std::string_view id) const {
  for (const auto& f : forms_)
    if (f->id() == id) return f.get();
  return nullptr;
}

Form* Session::topModal() const {
  // The modal shown last wins, whatever the creation order. With shownSeq_ 4 and 7 open, 7 is on
  // top; once it starts closing, 4 takes its place.
  Form* top = nullptr;
  for (const auto& f : forms_)
    if (f->modal_ && f->shown_ && !f->closing_ && (!top || f->shownSeq_ > top->shownSeq_)) top = f.get();
  return top;
}

// Only queues the form. It stays in forms_, so a handler of the form that closes itself can still
// finish on a live object.
void Session::formClosing(Form& form) { closedQueue_.push_back(&form); }

void Session::runClosedForms() {
  // Loops until the queue is empty, so forms closed by a listener or continuation below are
  // handled in the same pass. Each entry leaves the queue before its code runs.
  while (!closedQueue_.empty()) {
    Form* form = closedQueue_.front();
    closedQueue_.erase(closedQueue_.begin());
    bool ended;
    {
      std::lock_guard lock(mutex_);
      // Read again for each form, since the session may end between two of them. An ended session
      // skips the listeners and the continuation but still frees the form.
      ended = ended_;
    }
    if (!ended) {
      Dispatcher::guarded(*this, [form] { form->closed_.emit(form->modalResult_); });
      Form::Continuation continuation = std::move(form->continuation_);
      form->continuation_ = nullptr;  // runs once, whatever happens in it
      if (continuation) Dispatcher::guarded(*this, [&] { continuation(*form, form->modalResult_); });
    }
    freeForm(*form);
  }
}

void Session::freeForm(Form& form) {
  if (form.createdOnClient_) destroyedOnClient_.push_back(form.id());
  // Drops a pending queue entry, so runClosedForms() cannot meet a dangling pointer.
  std::erase(closedQueue_, &form);
  auto it = std::find_if(forms_.begin(), forms_.end(), [&](const auto& f) { return f.get() == &form; });
  if (it == forms_.end()) return;
  // The form leaves forms_ before its destructor runs, so whatever the destructor triggers sees a
  // list without the dying form.
  std::unique_ptr<Form> dying = std::move(*it);
  forms_.erase(it);
  dying.reset();
}

// ---- page ------------------------------------------------------------------

void Session::setLanguage(std::string lang, bool rightToLeft) {
  if (lang_ == lang && rightToLeft_ == rightToLeft) return;
  lang_ = std::move(lang);
  rightToLeft_ = rightToLeft;
  pageDirty_ = true;
}

void Session::setTheme(std::string theme) {
  if (theme_ == theme || !app_.hasTheme(theme)) return;
  theme_ = std::move(theme);
  pageDirty_ = true;
}

void Session::openUrl(std::string url, std::string target) {
  PageOp op;
  op.kind = PageOp::Url;
  op.url = std::move(url);
  // Anything but "_self" becomes "_blank", so no other target name reaches the browser.
  op.target = target == "_self" ? "_self" : "_blank";
  pageOps_.push_back(std::move(op));
}

void Session::requestFocus(Control& control) {
  // A control outside a form has no id pair to send, so the request is dropped and focusRequests_
  // stays unchanged.
  if (!control.form()) return;
  ++focusRequests_;
  PageOp op;
  op.kind = PageOp::Focus;
  // Ids are stored rather than pointers, so the operation stays valid if the form is freed before
  // the reply is built.
  op.formId = control.form()->id();
  op.controlId = control.id();
  pageOps_.push_back(std::move(op));
}

// ---- message boxes ---------------------------------------------------------

int Session::queueBox(MessageBox box, bool awaited) {
  int id;
  {
    std::lock_guard lock(mutex_);
    // Ids start at 1, which leaves 0 in parkedBox_ to mean that no question is parked.
    id = ++nextBoxId_;
  }
  PageOp op;
  op.kind = PageOp::Box;
  op.boxId = id;
  op.awaited = awaited;
  op.box = std::move(box);
  pageOps_.push_back(std::move(op));
  return id;
}

void Session::showBox(MessageBox box, BoxCallback callback) {
  // Taken before the box is moved away. The callback can be registered after queueBox() because
  // that call only appends the operation and sends nothing.
  const auto choices = choicesOf(box);
  const int id = queueBox(std::move(box), static_cast<bool>(callback));
  if (!callback) return;
  std::lock_guard lock(mutex_);
  awaitedBoxes_[id] = std::move(callback);
  awaitedChoices_[id] = choices;
}

BoxResult Session::ask(MessageBox box) {
  assert(current() == this && "ask() runs on the thread serving this session");
  const auto choices = choicesOf(box);
  const int id = queueBox(std::move(box), true);
  // Before the question leaves, so the browser cannot answer before the
  // module has let go of what it holds for the event.
  Dispatcher::runModuleHook(*this, &SessionModule::beforePark, "beforePark");
  // Rendered while this thread still has the session to itself, before it is marked as parked.
  std::string body = Renderer::reply(*this);
  {
    std::lock_guard lock(mutex_);
    if (ended_) throw Abandon();
    // Set before the reply is sent: the answer can arrive on another thread as soon as the browser
    // has the box, and it must find the session parked with the right id and choices.
    parked_ = true;
    parkedBox_ = id;
    parkedChoices_ = choices;
    answered_ = false;
  }
  // The pending reply carries the box; the answer comes as a new request.
  sendReply(std::move(body));

  std::unique_lock lock(mutex_);
  // The predicate covers an answer that came before the wait began as well as spurious wake-ups.
  wake_.wait(lock, [this] { return answered_ || ended_; });
  parked_ = false;
  parkedBox_ = 0;
  parkedChoices_.clear();
  // An ended session wins over an answer that arrived at the same time. The request that brought
  // the answer still gets a reply, telling the browser to reload, and the lock is released before
  // that reply is sent.
  if (ended_) {
    answered_ = false;
    HttpReply late = std::move(answerReply_);
    answerReply_ = nullptr;
    lock.unlock();
    if (late) {
      HttpResponse r;
      r.contentType = "application/json; charset=utf-8";
      r.headers.emplace_back("Cache-Control", "no-store");
      r.body = Renderer::status("reload");
      late(std::move(r));
    }
    throw Abandon();
  }
  answered_ = false;
  // The request that brought the answer becomes the one being served, so the rest of the handler's
  // output goes into its reply. Its sequence number moves along for takeReply().
  reply_ = std::move(answerReply_);
  answerReply_ = nullptr;
  replySeq_ = answerSeq_;
  return answer_;
}

// ---- lifecycle -------------------------------------------------------------

void Session::regenerateId() {
  app_.changeSessionId(*this, secrets::randomToken(16));
  {
    std::lock_guard lock(mutex_);
    // I/O threads read the token, hence the lock. The two flags below belong to the serving thread
    // and need none.
    csrf_ = secrets::randomToken(16);
  }
  cookieChanged_ = true;
  csrfChanged_ = true;
}

void Session::restart() { restartRequested_ = true; }

void Session::end() { endRequested_ = true; }

void Session::onEnd(std::function<void()> hook) { endHooks_.push_back(std::move(hook)); }

bool Session::isEnding() const {
  // A requested end counts at once, before ended_ is set, so a handler can stop early within the
  // same event.
  if (restartRequested_ || endRequested_) return true;
  std::lock_guard lock(mutex_);
  return ended_;
}

std::pair<HttpReply, HttpResponse> Session::takeReply(std::string body) {
  if (!reply_) return {};
  HttpResponse response;
  response.contentType = "application/json; charset=utf-8";
  response.headers.emplace_back("Cache-Control", "no-store");
  if (cookieChanged_) {
    response.headers.emplace_back("Set-Cookie", app_.cookieHeader(app_.idOf(*this)));
    cookieChanged_ = false;
  }
  {
    std::lock_guard lock(mutex_);
    // The body is kept for a retry only if it belongs to the newest request. With replySeq_ 7 and
    // lastSeq_ 8, the stored body is left alone. The copy must precede the move below.
    if (replySeq_ == lastSeq_) lastReplyBody_ = body;
  }
  response.body = std::move(body);
  HttpReply reply = std::move(reply_);
  // Clearing the function means a second call finds no reply owed and returns an empty pair.
  reply_ = nullptr;
  return {std::move(reply), std::move(response)};
}

void Session::sendReply(std::string body) {
  auto [reply, response] = takeReply(std::move(body));
  if (reply) reply(std::move(response));
}

void Session::teardown() {
  CurrentSession scope(this);
  for (auto it = endHooks_.rbegin(); it != endHooks_.rend(); ++it) {
    // Each hook has its own try block, so one that fails does not keep the remaining hooks or the
    // cleanup from running.
    try {
      (*it)();
    } catch (const Abandon&) {
      // A hook may end itself like any handler.
    } catch (const std::exception& e) {
      app_.logLine(std::string("session end hook failed: ") + e.what());
    } catch (...) {
      app_.logLine("session end hook failed");
    }
  }
  endHooks_.clear();
  // These are plain pointers into forms_, so they go before the forms. Forms still queued are
  // freed without their closed signal or continuation.
  closedQueue_.clear();
  while (!forms_.empty()) forms_.pop_back();  // newest first
  module_.reset();
  {
    std::lock_guard lock(mutex_);
    // Callbacks of boxes still open are dropped without being called.
    awaitedBoxes_.clear();
    awaitedChoices_.clear();
  }
  if (cacheFolder_) {
    // The error_code overload reports failure without throwing a filesystem error, which matters
    // because the destructor can run this. A folder that cannot be removed is only logged.
    std::error_code ec;
    std::filesystem::remove_all(*cacheFolder_, ec);
    if (ec) app_.logLine("cannot remove session cache folder: " + ec.message());
    cacheFolder_.reset();
  }
  ++app_.sessionsTornDown_;
}

// ---- cache folder ----------------------------------------------------------

const std::filesystem::path& Session::cacheFolder() {
  if (!cacheFolder_) {
    namespace fs = std::filesystem;
    const fs::path folder = app_.config().cacheRoot / cacheToken_;
    fs::create_directories(folder);
    // Replaces the default permissions with owner-only access.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    // Stored only after both steps succeeded, so a call that threw leaves it unset and the next
    // call tries again.
    cacheFolder_ = folder;
  }
  return *cacheFolder_;
}

std::string Session::cacheUrl(std::string_view fileName) const {
  return "/_c/" + cacheToken_ + "/" + percentEncode(fileName);
}

}  // namespace web
