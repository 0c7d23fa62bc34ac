// The books check on a small set of books, on both engines: the sound books
// pass (with the interrupted journals counted apart), and each kind of fault,
// planted alone, is found as that kind.
#include <gtest/gtest.h>

#include "ledger/Balances.h"
#include "ledger/Periods.h"
#include "tests/support/BooksDb.h"
#include "tests/tools/BooksCheck.h"

#include <fstream>
#include <functional>
#include <set>
#include <sstream>

namespace {

using bookscheck::FaultKind;
using db::Money;

// Rounds a typed double to Money. Lines, header totals and planted values all go through it, so
// equal inputs give equal stored amounts.
Money units(double v) { return Money::roundedFromDouble(v); }

// Every test starts from the same sound books: four headers and five lines in periods 1 to 3. A
// test then breaks one thing, or nothing, and reads the report.
class BooksCheckTest : public testsupport::BothEngines {
protected:
  void SetUp() override {
    BothEngines::SetUp();
    // A fatal assertion in the base SetUp ends only that function, so without this return the
    // inserts below would run on a set-up that failed.
    if (HasFatalFailure()) return;
    db().exec("INSERT INTO Fiscal_Years (Firm_id, Year_id, Date_start, Date_end) VALUES (1, 1, :S, :E)",
              {{"S", *db::DateTime::fromParts(2026, 1, 1)}, {"E", *db::DateTime::fromParts(2026, 12, 31)}});
    ASSERT_EQ(GenerateFiscalPeriods(db(), {1, 1}), 12u);
    // A two-line journal at rate 1, a two-line one at rate 3.75, a header
    // whose first line never came, and a journal left with one line.
    journal(1, 1, 1, {{10201, 100, 0}, {20101, 0, 100}}, "m1");
    journal(2, 1, 3.75, {{10202, 10, 0}, {20101, 0, 10}}, "m2");
    journal(2, 2, 1, {}, "");
    journal(3, 1, 1, {{10201, 5, 0}}, "m4");
    // The check passes over a year marked for rebuild, so the mark is cleared here to have the
    // balances of year 1 compared.
    db().exec("UPDATE Finals SET Rebuild = 0 WHERE Firm_id = 1 AND Year_id = 1");
  }

  // One side of a journal line in the journal's own currency, before the rate is applied. One
  // amount is above zero and the other is zero.
  struct Line {
    std::int64_t acc;
    double debit, credit;
  };

  // Writes a journal as the editor leaves it: lines, totals, balances.
  void journal(int period, int number, double factor, std::vector<Line> lines, const std::string& marker,
               bool withHeader = true) {
    // Periods of this calendar year are its months, so period 3 gives 10 March 2026; the period
    // must be from 1 to 12.
    const db::DateTime date = *db::DateTime::fromParts(2026, period, 10);
    const db::Rate rate = db::Rate::fromMoney(units(factor));
    Money fd, fc;
    int dc = 0, cc = 0;
    for (const Line& l : lines) {
      // Each line stores its amounts twice, as typed and times the rate: 10 at rate 3.75 is kept
      // as 10 and 37.5.
      db().exec(
          "INSERT INTO Journals_2 (Firm_id, Year_id, Period_id, Journal_id, Journal_date, Remarks, Acc_id, Curr_id, "
          "FDebits, FCredits, Debits, Credits, Cost_id, Acc_2) VALUES (1, 1, :P, :J, :D, :R, :A, 1, :FD, :FC, :LD, "
          ":LC, 0, 0)",
          {{"P", period}, {"J", number}, {"D", date}, {"R", marker}, {"A", l.acc}, {"FD", units(l.debit)},
           {"FC", units(l.credit)}, {"LD", db::roundedHalfEven(units(l.debit), rate)},
           {"LC", db::roundedHalfEven(units(l.credit), rate)}});
      // A line whose debit is not above zero counts as a credit line. The header's DCount and
      // CCount must follow the same split as the stored lines.
      if (l.debit > 0) {
        ++dc;
        fd = fd + units(l.debit);
      } else {
        ++cc;
        fc = fc + units(l.credit);
      }
    }
    // The header's local totals are the foreign totals times the rate, which is the rule the check
    // applies, not a sum of rounded lines. With no lines the totals and counts are zero; without a
    // header the lines stand alone.
    if (withHeader)
      db().exec(
          "INSERT INTO Journals_1 (Firm_id, Year_id, Period_id, Journal_id, Journal_date, Curr_id, Factor, FDebits, "
          "FCredits, Debits, Credits, DCount, CCount, Posted) VALUES (1, 1, :P, :J, :D, 1, :F, :FD, :FC, :LD, :LC, "
          ":DC, :CC, 0)",
          {{"P", period}, {"J", number}, {"D", date}, {"F", units(factor)}, {"FD", fd}, {"FC", fc},
           {"LD", db::roundedHalfEven(fd, rate)}, {"LC", db::roundedHalfEven(fc, rate)}, {"DC", dc}, {"CC", cc}});
    // Runs after all the lines are in and even without a header, so the stored balances agree with
    // the lines and a missing header is the only fault left.
    for (const Line& l : lines) ::UpdateAccountBalances(db(), {1, 1, period}, l.acc);
  }

  // The header table as an older database might hold it: without its key.
  void dropHeaderKey() {
    // PostgreSQL can drop the key by name; this is the name it gives by default to the primary key
    // of a table created as Journals_1.
    if (isPg()) {
      db().execRaw("ALTER TABLE Journals_1 DROP CONSTRAINT journals_1_pkey");
      return;
    }
    // SQLite cannot drop a primary key in place, so the table is built anew from its own CREATE
    // text, which must be read before the rename below changes it.
    std::string ddl = db().queryRaw("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'Journals_1'")
                          .scalar()
                          .asText();
    const auto key = ddl.find("PRIMARY KEY");
    ASSERT_NE(key, std::string::npos) << ddl;
    // Cuts from the comma before the key clause through the clause's own closing bracket: "Posted
    // INT, PRIMARY KEY (a, b))" becomes "Posted INT)". It relies on the key being a clause of its
    // own, not part of a column.
    const auto comma = ddl.rfind(',', key), close = ddl.find(')', key);
    ddl.erase(comma, close + 1 - comma);
    db().execRaw("ALTER TABLE Journals_1 RENAME TO Journals_1_Old");
    db().execRaw(ddl);
    // SELECT * fits because the new table has the same columns in the same order; only the key is
    // gone.
    db().execRaw("INSERT INTO Journals_1 SELECT * FROM Journals_1_Old");
    db().execRaw("DROP TABLE Journals_1_Old");
  }

  // Amounts are those typed, in the journal's currency: m2, at rate 3.75, is acknowledged with 10
  // and not 37.5.
  static bookscheck::AcknowledgedJournal typed(std::string marker, std::vector<Line> lines) {
    bookscheck::AcknowledgedJournal j{std::move(marker), {}};
    for (const Line& l : lines) j.lines.push_back({l.acc, units(l.debit), units(l.credit)});
    return j;
  }

  // A multiset keeps repeats, so one planted fault reported twice does not pass for one.
  static std::multiset<FaultKind> kinds(const bookscheck::Report& r) {
    std::multiset<FaultKind> out;
    for (const auto& f : r.faults) out.insert(f.kind);
    return out;
  }
  static std::string faultsText(const bookscheck::Report& r) {
    std::ostringstream out;
    bookscheck::PrintReport(out, r);
    return out.str();
  }
};

TEST_P(BooksCheckTest, SoundBooksPassAndInterruptedJournalsAreCountedApart) {
  bookscheck::Options options;
  // The lines of m1 are given in the opposite order to the way they were saved, since the order of
  // lines must not matter. The journal with one line is left unacknowledged.
  options.acknowledged = {typed("m1", {{20101, 0, 100}, {10201, 100, 0}}), typed("m2", {{10202, 10, 0}, {20101, 0, 10}})};
  // Also rebuilds the balances and reports a fault if that changes them; on sound books it must
  // change nothing.
  options.rebuildUnchanged = true;
  const bookscheck::Report r = bookscheck::CheckBooks(db(), options);
  EXPECT_TRUE(r.ok()) << faultsText(r);
  // Journals 1/1, 2/1, 2/2 and 3/1 give four headers and 2 + 2 + 0 + 1 = 5 lines. Journal 2/2 is
  // the empty header and 3/1 the one with a single line; neither makes the report fail.
  EXPECT_EQ(r.headers, 4);
  EXPECT_EQ(r.lines, 5);
  EXPECT_EQ(r.emptyHeaders, 1);
  EXPECT_EQ(r.oneLineJournals, 1);
  EXPECT_EQ(r.yearsChecked, 1);
  EXPECT_EQ(r.acknowledgedFound, 2);
  EXPECT_GT(r.balanceRows, 0);
}

TEST_P(BooksCheckTest, EachPlantedFaultIsFoundAsItsKind) {
  struct Case {
    const char* label;
    // Receives the options as well, so a case can change the books, what the check is asked to do,
    // or both.
    std::function<void(bookscheck::Options&)> plant;
    std::multiset<FaultKind> expected;
  };
  const auto exec = [this](const std::string& sql, const db::Params& p = {}) { db().exec(sql, p); };
  const Case cases[] = {
      {"a header's foreign debit total differs from its lines",
       [&](auto&) { exec("UPDATE Journals_1 SET FDebits = :V WHERE Period_id = 1 AND Journal_id = 1", {{"V", units(99)}}); },
       {FaultKind::HeaderTotals}},
      {"a header's credit line count differs from its lines",
       [&](auto&) { exec("UPDATE Journals_1 SET CCount = 2 WHERE Period_id = 1 AND Journal_id = 1"); },
       {FaultKind::HeaderTotals}},
      {"a header's local total is not its total times its rate",
       [&](auto&) {
         // The right total is 10 times 3.75 = 37.5, so a difference of 0.0001 must already be
         // found.
         exec("UPDATE Journals_1 SET Debits = :V WHERE Period_id = 2 AND Journal_id = 1", {{"V", units(37.4999)}});
       },
       {FaultKind::HeaderTotals}},
      {"a one-line journal's totals are checked like any other",
       [&](auto&) { exec("UPDATE Journals_1 SET DCount = 0 WHERE Period_id = 3 AND Journal_id = 1"); },
       {FaultKind::HeaderTotals}},
      {"lines whose header is gone, with the balances following them",
       [&](auto&) { journal(4, 7, 1, {{10203, 3, 0}, {20101, 0, 3}}, "", false); },
       {FaultKind::LineWithoutHeader}},
      {"a journal number held twice by a table that lost its key",
       [&](auto&) {
         // The key has to go first, or the insert of a second identical header would be refused.
         // As the copy has the same totals as its line, only the repeated number is wrong.
         dropHeaderKey();
         exec("INSERT INTO Journals_1 SELECT * FROM Journals_1 WHERE Period_id = 3 AND Journal_id = 1");
       },
       {FaultKind::NumberTwice}},
      {"a stored movement differs from the lines",
       [&](auto&) { exec("UPDATE Acc_Periods SET Debits = :V WHERE Acc_id = 10201 AND Period_id = 1", {{"V", units(101)}}); },
       {FaultKind::Balance}},
      {"a period's start is not the previous period's end",
       [&](auto&) { exec("UPDATE Acc_Periods SET Debits_1 = :V WHERE Acc_id = 10202 AND Period_id = 5", {{"V", units(7)}}); },
       {FaultKind::Balance}},
      {"an end balance left on both sides",
       [&](auto&) {
         // Adding 1 to both sides leaves the net balance as it was, so only the rule of one side
         // is broken. Period 12 is the last, so no later start is disturbed.
         exec("UPDATE Acc_Periods SET Credits_2 = :V, Debits_2 = Debits_2 + :V WHERE Acc_id = 10201 AND Period_id = 12",
              {{"V", units(1)}});
       },
       {FaultKind::Balance}},
      {"lines on a leaf account that has no balance rows",
       [&](auto&) { exec("DELETE FROM Acc_Periods WHERE Acc_id = 10202"); },
       {FaultKind::Balance}},
      {"an acknowledged journal that is not there",
       [&](auto& o) { o.acknowledged.push_back(typed("never-saved", {{10201, 1, 0}})); },
       {FaultKind::AcknowledgedMissing}},
      {"an acknowledged journal saved twice",
       [&](auto& o) {
         // The second m1 is written with its header and balances in order, so the repeated marker
         // is the only fault.
         journal(5, 1, 1, {{10201, 100, 0}, {20101, 0, 100}}, "m1");
         o.acknowledged.push_back(typed("m1", {{10201, 100, 0}, {20101, 0, 100}}));
       },
       {FaultKind::AcknowledgedTwice}},
      {"an acknowledged journal whose lines are not what was typed",
       [&](auto& o) { o.acknowledged.push_back(typed("m1", {{10201, 100, 0}, {20102, 0, 100}})); },
       {FaultKind::AcknowledgedChanged}},
      {"an acknowledged journal that lost a line",
       [&](auto& o) { o.acknowledged.push_back(typed("m4", {{10201, 5, 0}, {20101, 0, 5}})); },
       {FaultKind::AcknowledgedChanged}},
      {"stale balances of a marked year are skipped, and the rebuild changes them",
       [&](auto& o) {
         // The skipped year gives no Balance fault, although its last period is wrong; the rebuild
         // then corrects the row, and that change is what gets reported.
         exec("UPDATE Finals SET Rebuild = 1");
         exec("UPDATE Acc_Periods SET Debits = 0, Debits_2 = 0 WHERE Acc_id = 10201 AND Period_id = 12");
         o.rebuildUnchanged = true;
       },
       {FaultKind::RebuildChanged}},
      {"stale balances of a marked year are found when every year is asked for",
       [&](auto& o) {
         // The mark is set as before, but allYears overrides the skipping, so the same kind of
         // stale end is now a Balance fault.
         exec("UPDATE Finals SET Rebuild = 1");
         exec("UPDATE Acc_Periods SET Debits_2 = 0 WHERE Acc_id = 10201 AND Period_id = 12");
         o.allYears = true;
       },
       {FaultKind::Balance}},
      {"the rebuild run first mends stale balances of a marked year",
       [&](auto& o) {
         // The rebuild comes before the comparison, so even with allYears nothing is left to find
         // and the expected set is empty.
         exec("UPDATE Finals SET Rebuild = 1");
         exec("UPDATE Acc_Periods SET Debits_2 = 0 WHERE Acc_id = 10201 AND Period_id = 12");
         o.rebuildFirst = true;
         o.allYears = true;
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Never committed, so the check must use this same connection to see the planted fault.
    db::Transaction tx(db());
    bookscheck::Options options;
    c.plant(options);
    const bookscheck::Report r = bookscheck::CheckBooks(db(), options);
    EXPECT_EQ(kinds(r), c.expected) << faultsText(r);
    // The planted fault goes again with the transaction.
  }
  // Shows that no case left anything behind, the rebuilt header table included; otherwise a later
  // case could have passed on an earlier one's fault.
  const bookscheck::Report clean = bookscheck::CheckBooks(db(), {});
  EXPECT_TRUE(clean.ok()) << faultsText(clean);
}

TEST_P(BooksCheckTest, TheAcknowledgedFileReadsBackWhatWasWritten) {
  // An amount with a fraction, so that a file format keeping whole numbers only would fail.
  const auto written = typed("s3-17", {{10201, 12.5, 0}, {20101, 0, 12.5}});
  std::stringstream file;
  bookscheck::WriteAcknowledged(file, written);
  const auto read = bookscheck::ReadAcknowledged(file);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].marker, "s3-17");
  EXPECT_EQ(read[0].lines, written.lines);
  // An amount that is not a number must throw; skipping the line would quietly drop a journal from
  // those to be looked for.
  std::istringstream bad("s1 10201:x:0\n");
  EXPECT_THROW(bookscheck::ReadAcknowledged(bad), std::runtime_error);
}

TEST_ON_BOTH_ENGINES(BooksCheckTest);

// A database file whose pages were damaged fails SQLite's own check.
TEST(BooksCheckIntegrity, ADamagedSqliteFileIsAFault) {
  testsupport::BooksDb books(db::Engine::SQLite);
  std::filesystem::path file = books.params().file;
  {
    // The inner block closes the connection before the file is overwritten, so no open connection
    // holds the old pages.
    auto conn = books.open();
    conn->execRaw("CREATE TABLE Filler (Id INTEGER PRIMARY KEY, Text TEXT)");
    conn->execRaw("CREATE INDEX FillerText ON Filler (Text)");
    // 7919 and 2000 share no factor, so the texts are 2000 different values in scattered order,
    // and the index is filled out of sequence.
    for (int i = 0; i < 2000; ++i)
      conn->exec("INSERT INTO Filler (Id, Text) VALUES (:I, :T)", {{"I", i}, {"T", "row " + std::to_string(i * 7919 % 2000)}});
    // Moves the write-ahead log into the main file and empties it; otherwise SQLite could read
    // good pages from the log instead of the damaged ones.
    conn->execRaw("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  // Scribbles over the middle of the last pages, where the filler's index lies.
  const auto size = std::filesystem::file_size(file);
  {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    // Writes 64 bytes, 100 bytes into each of the last eight 4096-byte blocks. The file must be
    // longer than 32768 bytes, or the unsigned subtraction would wrap; the 2000 rows see to that.
    // The first page stays whole, so the file still opens.
    for (std::uintmax_t at = size - 8 * 4096 + 100; at < size; at += 4096) {
      f.seekp(static_cast<std::streamoff>(at));
      const std::string junk(64, '\x5a');
      f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
  }
  auto conn = books.open();
  const bookscheck::Report r = bookscheck::CheckBooks(*conn, {});
  // One damaged file can give several integrity messages, so only a minimum is asked for.
  EXPECT_GE(r.count(FaultKind::Integrity), 1u) << r.faults.size();
}

}  // namespace
