// The JSON protocol between the browser runtime and the server: decoding an
// event request and rendering replies. Internal to the web layer (and to the
// headless driver's tests); screens never see it.
//
// Event request (POST /_e):
//   {"csrf":"...", "seq":7,
//    "type":"click"|"dblclick"|"change"|"key"|"close"|"answer"|...,
//    "form":"f2", "control":"c5", "value":"...", "index":3, "arg":"...",
//    "key":{"key":"F3","shift":false,"ctrl":true,"alt":false},
//    "box":4, "result":6,
//    "values":[["f2","c3","typed text"], ...]}   values typed since the last request
//
// Reply: {"status":"ok","ops":[...],"csrf":"..." (only when it changed)}
// or {"status":"reload"|"busy"|"refused"}. Operations:
//   {"op":"page","dir":"rtl","lang":"ar","theme":"dark"}
//   {"op":"create","form":{...whole form tree...}}
//   {"op":"add","form":"f2","parent":"c4","index":0,"control":{...subtree...}}
//   {"op":"remove","form":"f2","id":"c9"}
//   {"op":"update","form":"f2","id":"c5","props":{...changed properties...}}
//   {"op":"destroy","form":"f2"}
//   {"op":"box","id":4,"await":true,"kind":"question","caption":"...","text":"...",
//    "buttons":[{"result":6,"caption":"Yes"},...],"default":6,"rtl":false,"bold":false}
//   {"op":"url","url":"...","target":"_blank"}
//   {"op":"focus","form":"f2","id":"c5"}
//   {"op":"reload"}
// A control renders as {"id":"c5","type":"edit","name":"edtUser", ...props,
// "children":[...]}; a form as {"id":"f2","type":"form","cls":"TLogin",
// "name":"Login","modal":true,"main":false, ...props, "children":[...]}.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/web/Control.h"

namespace web {

class Session;

struct ValueUpdate {
  std::string formId;
  std::string controlId;
  std::string value;
};

struct EventRequest {
  std::string csrf;
  long long seq = 0;
  std::string type;
  std::string formId;
  std::string controlId;
  std::string value;
  KeyEvent key;
  long long index = -1;
  std::string arg;
  int boxId = 0;
  int result = 0;
  std::vector<ValueUpdate> values;
};

// Decodes an event request; nullopt when the body is not one.
std::optional<EventRequest> parseEventRequest(std::string_view body);

class Renderer {
public:
  // The "ok" reply for the session's current event: every UI operation that is
  // due, in order; marks everything rendered as sent.
  static std::string reply(Session& session);
  // {"status":"<status>"}
  static std::string status(std::string_view status);
};

}  // namespace web
