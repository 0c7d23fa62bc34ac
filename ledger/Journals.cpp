// Journal-wide routines of the ledger (see Journals.h).
#include "ledger/Journals.h"

#include "ledger/Balances.h"

#include <algorithm>
#include <vector>

namespace {

// " AND Period_id = :Period" unless the period is 0 (the whole year).
std::string periodClause(std::int32_t period, db::Params& params) {
  // The clause and its value are added together, so the statement never names a parameter that
  // params lacks.
  if (period == 0) return {};
  params.set("Period", period);
  return " AND Period_id = :Period";
}

}  // namespace

// The order of the parts is the one ParseJournalKeyText reads back: firm 1, year 2024, period 3,
// journal 17 gives "1;2024;3;17".
std::string JournalKeyText(const JournalRecType& j) {
  return std::to_string(j.Firm_id) + ";" + std::to_string(j.Year_id) + ";" + std::to_string(j.Period_id) + ";" +
         std::to_string(j.Journal_id);
}

// Cuts one part off the front in each pass; the first three end at a semicolon and the fourth
// takes the rest. "1;2024;3" fails for want of a third semicolon, and a fifth part fails because
// its semicolon is not a digit. Signs and blanks are refused too.
std::optional<JournalRecType> ParseJournalKeyText(std::string_view text) {
  std::int32_t parts[4] = {};
  for (int i = 0; i < 4; ++i) {
    const std::size_t end = i < 3 ? text.find(';') : text.size();
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view part = text.substr(0, end);
    // Ten digits are enough for INT32_MAX, 2147483647, and can't overflow the 64-bit n. 9999999999
    // passes here and is refused by the range test below.
    if (part.empty() || part.size() > 10) return std::nullopt;
    std::int64_t n = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    if (n > INT32_MAX) return std::nullopt;
    parts[i] = static_cast<std::int32_t>(n);
    text.remove_prefix(i < 3 ? end + 1 : end);
  }
  return JournalRecType{parts[0], parts[1], parts[2], parts[3]};
}

std::string JournalCriteria(FirmYearPeriod at, std::int32_t journal) {
  return FirmYearPeriodCriteria(at.firm, at.year, at.period) + " And (Journal_id=" + std::to_string(journal) + ")";
}

// The accounts are read before the lines go, since afterwards nothing here would tell which were
// touched, and their balances are recomputed after the deletes, so that the removed lines no
// longer count. The year's lock is taken before the first read. The header is deleted last, and
// its count is the result.
std::int64_t DeleteJournals(db::Connection& conn, FirmYearPeriod at, std::int32_t journal) {
  const db::Params key{{"Firm", at.firm}, {"Year", at.year}, {"Period", at.period}, {"Journal", journal}};
  const std::string where = " WHERE Firm_id = :Firm AND Year_id = :Year AND Period_id = :Period AND Journal_id = :Journal";
  db::Transaction tx(conn);
  LockFirmYear(conn, at);
  std::vector<std::int64_t> accounts;  // each once, in first-seen order
  const db::RecordSet lines = conn.query("SELECT Acc_id FROM Journals_2" + where, key);
  for (const db::Row& r : lines.rows()) {
    const std::int64_t acc = r[0].asInt();
    if (std::find(accounts.begin(), accounts.end(), acc) == accounts.end()) accounts.push_back(acc);
  }
  conn.exec("DELETE FROM Journals_3" + where, key);
  conn.exec("DELETE FROM Journals_2" + where, key);
  const std::int64_t headers = conn.exec("DELETE FROM Journals_1" + where, key);
  for (std::int64_t acc : accounts) UpdateAccountBalances(conn, at, acc);
  tx.commit();
  return headers;
}

// Compares totals, not journal by journal: headers of 100/90 and 50/60 sum to 150 on both sides
// and give true.
bool AreJournalsBalanced(db::Connection& conn, FirmYearPeriod at) {
  db::Params params{{"Firm", at.firm}, {"Year", at.year}};
  const std::string periodPart = periodClause(at.period, params);
  const db::RecordSet rs =
      conn.query("SELECT SUM(Debits) AS D, SUM(Credits) AS C FROM Journals_1 WHERE Firm_id = :Firm AND Year_id = :Year" +
                     periodPart,
                 params, {{"D", db::FieldType::Money}, {"C", db::FieldType::Money}});
  // SUM over no rows is NULL, taken as zero here, so an empty year or period compares 0 with 0.
  auto sum = [&](std::size_t col) { return rs.empty() || rs.value(0, col).isNull() ? db::Money() : rs.value(0, col).asMoney(); };
  return sum(0) == sum(1);
}

bool AreJournalsFinalized(db::Connection& conn, FirmYearPeriod at) {
  db::Params params{{"Firm", at.firm}, {"Year", at.year}};
  const std::string periodPart = periodClause(at.period, params);
  // One row with Posted 0 settles the answer, so the query asks for no more than that. The
  // dialect's limit text has to come last, after the period clause.
  return conn
      .query("SELECT 1 AS Pending FROM Journals_1 WHERE Firm_id = :Firm AND Year_id = :Year AND Posted = 0" + periodPart +
                 conn.dialect().limit(1),
             params)
      .empty();
}
