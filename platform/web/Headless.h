// A browser without a browser: drives an Application in-process through the
// same JSON requests and replies the browser runtime uses (only the transport
// differs), and keeps the mirror of forms, controls and boxes that the page
// would show. Tests open forms, find controls by name, type, click, press
// keys, answer boxes, and read the operations of each reply.
//
// Each call that sends a request waits for its reply (a handler that asks a
// question replies with the box and stays parked; answering sends the next
// request). A reply that does not come within the time-out gives status
// "timeout" instead of hanging the test.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/web/Application.h"
#include "platform/web/MessageBox.h"

namespace web {

// A control as the page holds it. Property values are kept as JSON text;
// the accessors decode them.
struct ClientNode {
  std::string formId;
  std::string id;
  std::string type;
  std::string name;
  std::map<std::string, std::string> props;
  std::vector<std::unique_ptr<ClientNode>> children;
  ClientNode* parent = nullptr;

  bool has(const std::string& key) const { return props.count(key) > 0; }
  std::string text(const std::string& key) const;
  long long integer(const std::string& key) const;
  bool flag(const std::string& key) const;
  std::vector<std::string> texts(const std::string& key) const;
  // Visible and enabled here and in every container above.
  bool isShownAndEnabled() const;
};

struct ClientForm {
  std::string id;
  std::string cls;   // data-form
  std::string name;
  bool modal = false;
  bool main = false;
  ClientNode root;   // the form's own properties and its controls
};

struct ClientBox {
  int id = 0;
  bool awaited = false;
  std::string kind;     // "error", "information", "question", "warning"
  std::string caption;
  std::string text;
  std::vector<std::pair<BoxResult, std::string>> buttons;
  BoxResult defaultResult = BoxResult::None;
  bool rightToLeft = false;
  bool bold = false;
};

struct ClientOp {
  std::string op;     // "create", "update", "box", ...
  std::string form;   // the form id it concerns, when it concerns one
  std::string id;     // the control id ("" for the form itself)
  std::string json;   // the whole operation
};

struct Reply {
  int httpStatus = 0;   // 0: no reply within the time-out
  std::string status;   // "ok", "reload", "busy", "refused", "timeout", "local", or "" for non-JSON
  std::vector<ClientOp> ops;
  std::string body;

  std::size_t count(std::string_view op) const;
  bool ok() const { return status == "ok"; }
};

class HeadlessBrowser {
public:
  explicit HeadlessBrowser(Application& app, std::string peerAddress = "127.0.0.1");
  // A browser whose requests go through `transport` instead (a real HTTP
  // connection to a server in another process, for load drivers); it must
  // answer every request once, on any thread.
  explicit HeadlessBrowser(HttpHandler transport, std::string peerAddress = "127.0.0.1");
  ~HeadlessBrowser();
  HeadlessBrowser(const HeadlessBrowser&) = delete;
  HeadlessBrowser& operator=(const HeadlessBrowser&) = delete;

  // Loads the page: a new session (ending the one the cookie names).
  Reply start();

  // ---- what the page shows ----
  // The newest form with that data-form class; nullptr when none is shown.
  const ClientForm* form(std::string_view cls) const;
  std::vector<const ClientForm*> forms() const;
  // The first control named so, searching the newest form first.
  const ClientNode* find(std::string_view name) const;
  const ClientNode* find(std::string_view formCls, std::string_view name) const;
  // The box on top, nullptr when none is open.
  const ClientBox* box() const;
  std::size_t boxCount() const { return boxes_.size(); }
  const std::string& dir() const { return dir_; }
  const std::string& lang() const { return lang_; }
  const std::string& theme() const { return theme_; }
  const std::vector<std::string>& openedUrls() const { return urls_; }
  // Set by a "reload" operation or status.
  bool reloadRequested() const { return reloadRequested_; }
  // The control that the last "focus" operation named ("" when none).
  const std::string& focusedName() const { return focusedName_; }

  // ---- what the user does ----
  // Types into an input control; the value rides along with the next request.
  void type(std::string_view name, std::string value);
  Reply click(std::string_view name);
  Reply doubleClick(std::string_view name);
  // Types and sends the change at once (as the page does for controls whose
  // change the server listens to).
  Reply change(std::string_view name, std::string value);
  // A form-level key on the active form (topmost modal, else the newest form).
  Reply key(std::string key, bool shift = false, bool ctrl = false, bool alt = false);
  // Grid actions as the page sends them: make display row `row` current,
  // type `text` into a cell, or press a key in a column of the grid.
  Reply gridRow(std::string_view grid, long long row);
  Reply gridCell(std::string_view grid, long long row, int column, std::string text);
  Reply gridKey(std::string_view grid, int column, std::string key, bool shift = false, bool ctrl = false,
                bool alt = false);
  // A key pressed in an edit; sent only when the page would send it (the
  // edit asked for keys and for this one), else status "local".
  Reply editKey(std::string_view edit, std::string key, bool shift = false, bool ctrl = false, bool alt = false);
  // The cursor moved into `column` of a grid on its current row; sent only
  // when the page would (the column announces its entry), else "local".
  Reply gridEnterColumn(std::string_view grid, int column);
  // Enter with the cursor in `column` of a grid's current row, after `typed`
  // went into the cell when given, as the page takes it: in a grid whose
  // rows are typed the cursor moves to the next column Enter stops at
  // ("kinds" marked ",stop"; announced when that column asks, else status
  // "local" or the typed text's reply), and from the row's last stop the
  // Enter goes to the server (with the typed text); in any other grid the
  // text, else the Enter, goes as it is. The cursor's column afterwards is
  // the grid's "col" as the page holds it.
  Reply gridEnter(std::string_view grid, int column, std::optional<std::string> typed = std::nullopt);
  // The newest form of that class came to the front again; sent only when
  // the page would (the form listens), else "local".
  Reply activate(std::string_view formCls);
  // The texts of display row `row` of a grid as the page holds them; empty
  // when that row is outside the rows the page was sent.
  std::vector<std::string> gridRowTexts(std::string_view grid, long long row) const;
  // The close button of the newest form of that class.
  Reply close(std::string_view formCls);
  // Answers the top box. A box nobody waits for closes in the page only
  // (status "local").
  Reply answer(BoxResult result);
  // Enter on the top box: its default button.
  Reply pressEnterOnBox();

  // ---- the raw protocol ----
  // Sends an event object (JSON text) as it is, with this browser's cookie.
  Reply postEvent(const std::string& json);
  HttpResponse get(const std::string& target);
  const std::string& csrf() const { return csrf_; }
  void setCsrf(std::string csrf) { csrf_ = std::move(csrf); }
  const std::string& cookie() const { return cookie_; }
  void setCookie(std::string cookie) { cookie_ = std::move(cookie); }
  long long nextSeq() { return ++seq_; }
  void setTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

private:
  Reply sendEvent(const std::string& type, const ClientNode* target, const std::string& extraJson);
  Reply exchange(HttpRequest request);
  void apply(Reply& reply);
  const ClientNode* need(std::string_view name) const;

  HttpHandler transport_;
  std::string peer_;
  std::string cookie_;
  std::string csrf_;
  long long seq_ = 0;
  std::chrono::milliseconds timeout_{10000};
  std::vector<std::unique_ptr<ClientForm>> forms_;
  std::vector<ClientBox> boxes_;
  std::map<std::pair<std::string, std::string>, std::string> typed_;  // (form, control) -> value
  // Texts the server refused and the page keeps pending, as the browser does.
  std::map<std::pair<std::string, std::string>, std::string> refused_;
  std::string dir_ = "ltr";
  std::string lang_ = "en";
  std::string theme_;
  std::vector<std::string> urls_;
  bool reloadRequested_ = false;
  std::string focusedName_;
};

}  // namespace web
