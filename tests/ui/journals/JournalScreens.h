// The journal screens' tests share one set of books per engine: the seed chart
// of firm 1 in fiscal year 1, the calendar year of today with its monthly
// periods, so that a new journal's date (today) lies in the period of today's
// month; and the steps a bookkeeper takes in the editor.
#pragma once

#include "components/IntDate.h"
#include "core/session/MainModule.h"
#include "ledger/Journal_Edit.h"
#include "ledger/Periods.h"
#include "tests/support/ScreenFixture.h"

#include <functional>
#include <string>

namespace journaltest {

using db::Money;
using web::BoxResult;

inline Money u(std::int64_t units) { return Money::fromUnits(units); }

// Grid columns of the editor's lines.
constexpr int kAcc = 0, kName = 1, kDebit = 2, kCredit = 3, kRemarks = 5, kSerial = 8;

class JournalScreenTest : public testsupport::ScreenTest {
protected:
  void SetUp() override {
    ScreenTest::SetUp();
    const std::int32_t today = IntDate::today().number();
    thisYear = today / 10000;
    period = today / 100 % 100;
    db().exec("INSERT INTO Fiscal_Years (Firm_id, Year_id, Date_start, Date_end) VALUES (1, 1, :S, :E)",
              {{"S", *db::DateTime::fromParts(thisYear, 1, 1)}, {"E", *db::DateTime::fromParts(thisYear, 12, 31)}});
    ASSERT_EQ(GenerateFiscalPeriods(db(), {1, 1}), 12u);
    firm = 1;
    year = 1;
  }

  // The editor on a journal of firm 1, year 1 (number 0: a new one).
  web::Reply openEditor(web::HeadlessBrowser& b, int journal = 0, int inPeriod = 0) {
    const int p = inPeriod ? inPeriod : period;
    return run(b, [p, journal](TUniMainModule&) { OpenJournal({}, {1, 1, p, journal}); });
  }

  bool lineEditing(const web::HeadlessBrowser& b) { return b.find("TJournalEdit", "G2")->flag("editing"); }
  long long currentLine(const web::HeadlessBrowser& b) { return b.find("TJournalEdit", "G2")->integer("current"); }
  // Types a line into the row being inserted (a new one when none is) and
  // saves it with the line's Save button; returns the box text, "" for none.
  std::string addLine(web::HeadlessBrowser& b, const std::string& acc, const std::string& debit,
                      const std::string& credit, const std::string& remarks = {}) {
    if (!lineEditing(b)) b.click("btn_Add_db2");
    const long long row = currentLine(b);
    b.gridCell("G2", row, kAcc, acc);
    b.gridCell("G2", row, kDebit, debit);
    b.gridCell("G2", row, kCredit, credit);
    if (!remarks.empty()) b.gridCell("G2", row, kRemarks, remarks);
    b.click("btn_Save_db2");
    const std::string text = b.box() ? b.box()->text : "";
    dismissBoxes(b);
    return text;
  }

  // The journal's header figures: FDebits FCredits Debits Credits DCount CCount.
  std::string header(int journal, int inPeriod = 0) {
    const db::RecordSet rs = db().query(
        "SELECT FDebits, FCredits, Debits, Credits, DCount, CCount FROM Journals_1 WHERE Firm_id = 1 AND Year_id = 1 "
        "AND Period_id = :P AND Journal_id = :J",
        {{"P", inPeriod ? inPeriod : period}, {"J", journal}});
    if (rs.empty()) return "none";
    std::string out;
    for (std::size_t c = 0; c < 4; ++c) out += rs.value(0, c).asMoney().toString() + " ";
    out += rs.value(0, 4).toText() + " " + rs.value(0, 5).toText();
    return out;
  }
  // The lines: "account D/C acc2" in account order.
  std::string lines(int journal) {
    const db::RecordSet rs = db().query(
        "SELECT Acc_id, Debits, Credits, Acc_2 FROM Journals_2 WHERE Firm_id = 1 AND Year_id = 1 AND Period_id = :P "
        "AND Journal_id = :J ORDER BY Acc_id",
        {{"P", period}, {"J", journal}});
    std::string out;
    for (const db::Row& r : rs.rows())
      out += r[0].toText() + " " + r[1].asMoney().toString() + "/" + r[2].asMoney().toString() + " " + r[3].toText() + ";";
    return out;
  }
  // The account's movement in the period as its balance row holds it.
  std::string movement(std::int64_t acc, int inPeriod = 0) {
    const db::RecordSet rs = db().query(
        "SELECT Debits, Credits, Debits_2, Credits_2 FROM Acc_Periods WHERE Firm_id = 1 AND Year_id = 1 "
        "AND Acc_id = :A AND Period_id = :P",
        {{"A", acc}, {"P", inPeriod ? inPeriod : period}});
    if (rs.empty()) return "no row";
    return rs.value(0, 0).asMoney().toString() + "/" + rs.value(0, 1).asMoney().toString() + " end " +
           rs.value(0, 2).asMoney().toString() + "/" + rs.value(0, 3).asMoney().toString();
  }
  bool rebuildMarked() {
    return count("SELECT COUNT(*) FROM Finals WHERE Firm_id = 1 AND Year_id = 1 AND Rebuild = 1") == 1;
  }

  // After a write failed at statement n: the books hold either nothing of it
  // (`before`) or all of it (`whole` checks that; a statement after the
  // commit, such as reading the screen again, may fail too).
  void expectNothingOrAll(const std::string& before, int n, const std::function<void()>& whole) {
    if (testsupport::DumpBooks(db()) == before) return;
    SCOPED_TRACE("statement " + std::to_string(n) + " failed after the write committed");
    whole();
  }

  int thisYear = 0;
  int period = 0;
};

}  // namespace journaltest
