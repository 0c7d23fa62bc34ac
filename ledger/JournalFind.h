// The journal search's statement: the journals of one firm and fiscal year
// that match the chosen conditions, at most 100, each once, in firm, year,
// period, date and number order.
//
// Invariants:
//  1. Every typed or chosen value is a bound parameter; typed texts match as
//     substrings with "%", "_" and "\" taken literally.
//  2. Documents are searched through the lines' document fields (Doc_id,
//     Doc_serial of Journals_2), the fields the journal editor writes.
#pragma once

#include "platform/db/Connection.h"

#include <cstdint>
#include <optional>
#include <string>

struct JournalSearch {
  std::int32_t firm = 0, year = 0;
  std::optional<std::int32_t> period;                    // a specific period
  std::optional<std::pair<std::int32_t, std::int32_t>> numbers;  // a group of journal numbers
  std::optional<std::string> notes;                      // text within the notes
  std::optional<std::int32_t> document;                  // a document type ...
  std::string serial;                                    // ... and text within its number ("" any)
  std::optional<std::int64_t> account;
  std::optional<std::int32_t> costCenter;
};

inline constexpr std::int64_t kJournalSearchLimit = 100;

// The statement (columns Firm_id, Year_id, Period_id, Journal_date,
// Journal_id, Notes) with its parameters filled into `params`.
std::string JournalSearchSql(const db::Dialect& dialect, const JournalSearch& search, db::Params& params);
