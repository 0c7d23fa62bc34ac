// Helpers for the rich-control tests: events that carry a node, an item or a
// file, sent to a control the page shows, as the client runtime sends them.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "tests/ui/web/WebFixture.h"

namespace richtest {

using nlohmann::json;

// Sends `ev` (its "type" and any "index", "value", "arg") to the control of
// that name, with the browser's token and the next sequence number.
inline web::Reply sendTo(web::HeadlessBrowser& b, std::string_view name, json ev) {
  const web::ClientNode* node = b.find(name);
  if (!node) {
    web::Reply missing;
    missing.status = "no such control";
    return missing;
  }
  ev["form"] = node->formId;
  ev["control"] = node->id;
  ev["csrf"] = b.csrf();
  ev["seq"] = b.nextSeq();
  return b.postEvent(ev.dump());
}

// The JSON value of a property as the page holds it.
inline json prop(const web::ClientNode* node, const std::string& key) {
  if (!node || !node->has(key)) return json();
  return json::parse(node->props.at(key));
}

}  // namespace richtest
