// The journal search's statement on both engines: the limit and its order,
// one row per journal, and typed texts matched literally.
#include "ledger/JournalFind.h"
#include "tests/db/ledger/LedgerFixture.h"

namespace {

using namespace ledgertest;

// Runs the statement that JournalSearchSql builds and compares the rows it returns with an
// expected list. Each test first writes headers with the inherited header helper, and lines with
// line where the search needs them, then fills a JournalSearch for firm 1 and year 1. found passes
// one Params object to the builder, which fills it, and then to the query, so text and parameters
// stay paired. Rows are read by position: column 2 is the period and column 4 the journal number.
class JournalFindTest : public LedgerTest {
protected:
  // Rows are joined in the order the query returns them, so a comparison checks order and
  // duplicates as well as membership.
  std::string found(const JournalSearch& s) {
    db::Params params;
    const std::string sql = JournalSearchSql(db().dialect(), s, params);
    std::string out;
    const db::RecordSet rs = db().query(sql, params);
    for (const db::Row& r : rs.rows()) out += r[2].toText() + "/" + r[4].toText() + " ";
    return out;
  }
  void line(int period, int journal, std::int64_t acc, int doc, const std::string& serial) {
    db().exec("INSERT INTO Journals_2 (Firm_id, Year_id, Period_id, Journal_id, Acc_id, Cost_id, Doc_id, Doc_serial, "
              "Debits, Credits) VALUES (1, 1, :P, :J, :A, 0, :D, :S, 0, 0)",
              {{"P", period}, {"J", journal}, {"A", acc}, {"D", doc}, {"S", serial}});
  }
};

TEST_P(JournalFindTest, ListsAtMostTheFirstHundredInPeriodDateAndNumberOrder) {
  db::Transaction tx(db());
  // The remainder spreads the 130 journals: period 1 gets 43, period 2 gets 44 and period 3 gets
  // 43. The first two fill 87 rows, so the limit of 100 cuts inside period 3 and row 99 belongs to
  // it.
  for (int j = 1; j <= 130; ++j) header(j % 3 + 1, j, u(1), u(1));
  tx.commit();
  JournalSearch s;
  s.firm = 1;
  s.year = 1;
  db::Params params;
  const db::RecordSet rs = db().query(JournalSearchSql(db().dialect(), s, params), params);
  ASSERT_EQ(rs.size(), 100u);
  EXPECT_EQ(rs.value(0, 2).asInt(), 1);
  EXPECT_EQ(rs.value(0, 4).asInt(), 3) << "period 1 holds journals 3, 6, 9, ...";
  EXPECT_EQ(rs.value(99, 2).asInt(), 3) << "the last rows come from period 3";
}

TEST_P(JournalFindTest, MatchesByAccountDocumentAndNotesEachJournalOnce) {
  header(2, 1, u(1), u(1));
  header(2, 2, u(1), u(1));
  header(3, 3, u(1), u(1));
  db().exec("UPDATE Journals_1 SET Notes = 'rent 50% paid' WHERE Journal_id = 2");
  db().exec("UPDATE Journals_1 SET Notes = 'rent 500 paid' WHERE Journal_id = 3");
  // Journal 1 has two lines with document 51, so a plain join would list it twice. A_1 and AB1
  // share document 52, so only a literal underscore tells journals 2 and 3 apart.
  line(2, 1, 10201, 51, "INV-7");
  line(2, 1, 10202, 51, "INV-8");
  line(2, 2, 10201, 52, "A_1");
  line(3, 3, 10202, 52, "AB1");
  struct Case {
    const char* label;
    JournalSearch search;
    const char* expected;
  };
  auto with = [](auto set) {
    JournalSearch s;
    s.firm = 1;
    s.year = 1;
    set(s);
    return s;
  };
  const Case cases[] = {
      {"an account used twice in one journal", with([](JournalSearch& s) { s.account = 10201; }), "2/1 2/2 "},
      {"a period", with([](JournalSearch& s) { s.period = 3; }), "3/3 "},
      {"a number group", with([](JournalSearch& s) { s.numbers = {{2, 3}}; }), "2/2 3/3 "},
      {"a document type alone", with([](JournalSearch& s) { s.document = 51; }), "2/1 "},
      {"a document number as a substring", with([](JournalSearch& s) { s.document = 51; s.serial = "v-8"; }), "2/1 "},
      {"an underscore is literal", with([](JournalSearch& s) { s.document = 52; s.serial = "A_1"; }), "2/2 "},
      {"a percent sign is literal", with([](JournalSearch& s) { s.notes = "50%"; }), "2/2 "},
      {"notes ignore letter case", with([](JournalSearch& s) { s.notes = "RENT 500"; }), "3/3 "},
      {"nothing matches", with([](JournalSearch& s) { s.costCenter = 9; }), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(found(c.search), c.expected) << c.label;
}

TEST_ON_BOTH_ENGINES(JournalFindTest);

}  // namespace
