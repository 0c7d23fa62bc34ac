// Writing journals (see JournalWrite.h).
#include "ledger/JournalWrite.h"

#include "components/IntDate.h"
#include "ledger/Balances.h"
#include "ledger/Periods.h"

#include <algorithm>
#include <vector>

namespace {

using db::Money;

constexpr const char* kJournalWhere =
    " WHERE Firm_id = :Firm AND Year_id = :Year AND Period_id = :Period AND Journal_id = :Journal";

db::Params journalKey(const JournalRecType& j) {
  return {{"Firm", j.Firm_id}, {"Year", j.Year_id}, {"Period", j.Period_id}, {"Journal", j.Journal_id}};
}

Money moneyOrZero(const db::Value& v) { return v.isNull() ? Money() : v.asMoney(); }

// One line as the totals walk reads it, in the editor's order.
struct TotalsLine {
  std::int64_t account = 0;
  std::int32_t cost = 0;
  Money fDebits, fCredits;
  std::int64_t acc2 = 0;
};

std::vector<TotalsLine> readTotalsLines(db::Connection& conn, const JournalRecType& j) {
  const db::RecordSet rs = conn.query(std::string("SELECT Acc_id, Cost_id, FDebits, FCredits, Acc_2 FROM Journals_2") +
                                          kJournalWhere + " ORDER BY Credits, Acc_id, Cost_id",
                                      journalKey(j));
  std::vector<TotalsLine> lines;
  lines.reserve(rs.size());
  for (const db::Row& r : rs.rows())
    lines.push_back({r[0].asInt(), static_cast<std::int32_t>(r[1].isNull() ? 0 : r[1].asInt()), moneyOrZero(r[2]),
                     moneyOrZero(r[3]), r[4].isNull() ? 0 : r[4].asInt()});
  return lines;
}

Money headerFactor(db::Connection& conn, const JournalRecType& j) {
  const db::RecordSet rs = conn.query(std::string("SELECT Factor FROM Journals_1") + kJournalWhere, journalKey(j));
  return rs.empty() ? Money() : moneyOrZero(rs.value(0, 0));
}

// Every account the journal's lines use, each once.
std::vector<std::int64_t> journalAccounts(db::Connection& conn, const JournalRecType& j) {
  std::vector<std::int64_t> accounts;
  const db::RecordSet rs =
      conn.query(std::string("SELECT DISTINCT Acc_id FROM Journals_2") + kJournalWhere + " ORDER BY Acc_id", journalKey(j));
  for (const db::Row& r : rs.rows()) accounts.push_back(r[0].asInt());
  return accounts;
}

}  // namespace

Money LocalAmount(Money foreign, Money factor) { return db::roundedHalfEven(foreign, db::Rate::fromMoney(factor)); }

bool IsJournalPeriodClosed(db::Connection& conn, std::int32_t firm, std::int32_t year, std::int32_t period) {
  const db::RecordSet rs = conn.query(
      "SELECT p.Closed, y.Closed FROM Fiscal_Periods p JOIN Fiscal_Years y ON y.Firm_id = p.Firm_id AND y.Year_id = p.Year_id "
      "WHERE p.Firm_id = :Firm AND p.Year_id = :Year AND p.Period_id = :Period",
      {{"Firm", firm}, {"Year", year}, {"Period", period}});
  if (rs.empty()) return true;
  auto closed = [](const db::Value& v) { return !v.isNull() && v.asInt() != 0; };
  return closed(rs.value(0, 0)) || closed(rs.value(0, 1));
}

std::int32_t NextJournalNumber(db::Connection& conn, std::int32_t firm, std::int32_t year, std::int32_t period,
                               bool perPeriod) {
  db::Params params{{"Firm", firm}, {"Year", year}};
  std::string sql = "SELECT MAX(Journal_id) FROM Journals_1 WHERE Firm_id = :Firm AND Year_id = :Year";
  if (perPeriod) {
    sql += " AND Period_id = :Period";
    params.set("Period", period);
  }
  const db::Value top = conn.query(sql, params).scalar();
  return top.isNull() ? 1 : static_cast<std::int32_t>(top.asInt() + 1);
}

JournalTotals RecomputeJournalTotals(db::Connection& conn, const JournalRecType& journal) {
  db::Transaction tx(conn);
  LockFirmYear(conn, journal.Firm_id, journal.Year_id);
  std::vector<TotalsLine> lines = readTotalsLines(conn, journal);
  JournalTotals totals;
  if (lines.empty()) {
    tx.commit();
    return totals;
  }
  std::int64_t firstDebit = 0, firstCredit = 0;
  for (const TotalsLine& l : lines) {
    if (firstDebit == 0 && l.fDebits > Money()) firstDebit = l.account;
    if (firstCredit == 0 && l.fCredits > Money()) firstCredit = l.account;
  }
  const db::Params key = journalKey(journal);
  for (const TotalsLine& l : lines) {
    std::int64_t acc2 = l.acc2;
    if (l.fDebits > Money()) {
      ++totals.dCount;
      totals.fDebits += l.fDebits;
      acc2 = firstCredit;
    } else if (l.fCredits > Money()) {
      ++totals.cCount;
      totals.fCredits += l.fCredits;
      acc2 = firstDebit;
    }
    if (acc2 == l.acc2) continue;
    db::Params p = key;
    p.set("Acc", l.account);
    p.set("Cost", l.cost);
    p.set("Acc2", acc2);
    conn.exec(std::string("UPDATE Journals_2 SET Acc_2 = :Acc2") + kJournalWhere + " AND Acc_id = :Acc AND Cost_id = :Cost",
              p);
  }
  const Money factor = headerFactor(conn, journal);
  totals.debits = LocalAmount(totals.fDebits, factor);
  totals.credits = LocalAmount(totals.fCredits, factor);
  db::Params p = key;
  p.set("FD", totals.fDebits);
  p.set("FC", totals.fCredits);
  p.set("D", totals.debits);
  p.set("C", totals.credits);
  p.set("DC", totals.dCount);
  p.set("CC", totals.cCount);
  conn.exec(std::string("UPDATE Journals_1 SET FDebits = :FD, FCredits = :FC, Debits = :D, Credits = :C, DCount = :DC, "
                        "CCount = :CC") +
                kJournalWhere,
            p);
  tx.commit();
  return totals;
}

void AfterJournalLineChange(db::Connection& conn, const JournalRecType& journal, std::int64_t account,
                            std::int64_t previousAccount) {
  db::Transaction tx(conn);
  LockFirmYear(conn, journal.Firm_id, journal.Year_id);
  RecomputeJournalTotals(conn, journal);
  if (account != 0) UpdateAccountBalances(conn, journal.Firm_id, journal.Year_id, journal.Period_id, account);
  if (previousAccount != 0 && previousAccount != account)
    UpdateAccountBalances(conn, journal.Firm_id, journal.Year_id, journal.Period_id, previousAccount);
  SetFinalsRebuild(conn, journal.Firm_id, journal.Year_id, true);
  tx.commit();
}

void RepriceJournalLines(db::Connection& conn, const JournalRecType& journal) {
  db::Transaction tx(conn);
  LockFirmYear(conn, journal.Firm_id, journal.Year_id);
  const db::Params key = journalKey(journal);
  const db::RecordSet head =
      conn.query(std::string("SELECT Curr_id, Factor, Journal_date FROM Journals_1") + kJournalWhere, key);
  if (head.empty()) {
    tx.commit();
    return;
  }
  const Money factor = moneyOrZero(head.value(0, 1));
  const db::RecordSet lines = conn.query(
      std::string("SELECT Acc_id, Cost_id, FDebits, FCredits FROM Journals_2") + kJournalWhere, key);
  for (const db::Row& r : lines.rows()) {
    db::Params p = key;
    p.set("Acc", r[0].asInt());
    p.set("Cost", r[1].isNull() ? 0 : r[1].asInt());
    p.set("Curr", head.value(0, 0));
    p.set("Date", head.value(0, 2));
    p.set("D", LocalAmount(moneyOrZero(r[2]), factor));
    p.set("C", LocalAmount(moneyOrZero(r[3]), factor));
    conn.exec(std::string("UPDATE Journals_2 SET Curr_id = :Curr, Journal_date = :Date, Debits = :D, Credits = :C") +
                  kJournalWhere + " AND Acc_id = :Acc AND Cost_id = :Cost",
              p);
  }
  RecomputeJournalTotals(conn, journal);
  for (std::int64_t account : journalAccounts(conn, journal))
    UpdateAccountBalances(conn, journal.Firm_id, journal.Year_id, journal.Period_id, account);
  SetFinalsRebuild(conn, journal.Firm_id, journal.Year_id, true);
  tx.commit();
}

std::int64_t RenumberJournalLines(db::Connection& conn, std::int32_t firm, std::int32_t year, std::int32_t period,
                                  std::int32_t from, std::int32_t to) {
  db::Transaction tx(conn);
  db::Params p = journalKey({firm, year, period, from});
  p.set("To", to);
  const std::string set = std::string(" SET Journal_id = :To") + kJournalWhere;
  conn.exec("UPDATE Journals_3" + set, p);
  const std::int64_t moved = conn.exec("UPDATE Journals_2" + set, p);
  tx.commit();
  return moved;
}

std::int64_t DeleteJournalEntry(db::Connection& conn, const JournalRecType& journal) {
  db::Transaction tx(conn);
  LockFirmYear(conn, journal.Firm_id, journal.Year_id);
  if (IsJournalPeriodClosed(conn, journal.Firm_id, journal.Year_id, journal.Period_id)) throw JournalRefused(true);
  const db::RecordSet head = conn.query(std::string("SELECT Posted FROM Journals_1") + kJournalWhere, journalKey(journal));
  if (!head.empty() && !head.value(0, 0).isNull() && head.value(0, 0).asInt() != 0) throw JournalRefused(false);
  SetFinalsRebuild(conn, journal.Firm_id, journal.Year_id, true);
  const std::int64_t headers =
      DeleteJournals(conn, journal.Firm_id, journal.Year_id, journal.Period_id, journal.Journal_id);
  tx.commit();
  return headers;
}

JournalStateChange ChangeJournalsState(db::Connection& conn, std::int32_t firm, std::int32_t year,
                                       const JournalSelection& selection, bool finalize, std::int64_t* changed) {
  db::Params params{{"Firm", firm}, {"Year", year}, {"Posted", finalize ? 0 : 1}};
  std::string where = " WHERE j.Firm_id = :Firm AND j.Year_id = :Year AND j.Posted = :Posted";
  const std::string day = "(YEAR(j.Journal_date) * 10000 + MONTH(j.Journal_date) * 100 + DAY(j.Journal_date))";
  using Scope = JournalSelection::Scope;
  switch (selection.scope) {
    case Scope::All: break;
    case Scope::One:
      where += " AND j.Journal_id = :From";
      params.set("From", selection.from);
      break;
    case Scope::Numbers:
      where += " AND j.Journal_id BETWEEN :From AND :To";
      params.set("From", selection.from);
      params.set("To", selection.to);
      break;
    case Scope::Dates:
      where += " AND " + day + " BETWEEN :DateFrom AND :DateTo";
      params.set("DateFrom", selection.dateFrom);
      params.set("DateTo", selection.dateTo);
      break;
    case Scope::Period: {
      const db::RecordSet p = conn.query(
          "SELECT Date_start, Date_end FROM Fiscal_Periods WHERE Firm_id = :F AND Year_id = :Y AND Period_id = :P",
          {{"F", firm}, {"Y", year}, {"P", selection.period}});
      const bool known = !p.empty() && !p.value(0, 0).isNull() && !p.value(0, 1).isNull();
      where += " AND " + day + " BETWEEN :DateFrom AND :DateTo";
      params.set("DateFrom", known ? p.value(0, 0).asDateTime().dateNumber() : 1);
      params.set("DateTo", known ? p.value(0, 1).asDateTime().dateNumber() : 0);
      break;
    }
  }
  db::Transaction tx(conn);
  LockFirmYear(conn, firm, year);
  const db::Value closed =
      conn.query("SELECT COUNT(*) FROM Journals_1 j JOIN Fiscal_Periods p ON p.Firm_id = j.Firm_id AND "
                 "p.Year_id = j.Year_id AND p.Period_id = j.Period_id JOIN Fiscal_Years y ON y.Firm_id = j.Firm_id AND "
                 "y.Year_id = j.Year_id" +
                     where + " AND (p.Closed <> 0 OR y.Closed <> 0)",
                 params)
          .scalar();
  if (!closed.isNull() && closed.asInt() > 0) return JournalStateChange::ClosedPeriod;
  const db::RecordSet sums = conn.query("SELECT SUM(j.Debits) AS D, SUM(j.Credits) AS C FROM Journals_1 j" + where, params,
                                        {{"D", db::FieldType::Money}, {"C", db::FieldType::Money}});
  if (!(moneyOrZero(sums.value(0, 0)) == moneyOrZero(sums.value(0, 1)))) return JournalStateChange::Unbalanced;
  params.set("Target", finalize ? 1 : 0);
  // UPDATE cannot alias its table on both engines: the criteria name it whole.
  std::string updateWhere = where;
  for (std::size_t at; (at = updateWhere.find("j.")) != std::string::npos;) updateWhere.replace(at, 2, "Journals_1.");
  const std::int64_t n = conn.exec("UPDATE Journals_1 SET Posted = :Target" + updateWhere, params);
  tx.commit();
  if (changed) *changed = n;
  return JournalStateChange::Changed;
}

namespace {

db::DateTime checkOutDay(std::int32_t dateNumber) {
  return db::DateTime::fromParts(dateNumber / 10000, dateNumber / 100 % 100, dateNumber % 100).value_or(db::DateTime());
}

// A leaf account of the year: it exists there and is no main account.
bool isYearLeafAccount(db::Connection& conn, std::int32_t firm, std::int32_t year, std::int64_t account) {
  const db::RecordSet rs = conn.query("SELECT Acc_main FROM Accounts WHERE Firm_id = :F AND Year_id = :Y AND Acc_id = :A",
                                      {{"F", firm}, {"Y", year}, {"A", account}});
  return !rs.empty() && (rs.value(0, 0).isNull() || rs.value(0, 0).asInt() == 0);
}

const char* checkOutRefusalText(CheckOutOutcome outcome) {
  switch (outcome) {
    case CheckOutOutcome::BadAmount: return "the amount is not above 0";
    case CheckOutOutcome::SameAccount: return "the debit and the credit account are the same";
    case CheckOutOutcome::NotLeafAccount: return "an account is not a leaf account of the fiscal year";
    case CheckOutOutcome::NoPeriod: return "the date lies in no fiscal period of the year";
    case CheckOutOutcome::ClosedPeriod: return "the fiscal period or year is closed";
    case CheckOutOutcome::NotPostable: return "the voucher is deleted, posted already or gone";
    case CheckOutOutcome::Written:
    case CheckOutOutcome::Failed: break;
  }
  return "";
}

void insertCheckOutLine(db::Connection& conn, const JournalRecType& j, const db::DateTime& day, std::int64_t account,
                        Money debit, Money credit, std::int32_t cost) {
  conn.exec(
      "INSERT INTO Journals_2 (Firm_id, Year_id, Period_id, Journal_id, Journal_date, Acc_id, Curr_id, FDebits, "
      "Debits, FCredits, Credits, Cost_id, Acc_2) VALUES (:Firm, :Year, :Period, :Journal, :Date, :Acc, 1, :D, :D, :C, "
      ":C, :Cost, 0)",
      {{"Firm", j.Firm_id}, {"Year", j.Year_id}, {"Period", j.Period_id}, {"Journal", j.Journal_id}, {"Date", day},
       {"Acc", account}, {"D", debit}, {"C", credit}, {"Cost", cost}});
}

}  // namespace

bool CheckOutJournal(db::Connection& conn, const CheckOutRules& rules, const CheckOutEntry& entry, HelperSink& sink,
                     CheckOutResult* result) {
  CheckOutResult local;
  CheckOutResult& out = result ? *result : local;
  out = {};
  auto refuse = [&](CheckOutOutcome outcome) {
    out.outcome = outcome;
    sink.LastError = checkOutRefusalText(outcome);
    return false;
  };
  try {
    db::Transaction tx(conn);
    LockFirmYear(conn, rules.firm, rules.year);
    if (entry.amount <= Money()) return refuse(CheckOutOutcome::BadAmount);
    // Both lines would share the unique line key.
    if (entry.debitAccount == entry.creditAccount) return refuse(CheckOutOutcome::SameAccount);
    if (!isYearLeafAccount(conn, rules.firm, rules.year, entry.debitAccount) ||
        !isYearLeafAccount(conn, rules.firm, rules.year, entry.creditAccount))
      return refuse(CheckOutOutcome::NotLeafAccount);
    JournalRecType j{rules.firm, rules.year, PeriodOfDateNumber(conn, rules.firm, rules.year, entry.date), 0};
    if (j.Period_id == 0) return refuse(CheckOutOutcome::NoPeriod);
    if (IsJournalPeriodClosed(conn, j.Firm_id, j.Year_id, j.Period_id)) return refuse(CheckOutOutcome::ClosedPeriod);
    j.Journal_id =
        NextJournalNumber(conn, j.Firm_id, j.Year_id, j.Period_id, rules.numbering == JournalNumbering::PerPeriod);
    const db::DateTime day = checkOutDay(entry.date);
    conn.exec(
        "INSERT INTO Journals_1 (Firm_id, Year_id, Period_id, Journal_id, Journal_date, Curr_id, Factor, FDebits, "
        "FCredits, Debits, Credits, DCount, CCount, Posted, User_id, User_date, Notes) VALUES (:Firm, :Year, :Period, "
        ":Journal, :Date, 1, :One, :M, :M, :M, :M, 1, 1, 0, :User, :Today, :Notes)",
        {{"Firm", j.Firm_id}, {"Year", j.Year_id}, {"Period", j.Period_id}, {"Journal", j.Journal_id}, {"Date", day},
         {"One", Money::fromUnits(1)}, {"M", entry.amount}, {"User", rules.user},
         {"Today", checkOutDay(IntDate::today().number())}, {"Notes", entry.notes}});
    insertCheckOutLine(conn, j, day, entry.debitAccount, entry.amount, Money(), entry.cost);
    insertCheckOutLine(conn, j, day, entry.creditAccount, Money(), entry.amount, entry.cost);
    if (rules.balances == BalanceUpkeep::Recompute) {
      UpdateAccountBalances(conn, j.Firm_id, j.Year_id, j.Period_id, entry.debitAccount);
      UpdateAccountBalances(conn, j.Firm_id, j.Year_id, j.Period_id, entry.creditAccount);
    }
    SetFinalsRebuild(conn, j.Firm_id, j.Year_id, true);
    tx.commit();
    out.outcome = CheckOutOutcome::Written;
    out.journal = j;
    return true;
  } catch (const std::exception& e) {
    out.outcome = CheckOutOutcome::Failed;
    sink.LastError = e.what();
    sink.Log("CheckOutJournal: " + sink.LastError);
    return false;
  }
}
