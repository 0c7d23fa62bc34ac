// What the balance reports (trial balance, profit and loss, balance sheets)
// share: the money and level texts they print and read, and how a failure of
// the balance preparation reaches the user.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ledger/Balances.h"
#include "platform/report/Value.h"

class TUniMainModule;
namespace web {
class Form;
}

// An amount as a report value.
report::Value ReportMoney(db::Money amount);

// A whole number typed by the user: digits with an optional sign, no other
// text; nullopt for anything else (empty, letters, decimals, out of range).
std::optional<std::int64_t> ParseTypedInteger(std::string_view text);

// The level a report prints up to: the typed level when it is a number from
// 1 to `deepest`, otherwise `deepest`.
std::int32_t ReportLevel(std::string_view typed, std::int32_t deepest);

// Shows a failure of the balance preparation (its text, in an error box of
// the form), logs it, and ends the event: nothing is printed.
[[noreturn]] void FailPreparation(TUniMainModule& module, web::Form* form, std::string_view routine,
                                  std::string_view text);
