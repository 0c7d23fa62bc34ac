// What the tests of the shared dialogs and pickers share: a screen-test
// session on either engine, a dialog opened from inside one of its events as
// a screen would open it, and the continuation's answer kept for the test.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/session/MainModule.h"
#include "tests/support/ScreenFixture.h"
#include "tests/ui/richcontrols/RichFixture.h"

namespace pickertest {

using nlohmann::json;

class PickerTest : public testsupport::ScreenTest {
protected:
  // Keeps what a continuation saw: its modal result and named values. Runs on
  // the session's handler thread; the test reads it once the reply is back.
  void record(int result, std::map<std::string, std::string> values = {}) {
    std::lock_guard lock(mutex_);
    ++calls_;
    result_ = result;
    values_ = std::move(values);
  }
  int calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  int result() {
    std::lock_guard lock(mutex_);
    return result_;
  }
  std::string seen(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    return it == values_.end() ? std::string("<none>") : it->second;
  }

  // Opens a dialog from an event of the browser's session.
  web::Reply open(web::HeadlessBrowser& b, std::function<void()> opener) {
    return run(b, [opener = std::move(opener)](TUniMainModule&) { opener(); });
  }

  // A property of a control as the page holds it, as JSON.
  static json prop(const web::HeadlessBrowser& b, std::string_view formCls, std::string_view name,
                   const std::string& key) {
    const web::ClientNode* node = b.find(formCls, name);
    if (!node || !node->has(key)) return json();
    return json::parse(node->props.at(key));
  }

  // The text a control shows ("value" of an edit, "caption" otherwise).
  static std::string shown(const web::HeadlessBrowser& b, std::string_view formCls, std::string_view name) {
    const web::ClientNode* node = b.find(formCls, name);
    if (!node) return "<missing>";
    return node->has("value") ? node->text("value") : node->text("caption");
  }

  // Answers every box nobody waits for, as the user's OK does.

private:
  std::mutex mutex_;
  int calls_ = 0;
  int result_ = -1;
  std::map<std::string, std::string> values_;
};

}  // namespace pickertest
