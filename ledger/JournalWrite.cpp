// Writing journals (see JournalWrite.h).
#include "ledger/JournalWrite.h"

#include "components/IntDate.h"
#include "ledger/BalanceChain.h"
#include "ledger/Balances.h"
#include "ledger/Periods.h"

#include <algorithm>
#include <vector>

namespace {

using db::Money;

// Ties a statement to one journal by its four-part key. The writers below share one course: open a
// transaction, take the firm-year or line lock, read the stored state again and check it, write
// the rows, then bring totals, counter accounts and balances after them. The columns are
// unqualified, so the clause suits statements on a single table, and its four parameter names have
// to stay the ones journalKey binds.
constexpr const char* kJournalWhere =
    " WHERE Firm_id = :Firm AND Year_id = :Year AND Period_id = :Period AND Journal_id = :Journal";

db::Params journalKey(const JournalRecType& j) {
  return {{"Firm", j.Firm_id}, {"Year", j.Year_id}, {"Period", j.Period_id}, {"Journal", j.Journal_id}};
}

// A NULL flag counts as not set, so a period, year or journal whose flag was never filled is open.
bool flagSet(const db::Value& v) { return !v.isNull() && v.asInt() != 0; }

// One line's amounts as the totals walk reads them.
struct TotalsLine {
  Money fDebits, fCredits;
};

// Has no ORDER BY, because the caller only adds the amounts up; the order that matters for counter
// accounts is set in writeCounterAccounts. NULL amounts read as zero.
std::vector<TotalsLine> readTotalsLines(db::Connection& conn, const JournalRecType& j) {
  const db::RecordSet rs =
      conn.query(std::string("SELECT FDebits, FCredits FROM Journals_2") + kJournalWhere, journalKey(j));
  std::vector<TotalsLine> lines;
  lines.reserve(rs.size());
  for (const db::Row& r : rs.rows()) lines.push_back({r[0].moneyOrZero(), r[1].moneyOrZero()});
  return lines;
}

// Every account the journal's lines use, each once.
std::vector<std::int64_t> journalAccounts(db::Connection& conn, const JournalRecType& j) {
  std::vector<std::int64_t> accounts;
  const db::RecordSet rs =
      conn.query(std::string("SELECT DISTINCT Acc_id FROM Journals_2") + kJournalWhere + " ORDER BY Acc_id", journalKey(j));
  for (const db::Row& r : rs.rows()) accounts.push_back(r[0].asInt());
  return accounts;
}

// The stored header as the writers check it under the lock.
struct StoredHeader {
  bool exists = false;
  bool posted = false;
  db::Value date;
  std::int32_t currency = 0;
  Money factor;
};

// Tells a missing journal from an empty one by `exists`. The date stays a db::Value because it may
// be NULL, and SaveJournalHeader compares it with the new date as it is; a NULL currency or factor
// reads as 0.
StoredHeader readHeader(db::Connection& conn, const JournalRecType& j) {
  const db::RecordSet rs =
      conn.query(std::string("SELECT Posted, Journal_date, Curr_id, Factor FROM Journals_1") + kJournalWhere, journalKey(j));
  if (rs.empty()) return {};
  return {true, flagSet(rs.value(0, 0)), rs.value(0, 1),
          static_cast<std::int32_t>(rs.value(0, 2).isNull() ? 0 : rs.value(0, 2).asInt()), rs.value(0, 3).moneyOrZero()};
}

// What a line's checks read of its account and of the line it changes.
struct LineFacts {
  bool used = false;   // the journal has a line of the account
  bool known = false;  // an account of the firm-year
  bool needsCost = false;
  bool isMain = false;
  Money oldFDebits, oldFCredits;  // the stored line `before`
};

// What a line writer reads under its locks, in one statement (each round
// trip is time other writers may wait): the header, its totals, the year's
// rebuild mark, whether the journal has lines, whether its period or year is
// closed (or gone), and the line's facts.
struct LineContext {
  StoredHeader head;
  bool markSet = false;  // the year's rebuild mark
  bool closed = true;
  bool hasLines = false;
  JournalTotals totals;  // as stored (Debits and Credits not read)
  LineFacts facts;
};

// Must run under the lock and before the line is written: the totals, `hasLines` and the old
// amounts have to be those from before the change, since writeTotalsByDifference works from them.
LineContext readLineContext(db::Connection& conn, const JournalRecType& j, const std::optional<JournalLineKey>& before,
                            std::int64_t account) {
  db::Params p = journalKey(j);
  p.set("Acc", account);
  // Switches the old-line lookups off for a new line. OldAcc and OldCost are then only fillers of
  // 0, and with Edit = 0 both lookups give NULL, which reads as zero old amounts.
  p.set("Edit", before ? 1 : 0);
  p.set("OldAcc", before ? before->account : 0);
  p.set("OldCost", before ? before->cost : 0);
  const std::string line = " FROM Journals_2 l WHERE l.Firm_id = h.Firm_id AND l.Year_id = h.Year_id AND "
                           "l.Period_id = h.Period_id AND l.Journal_id = h.Journal_id";
  const std::string acc = " FROM Accounts a WHERE a.Firm_id = h.Firm_id AND a.Year_id = h.Year_id AND a.Acc_id = :Acc)";
  const std::string old = line + " AND l.Acc_id = :OldAcc AND l.Cost_id = :OldCost AND :Edit = 1)";
  // The row is read by position below, from r[0] (Posted) to r[19] (Mark), so a column added in
  // the middle shifts every index after it. Period and year are LEFT JOINed so that a missing one
  // still yields the header row instead of looking like a deleted journal.
  const db::RecordSet rs = conn.query(
      "SELECT h.Posted, h.Journal_date, h.Curr_id, h.Factor, h.FDebits, h.FCredits, h.DCount, h.CCount, "
      "p.Closed AS PClosed, y.Closed AS YClosed, p.Period_id AS PKnown, y.Year_id AS YKnown, "
      "(SELECT 1" + line + " LIMIT 1) AS HasLines, (SELECT COUNT(*)" + line + " AND l.Acc_id = :Acc) AS Used, "
      "(SELECT COUNT(*)" + acc + " AS Known, (SELECT a.Acc_cost" + acc + " AS NeedsCost, (SELECT a.Acc_main" + acc +
          " AS IsMain, (SELECT l.FDebits" + old + " AS OldFD, (SELECT l.FCredits" + old + " AS OldFC, "
      "(SELECT f.Rebuild FROM Finals f WHERE f.Firm_id = h.Firm_id AND f.Year_id = h.Year_id) AS Mark "
      "FROM Journals_1 h "
      "LEFT JOIN Fiscal_Periods p ON p.Firm_id = h.Firm_id AND p.Year_id = h.Year_id AND p.Period_id = h.Period_id "
      "LEFT JOIN Fiscal_Years y ON y.Firm_id = h.Firm_id AND y.Year_id = h.Year_id "
      "WHERE h.Firm_id = :Firm AND h.Year_id = :Year AND h.Period_id = :Period AND h.Journal_id = :Journal",
      p, {{"OldFD", db::FieldType::Money}, {"OldFC", db::FieldType::Money}});
  LineContext c;
  // Without a header the defaults go back: `exists` false and `closed` true. checkLinesWritable
  // tests the header first, so this is answered as Finalized and not as a closed period.
  if (rs.empty()) return c;
  const db::Row& r = rs.rows().front();
  c.head = {true, flagSet(r[0]), r[1], static_cast<std::int32_t>(r[2].isNull() ? 0 : r[2].asInt()), r[3].moneyOrZero()};
  c.totals.fDebits = r[4].moneyOrZero();
  c.totals.fCredits = r[5].moneyOrZero();
  c.totals.dCount = static_cast<std::int32_t>(r[6].isNull() ? 0 : r[6].asInt());
  c.totals.cCount = static_cast<std::int32_t>(r[7].isNull() ? 0 : r[7].asInt());
  // A NULL key from the joined tables (r[10], r[11]) means that the period or year has no row,
  // which blocks writing just as a closed flag does.
  c.closed = r[10].isNull() || r[11].isNull() || flagSet(r[8]) || flagSet(r[9]);
  c.hasLines = !r[12].isNull();
  c.facts = {r[13].asInt() > 0, r[14].asInt() > 0, flagSet(r[15]), flagSet(r[16]), r[17].moneyOrZero(), r[18].moneyOrZero()};
  c.markSet = flagSet(r[19]);
  return c;
}

// Looks in the period of `j` only, so the same number in another period of the year doesn't count
// as taken.
bool numberTaken(db::Connection& conn, const JournalRecType& j) {
  return !conn.query(std::string("SELECT 1 AS Taken FROM Journals_1") + kJournalWhere, journalKey(j)).empty();
}

// Journals are stamped with the server's calendar day.
db::DateTime todayDate() { return IntDate::today().toDbDate().value_or(db::DateTime()); }

// Carries an empty journal key, so callers can use the outcome's journal only after a Done.
JournalOutcome refused(JournalRefusal why) { return {JournalOutcome::Status::Refused, why, {}}; }

// Runs `body` in one transaction; a refusal or a failure rolls it all back.
// Never throws.
template <class Body>
JournalOutcome inTransaction(db::Connection& conn, HelperSink& sink, const char* writer, Body&& body) {
  // The transaction lives inside the try block, so leaving it without commit, by a refusal or by
  // an exception, ends it before the handler logs. A refusal returns its reason and leaves the
  // sink alone; an exception fills LastError, writes the log and returns the default outcome.
  try {
    db::Transaction tx(conn);
    JournalOutcome out = body();
    if (out.done()) tx.commit();
    return out;
  } catch (const std::exception& e) {
    sink.LastError = e.what();
    sink.Log(std::string(writer) + ": " + sink.LastError);
    return {};
  }
}

// A writer's `write` under the firm-year lock, told whether the year was
// already marked for a rebuild.
template <class Write>
JournalOutcome inLockedTransaction(db::Connection& conn, const JournalRecType& j, HelperSink& sink, const char* writer,
                                   Write&& write) {
  // The lock is the first step inside the transaction, so whatever `write` reads afterwards is
  // read under it. Reading before the lock would let another writer change the header between
  // check and write.
  return inTransaction(conn, sink, writer, [&] { return write(LockFirmYearReadingMark(conn, {j.Firm_id, j.Year_id})); });
}

// A line writer's `write` under the line writers' lock (LockFirmYearForLine)
// of the journal and `accounts`.
template <class Write>
JournalOutcome inLineTransaction(db::Connection& conn, const JournalRecType& j, std::span<const std::int64_t> accounts,
                                 HelperSink& sink, const char* writer, Write&& write) {
  return inTransaction(conn, sink, writer, [&] {
    // Taken before `write`, whose first step is readLineContext: the difference arithmetic is
    // right only if no other writer changes this journal's totals between that read and the
    // commit.
    LockFirmYearForLine(conn, j, accounts);
    return write();
  });
}

// The line checks of the editor, in its order, after 110 and 116.
JournalRefusal checkLine(const LineFacts& facts, const std::optional<JournalLineKey>& before, const JournalLine& line) {
  // The line's own account doesn't count as a duplicate while it stays the same. Editing a line of
  // account 10 and keeping 10 passes although `used` is true; changing it to 20 is refused when
  // the journal already has a line of 20. A new line is refused for every account in use.
  if ((!before || before->account != line.account) && facts.used) return JournalRefusal::AccountTwice;
  if (line.account == 0 || !facts.known) return JournalRefusal::BadAccount;
  const Money zero;
  // These three tests leave exactly one side above zero: -5/0 and 0/0 are BadAmount, 5/3 is
  // BothSides, 5/0 and 0/5 pass. shareOf and writeCounterAccounts can then place each saved line
  // on one side.
  if (line.fDebits < zero || line.fCredits < zero) return JournalRefusal::BadAmount;
  if (line.fDebits == zero && line.fCredits == zero) return JournalRefusal::BadAmount;
  if (line.fDebits > zero && line.fCredits > zero) return JournalRefusal::BothSides;
  if (facts.needsCost && line.cost == 0) return JournalRefusal::CostNeeded;
  if (!facts.needsCost && line.cost > 0) return JournalRefusal::CostNotAllowed;
  if (facts.isMain) return JournalRefusal::MainAccount;
  return JournalRefusal::None;
}

// 110 for a finalized (or vanished) header, 116 for a closed period.
JournalRefusal checkLinesWritable(const LineContext& c) {
  // The header test comes first because a missing header also arrives with `closed` set, and would
  // otherwise be reported as a closed period.
  if (!c.head.exists || c.head.posted) return JournalRefusal::Finalized;
  if (c.closed) return JournalRefusal::ClosedPeriod;
  return JournalRefusal::None;
}

// A line's part in its header's totals: a debit line counts on the debit
// side, else a credit line on the credit side, else nowhere (the walk's rule).
JournalTotals shareOf(Money fDebits, Money fCredits) {
  // Both ways of computing totals, the full walk and the difference, take a line's part from here,
  // so they can't disagree on which side a line counts. A line of 100/0 gives fDebits 100 and
  // dCount 1; a line of 0/0 gives nothing.
  JournalTotals t;
  if (fDebits > Money()) {
    t.fDebits = fDebits;
    t.dCount = 1;
  } else if (fCredits > Money()) {
    t.fCredits = fCredits;
    t.cCount = 1;
  }
  return t;
}

// Every line's counter account as the totals walk sets it, in one statement:
// a debit line takes the first credit line's account (in the editor's order),
// any other line with a credit the first debit line's, 0 when there is none;
// only the lines whose counter account changes are written.
void writeCounterAccounts(db::Connection& conn, const JournalRecType& j) {
  const std::string first =
      " FROM Journals_2 f WHERE f.Firm_id = :Firm AND f.Year_id = :Year AND f.Period_id = :Period AND "
      "f.Journal_id = :Journal AND ";
  // The editor's order puts the smallest local credit first, then account, then cost center. With
  // a debit of 100 on account 10 and credits of 30 on account 20 and 70 on account 30, the debit
  // line gets 20 and both credit lines get 10. Because local Credits take part in the order, they
  // have to be up to date before this runs.
  const std::string order = " ORDER BY f.Credits, f.Acc_id, f.Cost_id LIMIT 1), 0)";
  const std::string counter = "CASE WHEN FDebits > 0 THEN COALESCE((SELECT f.Acc_id" + first + "f.FCredits > 0" + order +
                              " ELSE COALESCE((SELECT f.Acc_id" + first + "f.FDebits > 0" + order + " END";
  // The same expression sets the value and filters the rows. The lookups don't read Acc_2, the one
  // column written here, so lines already updated don't alter the result for the others. A NULL
  // Acc_2 compares as 0 and is left alone when no counter account exists.
  conn.exec("UPDATE Journals_2 SET Acc_2 = " + counter + kJournalWhere +
                " AND (FDebits > 0 OR FCredits > 0) AND COALESCE(Acc_2, 0) <> " + counter,
            journalKey(j));
}

// The header's totals moved by a line's change: `removed` the line's old
// part, `added` its new one; local amounts at the header's rate. A journal
// that had no lines starts from zero, whatever its header kept (the walk
// leaves the header of a journal without lines as it was).
void writeTotalsByDifference(db::Connection& conn, const JournalRecType& j, const LineContext& c,
                             const JournalTotals& removed, const JournalTotals& added) {
  // `c` holds the state from before the change, so a journal's first line finds hasLines false and
  // starts at zero. Otherwise the stored totals move: with debits of 500, a line raised from 100
  // to 150 gives 550 and the count stays; turned into a credit of 150 it gives 400, one debit line
  // less and one credit line more.
  JournalTotals t = c.hasLines ? c.totals : JournalTotals{};
  t.fDebits = t.fDebits - removed.fDebits + added.fDebits;
  t.fCredits = t.fCredits - removed.fCredits + added.fCredits;
  t.dCount += added.dCount - removed.dCount;
  t.cCount += added.cCount - removed.cCount;
  db::Params p = journalKey(j);
  p.set("FD", t.fDebits);
  p.set("FC", t.fCredits);
  // The local total is converted from the foreign total and not summed from the lines' local
  // amounts, as rounding each line could add up to something else. WriteJournalTotals does the
  // same, so both ways store equal figures.
  p.set("D", LocalAmount(t.fDebits, c.head.factor));
  p.set("C", LocalAmount(t.fCredits, c.head.factor));
  p.set("DC", t.dCount);
  p.set("CC", t.cCount);
  conn.exec(std::string("UPDATE Journals_1 SET FDebits = :FD, FCredits = :FC, Debits = :D, Credits = :C, DCount = :DC, "
                        "CCount = :CC") +
                kJournalWhere,
            p);
}

// The balances of the accounts, and the rebuild mark unless it is set.
void followBalances(db::Connection& conn, const JournalRecType& j, std::span<const std::int64_t> accounts,
                    bool markSet);

}  // namespace

// The one place where foreign amounts become local ones, so lines, totals and repricing all round
// alike. A value exactly halfway goes to the even neighbour: at the last kept digit, 2.5 becomes 2
// and 3.5 becomes 4. A factor of 0, as read from a NULL, gives 0.
Money LocalAmount(Money foreign, Money factor) { return db::roundedHalfEven(foreign, db::Rate::fromMoney(factor)); }

// The inner join returns no row when either the period or its year is missing, and that counts as
// closed, so nothing is written into a period that doesn't exist.
bool IsJournalPeriodClosed(db::Connection& conn, FirmYearPeriod at) {
  const db::RecordSet rs = conn.query(
      "SELECT p.Closed, y.Closed FROM Fiscal_Periods p JOIN Fiscal_Years y ON y.Firm_id = p.Firm_id AND y.Year_id = p.Year_id "
      "WHERE p.Firm_id = :Firm AND p.Year_id = :Year AND p.Period_id = :Period",
      {{"Firm", at.firm}, {"Year", at.year}, {"Period", at.period}});
  if (rs.empty()) return true;
  return flagSet(rs.value(0, 0)) || flagSet(rs.value(0, 1));
}

// ---- steps --------------------------------------------------------------------------------

void WriteJournalHeaderRow(db::Connection& conn, const JournalRecType& j, const JournalHeaderRow& row) {
  // Checks nothing itself: the caller has chosen a free number and tested the period under the
  // lock. Posted is fixed at 0 in the statement, so a new journal always starts open.
  db::Params p = journalKey(j);
  p.set("Date", row.date);
  p.set("Curr", row.currency);
  p.set("Factor", row.factor);
  p.set("FD", row.fDebits);
  p.set("FC", row.fCredits);
  p.set("D", row.debits);
  p.set("C", row.credits);
  p.set("DC", row.dCount);
  p.set("CC", row.cCount);
  p.set("User", row.user);
  p.set("UserDate", row.userDate);
  p.set("Notes", row.notes);
  conn.exec(
      "INSERT INTO Journals_1 (Firm_id, Year_id, Period_id, Journal_id, Journal_date, Curr_id, Factor, FDebits, "
      "FCredits, Debits, Credits, DCount, CCount, Posted, User_id, User_date, Notes) VALUES (:Firm, :Year, :Period, "
      ":Journal, :Date, :Curr, :Factor, :FD, :FC, :D, :C, :DC, :CC, 0, :User, :UserDate, :Notes)",
      p);
}

// Inserts the row only. Header totals, counter accounts and balances don't follow by themselves;
// the caller brings them along in the same transaction.
void WriteJournalLineRow(db::Connection& conn, const JournalRecType& j, const JournalLineRow& row) {
  db::Params p = journalKey(j);
  p.set("Date", row.date);
  p.set("Curr", row.currency);
  p.set("Acc", row.account);
  p.set("Cost", row.cost);
  p.set("FD", row.fDebits);
  p.set("FC", row.fCredits);
  p.set("D", row.debits);
  p.set("C", row.credits);
  p.set("Doc", row.doc);
  p.set("Serial", row.docSerial);
  p.set("Remarks", row.remarks);
  p.set("Acc2", row.acc2);
  conn.exec(
      "INSERT INTO Journals_2 (Firm_id, Year_id, Period_id, Journal_id, Journal_date, Curr_id, Acc_id, Cost_id, "
      "FDebits, FCredits, Debits, Credits, Doc_id, Doc_serial, Remarks, Acc_2) VALUES (:Firm, :Year, :Period, "
      ":Journal, :Date, :Curr, :Acc, :Cost, :FD, :FC, :D, :C, :Doc, :Serial, :Remarks, :Acc2)",
      p);
}

// Recomputes everything from the stored lines, in contrast to writeTotalsByDifference, which needs
// the state from before a change. It is what RepriceJournalRows uses once every line has been
// rewritten.
JournalTotals WriteJournalTotals(db::Connection& conn, const JournalRecType& journal) {
  const std::vector<TotalsLine> lines = readTotalsLines(conn, journal);
  JournalTotals totals;
  // Without lines the zero totals are returned but not stored; the header keeps its figures.
  if (lines.empty()) return totals;
  for (const TotalsLine& l : lines) {
    const JournalTotals share = shareOf(l.fDebits, l.fCredits);
    totals.fDebits += share.fDebits;
    totals.fCredits += share.fCredits;
    totals.dCount += share.dCount;
    totals.cCount += share.cCount;
  }
  writeCounterAccounts(conn, journal);
  const db::Params key = journalKey(journal);
  const db::RecordSet head = conn.query(std::string("SELECT Factor FROM Journals_1") + kJournalWhere, key);
  // A missing header gives factor 0 and so zero local totals; the UPDATE below then matches no
  // row.
  const Money factor = head.empty() ? Money() : head.value(0, 0).moneyOrZero();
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
  return totals;
}

namespace {

// Runs after the lines are written, once per account, from the journal's period on. The journal's
// own period is the single one listed for its movement.
void followBalances(db::Connection& conn, const JournalRecType& journal, std::span<const std::int64_t> accounts,
                    bool markSet) {
  std::vector<std::int64_t> done;
  for (std::int64_t account : accounts) {
    // Account 0 stands for no account. Duplicates are normal: SaveJournalLine passes the old and
    // the new account, so an edit that keeps account 20 arrives as {20, 20} and is computed once.
    if (account == 0 || std::find(done.begin(), done.end(), account) != done.end()) continue;
    done.push_back(account);
    ledger_chain::ChainScope scope;
    scope.firm = journal.Firm_id;
    scope.year = journal.Year_id;
    scope.account = account;
    scope.fromPeriod = journal.Period_id;
    scope.movement = ledger_chain::ChainScope::Movement::Listed;
    scope.linePeriods = {journal.Period_id};
    ledger_chain::ChainBalances(conn, scope);
  }
  // A caller that read the mark under its lock spares this write when the mark is already set.
  if (!markSet) SetFinalsRebuild(conn, {journal.Firm_id, journal.Year_id}, true);
}

}  // namespace

void FollowJournalBalances(db::Connection& conn, const JournalRecType& journal, std::span<const std::int64_t> accounts,
                           BalanceUpkeep upkeep) {
  // Passes false because the mark isn't known here, so it is written in any case. With the other
  // upkeep no balance is computed and only the mark tells that the year's balances are due for a
  // rebuild.
  if (upkeep == BalanceUpkeep::Recompute) followBalances(conn, journal, accounts, false);
  else SetFinalsRebuild(conn, {journal.Firm_id, journal.Year_id}, true);
}

// Carries the header's currency, date and rate down to its lines after one of them changed. The
// foreign amounts stay as entered and the local ones are derived again, so a line of 100 at a rate
// changed from 2 to 3 goes from 200 to 300.
void RepriceJournalRows(db::Connection& conn, const JournalRecType& journal) {
  const db::Params key = journalKey(journal);
  const db::RecordSet head =
      conn.query(std::string("SELECT Curr_id, Factor, Journal_date FROM Journals_1") + kJournalWhere, key);
  // With no header or no lines there is nothing to convert, and the header's stored totals and the
  // rebuild mark stay as they are.
  if (head.empty()) return;
  const Money factor = head.value(0, 1).moneyOrZero();
  const db::RecordSet lines =
      conn.query(std::string("SELECT Acc_id, Cost_id, FDebits, FCredits FROM Journals_2") + kJournalWhere, key);
  if (lines.empty()) return;
  for (const db::Row& r : lines.rows()) {
    db::Params p = key;
    p.set("Acc", r[0].asInt());
    p.set("Cost", r[1].isNull() ? 0 : r[1].asInt());
    p.set("Curr", head.value(0, 0));
    p.set("Date", head.value(0, 2));
    p.set("D", LocalAmount(r[2].moneyOrZero(), factor));
    p.set("C", LocalAmount(r[3].moneyOrZero(), factor));
    conn.exec(std::string("UPDATE Journals_2 SET Curr_id = :Curr, Journal_date = :Date, Debits = :D, Credits = :C") +
                  kJournalWhere + " AND Acc_id = :Acc AND Cost_id = :Cost",
              p);
  }
  // Has to follow the loop, since the counter accounts are chosen by the lines' local credits. The
  // balances come last and cover every account of the journal, because the new rate or date
  // touches each line.
  WriteJournalTotals(conn, journal);
  const std::vector<std::int64_t> accounts = journalAccounts(conn, journal);
  FollowJournalBalances(conn, journal, accounts);
}

// ---- the editor's writers -------------------------------------------------------------------

JournalOutcome SaveJournalHeader(db::Connection& conn, const JournalRecType& journal, const JournalHeader& header,
                                 const JournalHeaderRules& rules, HelperSink& sink) {
  // Tested before the transaction, so a number out of range takes no lock. 0 is allowed and asks
  // for an automatic number.
  if (header.number < 0 || header.number > kMaxJournalNumber) return refused(JournalRefusal::BadNumber);
  return inLockedTransaction(conn, journal, sink, "SaveJournalHeader", [&](bool) -> JournalOutcome {
    // Journal_id 0 in the key means a new journal; any other value names the stored one to change.
    const bool inserting = journal.Journal_id == 0;
    StoredHeader stored;
    if (!inserting) {
      stored = readHeader(conn, journal);
      // A vanished journal is thrown and not refused, so it reaches the caller as a logged failure
      // with its text in LastError.
      if (!stored.exists) throw std::runtime_error("the journal was deleted by another user");
      if (stored.posted) return refused(JournalRefusal::HeaderFinalized);
    }
    if (IsJournalPeriodClosed(conn, {journal.Firm_id, journal.Year_id, journal.Period_id}))
      return refused(JournalRefusal::ClosedPeriod);
    JournalRecType saved = journal;
    // An offered number left untouched is drawn again under the lock, as another session may have
    // used it since it was shown. If 12 was offered and someone has saved 12 meanwhile, this
    // journal becomes 13 instead of failing as NumberTaken. An existing journal is renumbered only
    // when 0 or a different number is given.
    const bool automatic = header.number == 0 || (inserting && header.number == rules.offeredNumber);
    if (automatic) {
      const std::int64_t next =
          NextJournalNumber(conn, journal.Firm_id, journal.Year_id, journal.Period_id, rules.perPeriod);
      // Compared while still 64 bits wide, before the cast that would cut off a larger value.
      if (next > kMaxJournalNumber) return refused(JournalRefusal::BadNumber);
      saved.Journal_id = static_cast<std::int32_t>(next);
    } else {
      saved.Journal_id = static_cast<std::int32_t>(header.number);
      // Skipped when an existing journal keeps its number, because the lookup would find the
      // journal itself.
      if ((inserting || saved.Journal_id != journal.Journal_id) && numberTaken(conn, saved))
        return refused(JournalRefusal::NumberTaken);
    }
    // The NULL test has to stand first, as the date is only read when there is one. The period's
    // start and end then decide, so a journal's date can't leave the period in its key.
    if (header.date.isNull() ||
        !IsDateInPeriod(conn, {journal.Firm_id, journal.Year_id, journal.Period_id}, header.date.asDateTime().dateNumber()))
      return refused(JournalRefusal::DateOutOfPeriod);
    if (header.currency == 0) return refused(JournalRefusal::BadCurrency);
    if (header.factor <= Money()) return refused(JournalRefusal::BadFactor);
    // User 0 asks for the rules' user and today's date. On an update with a given user neither
    // column is written, so the stored ones remain; on an insert a given user without a date still
    // gets today's.
    const bool stamp = header.user == 0;
    if (inserting) {
      JournalHeaderRow row;
      row.date = header.date.asDateTime();
      row.currency = header.currency;
      row.factor = header.factor;
      row.user = stamp ? rules.user : header.user;
      row.userDate = stamp || header.userDate.isNull() ? todayDate() : header.userDate.asDateTime();
      row.notes = header.notes;
      WriteJournalHeaderRow(conn, saved, row);
      return {JournalOutcome::Status::Done, JournalRefusal::None, saved};
    }
    // The key parameters hold the old number and :To the new one, so the same set serves the
    // header and the two tables moved after it.
    db::Params p = journalKey(journal);
    p.set("To", saved.Journal_id);
    p.set("Date", header.date);
    p.set("Curr", header.currency);
    p.set("Factor", header.factor);
    p.set("Notes", header.notes);
    std::string set = "Journal_id = :To, Journal_date = :Date, Curr_id = :Curr, Factor = :Factor, Notes = :Notes";
    if (stamp) {
      set += ", User_id = :User, User_date = :UserDate";
      p.set("User", rules.user);
      p.set("UserDate", todayDate());
    }
    conn.exec("UPDATE Journals_1 SET " + set + kJournalWhere, p);
    if (saved.Journal_id != journal.Journal_id) {
      // The lines and documents follow the number (their key holds it).
      const std::string move = std::string(" SET Journal_id = :To") + kJournalWhere;
      conn.exec("UPDATE Journals_3" + move, p);
      conn.exec("UPDATE Journals_2" + move, p);
    }
    // Changed notes or a changed number alone leave the lines' amounts valid, so only date,
    // currency and factor trigger the rewrite.
    const bool repriced = !(header.date == stored.date) || header.currency != stored.currency ||
                          !(header.factor == stored.factor);
    // Uses `saved`, because by now header and lines are stored under the new number; the old key
    // would find nothing.
    if (repriced) RepriceJournalRows(conn, saved);
    return {JournalOutcome::Status::Done, JournalRefusal::None, saved};
  });
}

// Adds a line, or changes the one named by `before`, and moves totals and balances by that change.
// All reading happens in one context read up front; after the write only differences are applied.
JournalOutcome SaveJournalLine(db::Connection& conn, const JournalRecType& journal,
                               const std::optional<JournalLineKey>& before, const JournalLine& after, HelperSink& sink) {
  // Smaller account first, so two writers dealing with the same pair hand it to the lock in the
  // same order: a change from 30 to 10 gives {10, 30}, as does one from 10 to 30. A new line gives
  // its account twice.
  const std::int64_t accounts[] = {std::min(after.account, before ? before->account : after.account),
                                   std::max(after.account, before ? before->account : after.account)};
  return inLineTransaction(conn, journal, accounts, sink, "SaveJournalLine", [&]() -> JournalOutcome {
    const LineContext context = readLineContext(conn, journal, before, after.account);
    if (JournalRefusal why = checkLinesWritable(context); why != JournalRefusal::None) return refused(why);
    const LineFacts& facts = context.facts;
    if (JournalRefusal why = checkLine(facts, before, after); why != JournalRefusal::None) return refused(why);
    const StoredHeader& head = context.head;
    JournalLineRow row;
    // Date and currency are copied from the header and not taken from the editor, so a line can't
    // differ from its journal. A missing header date becomes the default DateTime.
    row.date = head.date.isNull() ? db::DateTime() : head.date.asDateTime();
    row.currency = head.currency;
    row.account = after.account;
    row.cost = after.cost;
    row.fDebits = after.fDebits;
    row.fCredits = after.fCredits;
    row.debits = LocalAmount(after.fDebits, head.factor);
    row.credits = LocalAmount(after.fCredits, head.factor);
    row.doc = after.doc;
    row.docSerial = after.docSerial;
    row.remarks = after.remarks;
    // The row is found by its old account and cost center, since both may change. Acc_2 isn't set
    // here; writeCounterAccounts does it afterwards for all lines, as one line can alter the
    // counter account of others.
    if (before) {
      db::Params p = journalKey(journal);
      p.set("OldAcc", before->account);
      p.set("OldCost", before->cost);
      p.set("Acc", row.account);
      p.set("Cost", row.cost);
      p.set("FD", row.fDebits);
      p.set("FC", row.fCredits);
      p.set("D", row.debits);
      p.set("C", row.credits);
      p.set("Doc", row.doc);
      p.set("Serial", row.docSerial);
      p.set("Remarks", row.remarks);
      p.set("Date", row.date);
      p.set("Curr", row.currency);
      const std::int64_t n = conn.exec(
          std::string("UPDATE Journals_2 SET Acc_id = :Acc, Cost_id = :Cost, FDebits = :FD, FCredits = :FC, "
                      "Debits = :D, Credits = :C, Doc_id = :Doc, Doc_serial = :Serial, Remarks = :Remarks, "
                      "Journal_date = :Date, Curr_id = :Curr") +
              kJournalWhere + " AND Acc_id = :OldAcc AND Cost_id = :OldCost",
          p);
      // A line that vanished was read with zero old amounts, so going on would add the new amounts
      // without taking the old ones off. Throwing here rolls back before the totals are touched.
      if (n != 1) throw std::runtime_error("the line was changed or deleted by another user");
    } else {
      WriteJournalLineRow(conn, journal, row);
    }
    // The journal has lines now: its totals move by the line's change alone.
    writeCounterAccounts(conn, journal);
    // Works from `context`, read before the write. Reading the header again isn't needed, because
    // the lock has kept it unchanged since.
    writeTotalsByDifference(conn, journal, context, before ? shareOf(facts.oldFDebits, facts.oldFCredits) : JournalTotals{},
                            shareOf(after.fDebits, after.fCredits));
    // Both accounts are followed: moving a line from 10 to 20 lowers one balance and raises the
    // other.
    followBalances(conn, journal, accounts, context.markSet);
    return {JournalOutcome::Status::Done, JournalRefusal::None, journal};
  });
}

// Mirrors SaveJournalLine with nothing added: the stored line's amounts come off the totals and
// its account's balances are followed.
JournalOutcome DeleteJournalLine(db::Connection& conn, const JournalRecType& journal, const JournalLineKey& line,
                                 HelperSink& sink) {
  const std::int64_t accounts[] = {line.account};
  return inLineTransaction(conn, journal, accounts, sink, "DeleteJournalLine", [&]() -> JournalOutcome {
    // Account 0 is passed because the account checks don't apply to a deletion; of the facts only
    // the old amounts are used. They must be read now, as the row is gone afterwards.
    const LineContext context = readLineContext(conn, journal, line, 0);
    if (JournalRefusal why = checkLinesWritable(context); why != JournalRefusal::None) return refused(why);
    db::Params p = journalKey(journal);
    p.set("Acc", line.account);
    p.set("Cost", line.cost);
    // Any count but 1 means that the line isn't there any more, and the exception undoes the
    // transaction before a difference is applied.
    if (conn.exec(std::string("DELETE FROM Journals_2") + kJournalWhere + " AND Acc_id = :Acc AND Cost_id = :Cost", p) != 1)
      throw std::runtime_error("the line was changed or deleted by another user");
    // The last line gone, the header keeps what it carries (as the totals
    // walk leaves a journal without lines).
    if (!conn.query(std::string("SELECT 1 AS Remaining FROM Journals_2") + kJournalWhere + " LIMIT 1", journalKey(journal))
             .empty()) {
      writeCounterAccounts(conn, journal);
      // Nothing is added, so a deleted debit of 100 takes totals of 500 down to 400 and the debit
      // count down by one.
      writeTotalsByDifference(conn, journal, context, shareOf(context.facts.oldFDebits, context.facts.oldFCredits),
                              JournalTotals{});
    }
    // Runs for the last line too: the header may keep its totals, but the account's balance has
    // lost a movement.
    followBalances(conn, journal, accounts, context.markSet);
    return {JournalOutcome::Status::Done, JournalRefusal::None, journal};
  });
}

// Removes a journal that was opened but never got lines. No balances or rebuild mark are involved,
// as a journal without lines moves no account.
JournalOutcome DropEmptyJournal(db::Connection& conn, const JournalRecType& journal, HelperSink& sink) {
  return inLockedTransaction(conn, journal, sink, "DropEmptyJournal", [&](bool) -> JournalOutcome {
    const StoredHeader head = readHeader(conn, journal);
    // A journal already gone counts as done, so the call can be repeated without an error.
    if (!head.exists) return {JournalOutcome::Status::Done, JournalRefusal::None, journal};
    if (head.posted) return refused(JournalRefusal::HeaderFinalized);
    if (IsJournalPeriodClosed(conn, {journal.Firm_id, journal.Year_id, journal.Period_id}))
      return refused(JournalRefusal::ClosedPeriod);
    // Used as a test for lines only: one account in the list means that at least one line exists.
    // It runs under the firm-year lock and just before the deletes.
    if (!journalAccounts(conn, journal).empty()) return refused(JournalRefusal::HasLines);
    conn.exec(std::string("DELETE FROM Journals_3") + kJournalWhere, journalKey(journal));
    conn.exec(std::string("DELETE FROM Journals_1") + kJournalWhere, journalKey(journal));
    return {JournalOutcome::Status::Done, JournalRefusal::None, journal};
  });
}

// Unlike the editor's writers it reports by exception: JournalRefused carries true for a closed
// period and false for a finalized journal, and database errors pass through to the caller. Each
// of them leaves the transaction without commit.
std::int64_t DeleteJournalEntry(db::Connection& conn, const JournalRecType& journal) {
  db::Transaction tx(conn);
  LockFirmYear(conn, {journal.Firm_id, journal.Year_id});
  if (IsJournalPeriodClosed(conn, {journal.Firm_id, journal.Year_id, journal.Period_id})) throw JournalRefused(true);
  const db::RecordSet head = conn.query(std::string("SELECT Posted FROM Journals_1") + kJournalWhere, journalKey(journal));
  // A missing header isn't refused here; the deletion still runs, and the returned count of
  // headers tells the caller whether there was one.
  if (!head.empty() && !head.value(0, 0).isNull() && head.value(0, 0).asInt() != 0) throw JournalRefused(false);
  // Set in the same transaction as the deletion, so the mark and the missing journal become
  // visible together or not at all.
  SetFinalsRebuild(conn, {journal.Firm_id, journal.Year_id}, true);
  const std::int64_t headers =
      DeleteJournals(conn, {journal.Firm_id, journal.Year_id, journal.Period_id}, journal.Journal_id);
  tx.commit();
  return headers;
}

// Finalizes or reopens a selection as a whole: one set of criteria serves the closed-period test,
// the balance test and the update, all under one lock. Either every selected journal changes or
// none does.
JournalStateChange ChangeJournalsState(db::Connection& conn, FirmYear book,
                                       const JournalSelection& selection, bool finalize, std::int64_t* changed) {
  // Only journals in the opposite state are selected, so those already in the target state are
  // neither checked nor counted in `changed`.
  db::Params params{{"Firm", book.firm}, {"Year", book.year}, {"Posted", finalize ? 0 : 1}};
  std::string where = " WHERE j.Firm_id = :Firm AND j.Year_id = :Year AND j.Posted = :Posted";
  // Turns a date into a number that sorts like the date, so 5 March 2024 becomes 20240305, the
  // form in which the range limits are bound.
  const std::string day = "(YEAR(j.Journal_date) * 10000 + MONTH(j.Journal_date) * 100 + DAY(j.Journal_date))";
  using Scope = JournalSelection::Scope;
  switch (selection.scope) {
    case Scope::All: break;
    case Scope::One:
      where += " AND j.Journal_id = :From";
      // No period is tied to the number, so where numbers restart per period this selects the
      // journals with that number in all periods of the year.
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
          {{"F", book.firm}, {"Y", book.year}, {"P", selection.period}});
      // A period that is missing or lacks a date gets the range 1 to 0, which no day can meet. The
      // call then ends as Changed with 0 journals instead of falling back to the whole year.
      const bool known = !p.empty() && !p.value(0, 0).isNull() && !p.value(0, 1).isNull();
      where += " AND " + day + " BETWEEN :DateFrom AND :DateTo";
      params.set("DateFrom", known ? p.value(0, 0).asDateTime().dateNumber() : 1);
      params.set("DateTo", known ? p.value(0, 1).asDateTime().dateNumber() : 0);
      break;
    }
  }
  db::Transaction tx(conn);
  LockFirmYear(conn, book);
  // A single selected journal in a closed period or year stops the whole change, for reopening as
  // well as for finalizing.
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
  // The local sums are taken over the selection as a whole. An empty selection gives NULL for
  // both, which read as zero and are equal, so it passes.
  if (!(sums.value(0, 0).moneyOrZero() == sums.value(0, 1).moneyOrZero())) return JournalStateChange::Unbalanced;
  params.set("Target", finalize ? 1 : 0);
  // UPDATE cannot alias its table on both engines: the criteria name it whole.
  std::string updateWhere = where;
  // Each pass replaces the first "j." left, turning "j.Firm_id" into "Journals_1.Firm_id". The
  // loop ends because the replacement itself contains no "j.". New criteria must use the alias
  // only in this form, and no other text in them may hold "j.".
  for (std::size_t at; (at = updateWhere.find("j.")) != std::string::npos;) updateWhere.replace(at, 2, "Journals_1.");
  const std::int64_t n = conn.exec("UPDATE Journals_1 SET Posted = :Target" + updateWhere, params);
  tx.commit();
  // Written after the commit only, so on ClosedPeriod or Unbalanced the caller's variable keeps
  // its old value.
  if (changed) *changed = n;
  return JournalStateChange::Changed;
}

namespace {

// A leaf account of the year: it exists there and is no main account.
bool isYearLeafAccount(db::Connection& conn, std::int32_t firm, std::int32_t year, std::int64_t account) {
  // The lookup includes the year, so an account known only in another year fails. A NULL main flag
  // counts as a leaf.
  const db::RecordSet rs = conn.query("SELECT Acc_main FROM Accounts WHERE Firm_id = :F AND Year_id = :Y AND Acc_id = :A",
                                      {{"F", firm}, {"Y", year}, {"A", account}});
  return !rs.empty() && (rs.value(0, 0).isNull() || rs.value(0, 0).asInt() == 0);
}

// The header of the two-line journal of `entry`: currency 1 at rate 1, the
// amount on both sides, one line each, the rules' user today.
JournalHeaderRow checkOutHeader(const CheckOutRules& rules, const CheckOutEntry& entry) {
  // Currency and factor aren't assigned here and come from the row's defaults. At rate 1 local and
  // foreign amounts are equal, which is why one amount can fill all four totals without
  // LocalAmount.
  JournalHeaderRow head;
  head.date = IntDate(entry.date).toDbDate().value_or(db::DateTime());
  head.fDebits = head.fCredits = head.debits = head.credits = entry.amount;
  head.dCount = head.cCount = 1;
  head.user = rules.user;
  head.userDate = todayDate();
  head.notes = entry.notes;
  return head;
}

// Written has no text, and Failed gets its text from the exception, so both end in the empty
// string.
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

}  // namespace

bool CheckOutJournal(db::Connection& conn, const CheckOutRules& rules, const CheckOutEntry& entry, HelperSink& sink,
                     CheckOutResult* result) {
  // Lets the code below fill a result whether or not the caller wants one. It is cleared first, so
  // a reused object doesn't keep the journal of an earlier call.
  CheckOutResult local;
  CheckOutResult& out = result ? *result : local;
  out = {};
  // Refusals set LastError but write no log, unlike failures. Returning from inside the try block
  // drops the uncommitted transaction and with it the lock.
  auto refuse = [&](CheckOutOutcome outcome) {
    out.outcome = outcome;
    sink.LastError = checkOutRefusalText(outcome);
    return false;
  };
  try {
    db::Transaction tx(conn);
    // Taken before the checks, so the period's state and the next number still hold when the rows
    // are written.
    LockFirmYear(conn, {rules.firm, rules.year});
    if (entry.amount <= Money()) return refuse(CheckOutOutcome::BadAmount);
    // Both lines would share the unique line key.
    if (entry.debitAccount == entry.creditAccount) return refuse(CheckOutOutcome::SameAccount);
    if (!isYearLeafAccount(conn, rules.firm, rules.year, entry.debitAccount) ||
        !isYearLeafAccount(conn, rules.firm, rules.year, entry.creditAccount))
      return refuse(CheckOutOutcome::NotLeafAccount);
    // The number stays 0 until the period has passed its checks, because the next number may
    // depend on the period. Period 0 means that no period holds the date.
    JournalRecType j{rules.firm, rules.year, PeriodOfDateNumber(conn, rules.firm, rules.year, entry.date), 0};
    if (j.Period_id == 0) return refuse(CheckOutOutcome::NoPeriod);
    if (IsJournalPeriodClosed(conn, {j.Firm_id, j.Year_id, j.Period_id})) return refuse(CheckOutOutcome::ClosedPeriod);
    const std::int64_t number =
        NextJournalNumber(conn, j.Firm_id, j.Year_id, j.Period_id, rules.numbering == JournalNumbering::PerPeriod);
    // Thrown and not refused, so running out of numbers ends as Failed with a log entry.
    if (number > kMaxJournalNumber) throw std::runtime_error("no journal number is left in the period");
    j.Journal_id = static_cast<std::int32_t>(number);
    const JournalHeaderRow head = checkOutHeader(rules, entry);
    WriteJournalHeaderRow(conn, j, head);
    JournalLineRow line;
    line.date = head.date;
    line.cost = entry.cost;
    line.account = entry.debitAccount;
    line.fDebits = line.debits = entry.amount;
    WriteJournalLineRow(conn, j, line);
    line.account = entry.creditAccount;
    // The same row object serves both lines, so the debit side must be cleared before the credit
    // side is filled; otherwise the second line would carry the amount on both sides.
    line.fDebits = line.debits = Money();
    line.fCredits = line.credits = entry.amount;
    WriteJournalLineRow(conn, j, line);
    const std::int64_t accounts[] = {entry.debitAccount, entry.creditAccount};
    FollowJournalBalances(conn, j, accounts, rules.balances);
    tx.commit();
    // Set only once the commit has succeeded; an exception from the commit goes to the handler and
    // is reported as Failed.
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

// The batch's own state, reached by the functions below only.
struct CheckOutBatchAccess {
  using Period = CheckOutBatch::Period;

  static void lock(db::Connection& conn, const CheckOutRules& rules, CheckOutBatch& b) {
    // Later calls with the same batch skip the lock and rely on the first one still being held. A
    // batch therefore belongs to one transaction and one firm-year; in a second transaction it
    // would run without taking the lock.
    if (b.locked_) return;
    b.markSet_ = LockFirmYearReadingMark(conn, {rules.firm, rules.year});
    b.locked_ = true;
  }

  // The year's periods as PeriodOfDateNumber and IsJournalPeriodClosed read
  // them: the first period by number whose dates hold the date; closed when
  // the period or its year is (a missing year counts as closed).
  static const Period* periodOf(db::Connection& conn, const CheckOutRules& rules, CheckOutBatch& b, std::int32_t date) {
    // A flag of its own, as an empty list can also mean that the year has no periods; testing the
    // list would repeat the query for every entry. The returned pointer leads into this list,
    // which isn't added to after the first read.
    if (!b.periodsRead_) {
      const db::RecordSet rs = conn.query(
          "SELECT p.Period_id, p.Date_start, p.Date_end, p.Closed, y.Closed AS YClosed, y.Year_id AS YKnown "
          "FROM Fiscal_Periods p LEFT JOIN Fiscal_Years y ON y.Firm_id = p.Firm_id AND y.Year_id = p.Year_id "
          "WHERE p.Firm_id = :Firm AND p.Year_id = :Year ORDER BY p.Period_id",
          {{"Firm", rules.firm}, {"Year", rules.year}});
      for (const db::Row& r : rs.rows()) {
        // A period without a start or end can't hold a date, so it is left out and its dates end
        // as NoPeriod.
        if (r[1].isNull() || r[2].isNull()) continue;
        b.periods_.push_back({static_cast<std::int32_t>(r[0].asInt()), r[1].asDateTime().dateNumber(),
                              r[2].asDateTime().dateNumber(), r[5].isNull() || flagSet(r[3]) || flagSet(r[4])});
      }
      b.periodsRead_ = true;
    }
    for (const Period& p : b.periods_)
      if (p.from <= date && date <= p.to) return &p;
    return nullptr;
  }

  // Remembers the answer per account, a negative one too, so a batch posting many entries to one
  // cash account asks the database about it once.
  static bool isLeaf(db::Connection& conn, const CheckOutRules& rules, CheckOutBatch& b, std::int64_t account) {
    for (const auto& [acc, leaf] : b.leaf_)
      if (acc == account) return leaf;
    const bool leaf = isYearLeafAccount(conn, rules.firm, rules.year, account);
    b.leaf_.emplace_back(account, leaf);
    return leaf;
  }

  // The next number, taking it: read once per period (or year), then counted
  // on, since no other writer can number in the firm-year while the lock is held.
  static std::int64_t takeNumber(db::Connection& conn, const CheckOutRules& rules, CheckOutBatch& b,
                                 std::int32_t period) {
    const bool perPeriod = rules.numbering == JournalNumbering::PerPeriod;
    // With numbering per year all periods share the key 0 and so one counter; separate counters
    // would hand out the same number in two periods.
    const std::int32_t key = perPeriod ? period : 0;
    for (auto& [k, next] : b.next_)
      if (k == key) return next++;
    const std::int64_t next = NextJournalNumber(conn, rules.firm, rules.year, period, perPeriod);
    // Stores the number after the one returned: if the database gives 41, this entry gets 41 and
    // the next 42 comes from memory. The loop above needs a reference to the pair, or its
    // increment would be lost.
    b.next_.emplace_back(key, next + 1);
    return next;
  }

  // Applies CheckOutJournal's tests in the same order, but from the batch's remembered data.
  // Written here means only that the entry may be written; `period` is set in that case alone.
  static CheckOutOutcome check(db::Connection& conn, const CheckOutRules& rules, CheckOutBatch& b,
                               const CheckOutEntry& entry, std::int32_t* period) {
    if (entry.amount <= Money()) return CheckOutOutcome::BadAmount;
    if (entry.debitAccount == entry.creditAccount) return CheckOutOutcome::SameAccount;
    if (!isLeaf(conn, rules, b, entry.debitAccount) || !isLeaf(conn, rules, b, entry.creditAccount))
      return CheckOutOutcome::NotLeafAccount;
    const Period* p = periodOf(conn, rules, b, entry.date);
    if (!p) return CheckOutOutcome::NoPeriod;
    if (p->closed) return CheckOutOutcome::ClosedPeriod;
    *period = p->id;
    return CheckOutOutcome::Written;
  }

  // Expects an entry that has passed `check`, with the period found there. It reports trouble by
  // exception only, which CheckOutJournals turns into a spoilt batch.
  static JournalRecType write(db::Connection& conn, const CheckOutRules& rules, CheckOutBatch& b,
                              const CheckOutEntry& entry, std::int32_t period) {
    const std::int64_t number = takeNumber(conn, rules, b, period);
    if (number > kMaxJournalNumber) throw std::runtime_error("no journal number is left in the period");
    const JournalRecType j{rules.firm, rules.year, period, static_cast<std::int32_t>(number)};
    const JournalHeaderRow head = checkOutHeader(rules, entry);
    WriteJournalHeaderRow(conn, j, head);
    // Both lines in one statement: the debit line, then the credit line (Acc_2 0).
    db::Params p = journalKey(j);
    p.set("Date", head.date);
    p.set("Cost", entry.cost);
    p.set("DAcc", entry.debitAccount);
    p.set("CAcc", entry.creditAccount);
    p.set("M", entry.amount);
    p.set("Zero", Money());
    conn.exec(
        "INSERT INTO Journals_2 (Firm_id, Year_id, Period_id, Journal_id, Journal_date, Curr_id, Acc_id, Cost_id, "
        "FDebits, FCredits, Debits, Credits, Doc_id, Doc_serial, Remarks, Acc_2) VALUES "
        "(:Firm, :Year, :Period, :Journal, :Date, 1, :DAcc, :Cost, :M, :Zero, :M, :Zero, NULL, NULL, NULL, 0), "
        "(:Firm, :Year, :Period, :Journal, :Date, 1, :CAcc, :Cost, :Zero, :M, :Zero, :M, NULL, NULL, NULL, 0)",
        p);
    // The rebuild mark is written at most once per batch. The first journal sets it, either
    // through followBalances or directly, unless it was found set when the lock was taken.
    if (rules.balances == BalanceUpkeep::Recompute) {
      const std::int64_t accounts[] = {entry.debitAccount, entry.creditAccount};
      followBalances(conn, j, accounts, b.markSet_);
    } else if (!b.markSet_) {
      SetFinalsRebuild(conn, {j.Firm_id, j.Year_id}, true);
    }
    // True on either path by now, so later journals of the batch skip the write.
    b.markSet_ = true;
    return j;
  }

  static bool& spoilt(CheckOutBatch& b) { return b.spoilt_; }
};

// Writes several journals inside the caller's transaction, which it neither commits nor rolls
// back. All entries are checked before the first is written, so if the third of three is refused,
// none is stored and the batch can be used again. A failure while writing can leave some rows
// behind, so it spoils the batch.
bool CheckOutJournals(db::Connection& conn, const CheckOutRules& rules, std::span<const CheckOutEntry> entries,
                      HelperSink& sink, CheckOutBatch& batch, std::vector<JournalRecType>& written,
                      CheckOutOutcome* refusal) {
  using A = CheckOutBatchAccess;
  written.clear();
  // Preset so that every way out through an exception reports Failed; a refusal or success
  // overwrites it.
  if (refusal) *refusal = CheckOutOutcome::Failed;
  try {
    if (A::spoilt(batch)) throw std::runtime_error("an earlier journal of the batch failed");
    // Without an open transaction the lock and the batch's counters would have nothing to hold
    // them together across calls.
    if (!conn.inTransaction()) throw std::logic_error("CheckOutJournals needs the caller's transaction");
    A::lock(conn, rules, batch);
    // Keeps each entry's period from the first pass for the second, at the same index.
    std::vector<std::int32_t> periods(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const CheckOutOutcome outcome = A::check(conn, rules, batch, entries[i], &periods[i]);
      if (outcome != CheckOutOutcome::Written) {
        if (refusal) *refusal = outcome;
        sink.LastError = checkOutRefusalText(outcome);
        return false;
      }
    }
    // Numbers are drawn here and not during the checks, so a refused call uses none up and the
    // journals are numbered in the order of the entries.
    for (std::size_t i = 0; i < entries.size(); ++i) written.push_back(A::write(conn, rules, batch, entries[i], periods[i]));
    if (refusal) *refusal = CheckOutOutcome::Written;
    return true;
  } catch (const std::exception& e) {
    // The caller's transaction may hold part of the journals, or be aborted.
    A::spoilt(batch) = true;
    // The journals written so far depend on a transaction the caller can no longer complete
    // properly, so none of them is reported.
    written.clear();
    sink.LastError = e.what();
    sink.Log("CheckOutJournals: " + sink.LastError);
    return false;
  }
}
