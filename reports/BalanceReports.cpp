// See BalanceReports.h.
#include "reports/BalanceReports.h"

#include <charconv>

#include "core/session/MainModule.h"
#include "core/session/Messages.h"
#include "core/session/ReportData.h"
#include "platform/web/Abandon.h"

// Helpers that turn amounts into report values, read whole numbers and levels typed by the user,
// and end an event when the balance preparation fails. ReportLevel relies on ParseTypedInteger and
// falls back to the deepest level instead of refusing the text.
report::Value ReportMoney(db::Money amount) { return ToReportValue(db::Value(amount)); }

std::optional<std::int64_t> ParseTypedInteger(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // std::from_chars reads a leading minus but not a plus, so the plus is taken off first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Refuses overflow through ec, and leftover text through end: "12a" stops at the "a".
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::int32_t ReportLevel(std::string_view typed, std::int32_t deepest) {
  const std::optional<std::int64_t> level = ParseTypedInteger(typed);
  // With deepest 5, "3" gives 3, while "0", "9" and "abc" all give 5.
  if (!level || *level < 1 || *level > deepest) return deepest;
  return static_cast<std::int32_t>(*level);
}

void FailPreparation(TUniMainModule& module, web::Form* form, std::string_view routine, std::string_view text) {
  module.LastError = std::string(text);
  AppendLog(std::string(routine) + ": " + std::string(text));
  ShowMsgAndAbort(text, form);
}
