// Journal identity, the criteria that address one journal, and the ledger's
// journal-wide routines: deleting a journal with the balances its lines
// touched, and the balance and finalizing tests over a year or period.
//
// Invariants:
//  1. Criteria are built from integers only.
//  2. A journal is deleted with its balance recomputation in one transaction
//     (a savepoint inside the caller's). Errors: db::Error, after rolling back.
#pragma once

#include "core/session/FirmYear.h"
#include "ledger/FirmYear.h"
#include "platform/db/Connection.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <string>

// The identity of one journal entry; Journal_id 0 is a new journal that has
// no number yet.
struct JournalRecType {
  std::int32_t Firm_id = 0;
  std::int32_t Year_id = 0;
  std::int32_t Period_id = 0;
  std::int32_t Journal_id = 0;
  friend bool operator==(const JournalRecType&, const JournalRecType&) = default;
};

// The journal as one text, "firm;year;period;journal", for routines that
// take their arguments as values (the registry's two-value procedures).
std::string JournalKeyText(const JournalRecType& journal);
// The journal of such a text; nullopt when it is not four integers.
std::optional<JournalRecType> ParseJournalKeyText(std::string_view text);

// FirmYearPeriodCriteria + " And (Journal_id=" journal ")".
std::string JournalCriteria(FirmYearPeriod at, std::int32_t journal);

// Deletes the journal's rows from Journals_3, Journals_2 and Journals_1 (a
// header without lines goes too), then recomputes the balances of every
// account its lines used, in the journal's period and after. The caller
// sets the rebuild mark. Returns the number of header rows deleted (0 when
// there was no such journal).
std::int64_t DeleteJournals(db::Connection& conn, FirmYearPeriod at, std::int32_t journal);

// True when the Debits and Credits of the Journals_1 headers of the firm and
// year (and of the period, unless it is 0) sum to exactly the same amount;
// true when there are none.
bool AreJournalsBalanced(db::Connection& conn, FirmYearPeriod at);

// True when no Journals_1 header of the firm and year (and of the period,
// unless it is 0) has Posted 0.
bool AreJournalsFinalized(db::Connection& conn, FirmYearPeriod at);
