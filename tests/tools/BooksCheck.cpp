/*
 * Audits stored accounting books by recomputing their figures from the journal lines and comparing
 * them with what headers and balance rows hold. CheckBooks runs one Checker over a connection;
 * differences are gathered as faults in the Report instead of stopping the check, while database
 * errors still throw. Two options rebuild balances, so a check can write to the database.
 * Separately, lists of acknowledged journals are read and written as text, so that a caller can
 * ask whether what was typed is still stored.
 */
#include "tests/tools/BooksCheck.h"

#include "ledger/Balances.h"

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <tuple>

namespace bookscheck {

namespace {

using db::Money;
using Key = std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t>;  // firm, year, period, journal

std::string keyText(const Key& k) {
  return "firm " + std::to_string(std::get<0>(k)) + " year " + std::to_string(std::get<1>(k)) + " period " +
         std::to_string(std::get<2>(k)) + " journal " + std::to_string(std::get<3>(k));
}

// Compared exactly, with no tolerance for rounding differences.
struct Pair {
  Money debit, credit;
  bool operator==(const Pair&) const = default;
};

// The netting rule: one side only, equal amounts give nothing.
Pair net(Money debit, Money credit) {
  // 100/30 nets to 70/0 and 30/100 to 0/70. Equal amounts such as 50/50 take this branch too and
  // give 0/0.
  if (credit >= debit) return {Money(), credit - debit};
  return {debit - credit, Money()};
}

std::string pairText(const Pair& p) { return p.debit.toString() + "/" + p.credit.toString(); }

// Keeps references, not copies, so the connection, options and report must outlive it.
class Checker {
public:
  Checker(db::Connection& conn, const Options& options, Report& report)
      : conn_(conn), options_(options), report_(report) {}

  // The order matters: rebuildFirst renews the marked years before their balances are read, while
  // rebuildUnchanged comes last because its rebuild writes to the rows that the earlier checks
  // must see as stored.
  void run() {
    if (conn_.engine() == db::Engine::SQLite) integrity();
    if (options_.rebuildFirst) ::RebuildBalances(conn_, ::MarkedFirmYears(conn_));
    headers();
    balances();
    acknowledged();
    if (options_.rebuildUnchanged) rebuildChangesNothing();
  }

private:
  void fault(FaultKind kind, std::string where) { report_.faults.push_back({kind, std::move(where)}); }

  void integrity() {
    const db::RecordSet rs = conn_.queryRaw("PRAGMA integrity_check");
    // SQLite answers with a single "ok" row for a sound file and otherwise with one row per
    // problem, each of which becomes its own fault.
    for (const auto& row : rs)
      if (row[0].toText() != "ok") fault(FaultKind::Integrity, row[0].toText());
    if (rs.empty()) fault(FaultKind::Integrity, "the integrity check returned nothing");
  }

  // Matches headers and lines in both directions: each header is compared with the sum of its
  // lines, then line groups that no header claimed are reported. Both sides are read whole and
  // joined in memory by the four-part key.
  void headers() {
    // Numbers held twice (possible only where the key was lost).
    for (const auto& row : conn_.query(
             "SELECT Firm_id, Year_id, Period_id, Journal_id, COUNT(*) AS N FROM Journals_1 "
             "GROUP BY Firm_id, Year_id, Period_id, Journal_id HAVING COUNT(*) > 1"))
      fault(FaultKind::NumberTwice, keyText({row[0].asInt(), row[1].asInt(), row[2].asInt(), row[3].asInt()}) +
                                        " is held " + row[4].toText() + " times");

    // The lines per journal, summed here as the editor's totals count them: a
    // line with a debit amount is a debit line, else one with a credit amount
    // is a credit line.
    struct Totals {
      Money fdebits, fcredits;
      long long dcount = 0, ccount = 0, lines = 0;
    };
    std::map<Key, Totals> byJournal;
    const db::RecordSet lines = conn_.query(
        "SELECT Firm_id, Year_id, Period_id, Journal_id, FDebits, FCredits FROM Journals_2");
    report_.lines = static_cast<long long>(lines.size());
    for (const auto& row : lines) {
      Totals& t = byJournal[{row[0].asInt(), row[1].asInt(), row[2].asInt(), row[3].asInt()}];
      // Counts lines with neither amount as well, so this can exceed dcount plus ccount.
      ++t.lines;
      const Money fd = row[4].moneyOrZero();
      const Money fc = row[5].moneyOrZero();
      // Lines of 100/0, 0/60 and 0/40 give one debit line, two credit lines and totals 100/100. A
      // line holding both amounts counts as a debit line and its credit is ignored.
      if (fd > Money()) {
        ++t.dcount;
        t.fdebits = t.fdebits + fd;
      } else if (fc > Money()) {
        ++t.ccount;
        t.fcredits = t.fcredits + fc;
      }
    }

    std::set<Key> headerKeys;
    const db::RecordSet heads = conn_.query(
        "SELECT Firm_id, Year_id, Period_id, Journal_id, Factor, FDebits, FCredits, Debits, Credits, DCount, CCount "
        "FROM Journals_1");
    report_.headers = static_cast<long long>(heads.size());
    for (const auto& row : heads) {
      const Key key{row[0].asInt(), row[1].asInt(), row[2].asInt(), row[3].asInt()};
      headerKeys.insert(key);
      const auto it = byJournal.find(key);
      if (it == byJournal.end()) {
        // A header whose first line never came: counted apart. Its totals
        // may keep the figures of lines deleted since, so they are not read.
        ++report_.emptyHeaders;
        continue;
      }
      const Totals& t = it->second;
      // A one-line journal is counted as interrupted, yet its totals are still checked below.
      if (t.lines == 1) ++report_.oneLineJournals;
      const auto money = [&](std::size_t c) { return row[c].moneyOrZero(); };
      const Money factor = money(4), fdebits = money(5), fcredits = money(6), debits = money(7), credits = money(8);
      // A null count reads as 0, as null amounts do through moneyOrZero.
      const long long dcount = row[9].isNull() ? 0 : row[9].asInt(), ccount = row[10].isNull() ? 0 : row[10].asInt();
      // Collects the mismatches of one header, so a journal yields at most one HeaderTotals fault
      // however many figures differ.
      std::ostringstream why;
      if (fdebits != t.fdebits || fcredits != t.fcredits)
        why << " foreign totals " << fdebits.toString() << "/" << fcredits.toString() << ", lines "
            << t.fdebits.toString() << "/" << t.fcredits.toString() << ";";
      if (dcount != t.dcount || ccount != t.ccount)
        why << " counts " << dcount << "/" << ccount << ", lines " << t.dcount << "/" << t.ccount << ";";
      const db::Rate rate = db::Rate::fromMoney(factor);
      // Local totals are derived from the header's own foreign totals, not from the lines, so a
      // wrong foreign total is not reported again here. With factor 3.75, a foreign 100 must be
      // stored as 375.
      const Money wantDebits = db::roundedHalfEven(fdebits, rate), wantCredits = db::roundedHalfEven(fcredits, rate);
      if (debits != wantDebits || credits != wantCredits)
        why << " local totals " << debits.toString() << "/" << credits.toString() << ", factor "
            << factor.toString() << " gives " << wantDebits.toString() << "/" << wantCredits.toString() << ";";
      if (!why.str().empty()) fault(FaultKind::HeaderTotals, keyText(key) + ":" + why.str());
    }
    // The opposite direction: journals that have lines but were not met among the headers.
    for (const auto& [key, totals] : byJournal)
      if (!headerKeys.count(key))
        fault(FaultKind::LineWithoutHeader, keyText(key) + ": " + std::to_string(totals.lines) + " line(s)");
  }

  void balances() {
    for (const auto& year : conn_.query("SELECT Firm_id, Year_id, Rebuild FROM Finals ORDER BY Firm_id, Year_id")) {
      const std::int64_t firm = year[0].asInt(), y = year[1].asInt();
      // A null mark counts as unmarked. Marked years are skipped and counted unless allYears asks
      // for them.
      const bool marked = !year[2].isNull() && year[2].asInt() != 0;
      if (marked && !options_.allYears) {
        ++report_.yearsSkipped;
        continue;
      }
      ++report_.yearsChecked;
      balancesOfYear(firm, y);
    }
  }

  // Checks one year in two passes: the stored rows are followed account by account, period by
  // period, and then movements that met no row are looked for.
  void balancesOfYear(std::int64_t firm, std::int64_t year) {
    const db::Params fy{{"F", firm}, {"Y", year}};
    // Movement per account and period, straight from the lines.
    std::map<std::pair<std::int64_t, std::int64_t>, Pair> movement;
    // Sums the local amounts, where headers() sums the foreign ones. The sums are computed columns
    // without a declared type of their own, so their field types are passed along.
    for (const auto& row : conn_.query(
             "SELECT Acc_id, Period_id, SUM(Debits) AS D, SUM(Credits) AS C FROM Journals_2 "
             "WHERE Firm_id = :F AND Year_id = :Y GROUP BY Acc_id, Period_id",
             fy, {{"D", db::FieldType::Money}, {"C", db::FieldType::Money}}))
      movement[{row[0].asInt(), row[1].asInt()}] = {row[2].moneyOrZero(),
                                                    row[3].moneyOrZero()};

    std::set<std::pair<std::int64_t, std::int64_t>> rowsSeen;
    // Main accounts are excluded from the balance rows read below, so lines posted to them must
    // not be reported as lacking a row.
    std::set<std::int64_t> mainAccounts;
    for (const auto& row : conn_.query("SELECT Acc_id FROM Accounts WHERE Firm_id = :F AND Year_id = :Y AND Acc_main = 1",
                                       fy))
      mainAccounts.insert(row[0].asInt());

    // The order by account and period is what lets the loop compare each start with the end of the
    // row before it.
    const db::RecordSet rows = conn_.query(
        "SELECT p.Acc_id, p.Period_id, p.Debits_1, p.Credits_1, p.Debits, p.Credits, p.Debits_2, p.Credits_2 "
        "FROM Acc_Periods p JOIN Accounts a ON a.Firm_id = p.Firm_id AND a.Year_id = p.Year_id AND a.Acc_id = p.Acc_id "
        "WHERE p.Firm_id = :F AND p.Year_id = :Y AND a.Acc_main = 0 ORDER BY p.Acc_id, p.Period_id",
        fy);
    std::int64_t account = 0;
    bool any = false;
    Pair previousEnd;
    for (const auto& row : rows) {
      ++report_.balanceRows;
      const std::int64_t acc = row[0].asInt(), period = row[1].asInt();
      // The first row of an account keeps its stored start.
      const bool firstOfAccount = !any || acc != account;
      any = true;
      account = acc;
      rowsSeen.insert({acc, period});
      const auto money = [&](std::size_t c) { return row[c].moneyOrZero(); };
      // The columns suffixed _1 hold the start of the period, the plain ones its movement and
      // those suffixed _2 its end.
      const Pair start{money(2), money(3)}, moved{money(4), money(5)}, end{money(6), money(7)};
      const std::string where =
          "firm " + std::to_string(firm) + " year " + std::to_string(year) + " account " + std::to_string(acc) +
          " period " + std::to_string(period) + ":";
      const auto lineIt = movement.find({acc, period});
      // A period without lines must show zero movement.
      const Pair fromLines = lineIt == movement.end() ? Pair{} : lineIt->second;
      std::string why;
      if (moved != fromLines) why += " movement " + pairText(moved) + ", lines " + pairText(fromLines) + ";";
      if (!firstOfAccount && start != previousEnd)
        why += " start " + pairText(start) + ", previous end " + pairText(previousEnd) + ";";
      if (start != net(start.debit, start.credit)) why += " start " + pairText(start) + " is not netted;";
      // A start of 70/0 with movement 20/150 adds up to 90/150 and must end at 0/60, which the
      // account's next row must then have as its start.
      const Pair want = net(start.debit + moved.debit, start.credit + moved.credit);
      if (end != want) why += " end " + pairText(end) + ", start and movement give " + pairText(want) + ";";
      if (!why.empty()) fault(FaultKind::Balance, where + why);
      // Takes the stored end rather than the expected one, so a single wrong end is reported once
      // and not again at each later period.
      previousEnd = end;
    }
    // The second pass: movement on an ordinary account that has no balance row at all.
    for (const auto& [accPeriod, moved] : movement)
      if (!rowsSeen.count(accPeriod) && !mainAccounts.count(accPeriod.first))
        fault(FaultKind::Balance, "firm " + std::to_string(firm) + " year " + std::to_string(year) + " account " +
                                      std::to_string(accPeriod.first) + " period " +
                                      std::to_string(accPeriod.second) + ": lines " + pairText(moved) +
                                      " but no balance row");
  }

  // Finds each acknowledged journal by the marker in its lines' Remarks, then requires exactly one
  // journal with that marker and the same lines as typed. The first failed test settles the entry,
  // so each gives at most one fault.
  void acknowledged() {
    if (options_.acknowledged.empty()) return;
    // Every marked line, grouped by marker and journal.
    std::map<std::string, std::map<Key, std::vector<TypedLine>>> found;
    for (const auto& row : conn_.query(
             "SELECT Remarks, Firm_id, Year_id, Period_id, Journal_id, Acc_id, FDebits, FCredits FROM Journals_2 "
             "WHERE Remarks IS NOT NULL AND Remarks <> ''"))
      found[row[0].toText()][{row[1].asInt(), row[2].asInt(), row[3].asInt(), row[4].asInt()}].push_back(
          {row[5].asInt(), row[6].moneyOrZero(),
           row[7].moneyOrZero()});
    for (const AcknowledgedJournal& j : options_.acknowledged) {
      const auto it = found.find(j.marker);
      if (it == found.end()) {
        fault(FaultKind::AcknowledgedMissing, j.marker);
        continue;
      }
      // The inner map has one entry per journal key, so several lines of one journal are fine but
      // the marker in two journals is not.
      if (it->second.size() > 1) {
        std::string where = j.marker + " is in";
        for (const auto& [key, lines] : it->second) where += " (" + keyText(key) + ")";
        fault(FaultKind::AcknowledgedTwice, where);
        continue;
      }
      // Sorted copies are compared, so the stored order of lines does not matter, while a repeated
      // or lost line still shows as a difference.
      std::vector<TypedLine> stored = it->second.begin()->second, typed = j.lines;
      std::sort(stored.begin(), stored.end());
      std::sort(typed.begin(), typed.end());
      if (stored != typed) {
        fault(FaultKind::AcknowledgedChanged, j.marker + " (" + keyText(it->second.begin()->first) + ") holds " +
                                                  std::to_string(stored.size()) + " line(s) that differ from the " +
                                                  std::to_string(typed.size()) + " typed");
        continue;
      }
      ++report_.acknowledgedFound;
    }
  }

  using Snapshot = std::map<std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t>, std::string>;
  // Captures the six amounts of each balance row as one text per key, main accounts included. A
  // null reads as zero, so a rebuild that turns null into 0 is no change.
  Snapshot snapshot() {
    Snapshot s;
    for (const auto& row : conn_.query(
             "SELECT Firm_id, Year_id, Acc_id, Period_id, Debits_1, Credits_1, Debits, Credits, Debits_2, Credits_2 "
             "FROM Acc_Periods")) {
      std::string v;
      for (std::size_t c = 4; c < 10; ++c) v += row[c].moneyOrZero().toString() + " ";
      s[{row[0].asInt(), row[1].asInt(), row[2].asInt(), row[3].asInt()}] = v;
    }
    return s;
  }

  // Rebuilds each year listed in Finals, marked or not, and compares the rows before and after.
  // The rebuilt figures are not undone here.
  void rebuildChangesNothing() {
    const Snapshot before = snapshot();
    std::vector<::FirmYear> years;
    for (const auto& row : conn_.query("SELECT Firm_id, Year_id FROM Finals ORDER BY Firm_id, Year_id"))
      years.push_back({static_cast<std::int32_t>(row[0].asInt()), static_cast<std::int32_t>(row[1].asInt())});
    ::RebuildBalances(conn_, years);
    const Snapshot after = snapshot();
    for (const auto& [key, values] : after) {
      const auto it = before.find(key);
      const std::string where = "firm " + std::to_string(std::get<0>(key)) + " year " +
                                std::to_string(std::get<1>(key)) + " account " + std::to_string(std::get<2>(key)) +
                                " period " + std::to_string(std::get<3>(key));
      if (it == before.end()) fault(FaultKind::RebuildChanged, where + ": made by the rebuild");
      else if (it->second != values)
        fault(FaultKind::RebuildChanged, where + ": " + it->second + "-> " + values);
    }
  }

  db::Connection& conn_;
  const Options& options_;
  Report& report_;
};

}  // namespace

// Gives the label that PrintReport shows in brackets; a value without a case gives "?".
const char* KindName(FaultKind kind) {
  switch (kind) {
    case FaultKind::Integrity: return "integrity";
    case FaultKind::HeaderTotals: return "header totals";
    case FaultKind::LineWithoutHeader: return "line without header";
    case FaultKind::NumberTwice: return "number twice";
    case FaultKind::Balance: return "balance";
    case FaultKind::AcknowledgedMissing: return "acknowledged journal missing";
    case FaultKind::AcknowledgedTwice: return "acknowledged journal twice";
    case FaultKind::AcknowledgedChanged: return "acknowledged journal changed";
    case FaultKind::RebuildChanged: return "rebuild changed a balance";
  }
  return "?";
}

std::size_t Report::count(FaultKind kind) const {
  return static_cast<std::size_t>(
      std::count_if(faults.begin(), faults.end(), [kind](const Fault& f) { return f.kind == kind; }));
}

// Reads one journal per text line: a marker, then account:debit:credit items separated by
// whitespace. "M1 1001:50:0 2001:0:50" gives marker M1 with two lines. The first malformed item
// throws, so no partial list is returned.
std::vector<AcknowledgedJournal> ReadAcknowledged(std::istream& in) {
  std::vector<AcknowledgedJournal> out;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Blank lines are counted too, so the number in an error message matches the line in the text.
    ++number;
    std::istringstream words(line);
    AcknowledgedJournal j;
    if (!(words >> j.marker)) continue;  // blank line
    std::string item;
    while (words >> item) {
      // In "1001:50:0" the colons are at 4 and 7, giving account "1001", debit "50" and credit
      // "0". When no first colon is found, the second search starts at npos and also fails,
      // instead of wrapping round to 0.
      const auto a = item.find(':'), b = item.find(':', a == std::string::npos ? a : a + 1);
      if (a == std::string::npos || b == std::string::npos)
        throw std::runtime_error("acknowledged journals, line " + std::to_string(number) + ": bad item " + item);
      TypedLine l;
      try {
        // stoll throws for text that is no number and for one out of range; both are reported with
        // the line number.
        l.account = std::stoll(item.substr(0, a));
      } catch (const std::exception&) {
        throw std::runtime_error("acknowledged journals, line " + std::to_string(number) + ": bad account " + item);
      }
      const auto debit = Money::parse(item.substr(a + 1, b - a - 1)), credit = Money::parse(item.substr(b + 1));
      if (!debit || !credit)
        throw std::runtime_error("acknowledged journals, line " + std::to_string(number) + ": bad amount " + item);
      l.debit = *debit;
      l.credit = *credit;
      j.lines.push_back(l);
    }
    out.push_back(std::move(j));
  }
  return out;
}

// Writes the form that ReadAcknowledged reads. The marker must be non-empty and free of
// whitespace, or it would be read back as something else.
void WriteAcknowledged(std::ostream& out, const AcknowledgedJournal& journal) {
  out << journal.marker;
  for (const TypedLine& l : journal.lines)
    out << ' ' << l.account << ':' << l.debit.toString() << ':' << l.credit.toString();
  out << '\n';
}

Report CheckBooks(db::Connection& conn, const Options& options) {
  Report report;
  Checker(conn, options, report).run();
  return report;
}

void PrintReport(std::ostream& out, const Report& r, std::size_t maxFaults) {
  out << "books check: " << r.headers << " journals, " << r.lines << " lines; interrupted journals (not faults): "
      << r.emptyHeaders << " without lines, " << r.oneLineJournals << " with one line\n"
      << "books check: balances of " << r.yearsChecked << " year(s) checked (" << r.balanceRows << " rows), "
      << r.yearsSkipped << " skipped for their rebuild mark; " << r.acknowledgedFound
      << " acknowledged journal(s) found as typed\n";
  std::size_t shown = 0;
  for (const Fault& f : r.faults) {
    // With maxFaults 2 and five faults, two are printed and then "... and 3 more"; with exactly
    // two faults the loop ends before that line. A limit of 0 prints just the remainder.
    if (shown++ == maxFaults) {
      out << "books check: ... and " << (r.faults.size() - maxFaults) << " more\n";
      break;
    }
    out << "FAULT (" << KindName(f.kind) << ") " << f.where << '\n';
  }
  out << "books check: " << (r.ok() ? "passed" : "FAILED with " + std::to_string(r.faults.size()) + " fault(s)")
      << '\n';
}

}  // namespace bookscheck
