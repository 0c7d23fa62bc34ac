// The journal search's statement (see JournalFind.h).
#include "ledger/JournalFind.h"

#include "platform/db/Dialect.h"
#include "platform/db/Sql.h"

// Builds the search statement by appending one condition per filled search field and binding that
// condition's value beside it, so `params` gets no name the text doesn't use. The conditions on
// document, serial, account and cost center all test the same joined line `j2`: a journal with
// account 5 on one line and cost center 7 on another isn't found for both. Without such a
// condition the LEFT JOIN keeps journals that have no lines, and GROUP BY folds a journal's
// matching lines into one row.
std::string JournalSearchSql(const db::Dialect& dialect, const JournalSearch& search, db::Params& params) {
  const std::string columns = "j1.Firm_id, j1.Year_id, j1.Period_id, j1.Journal_date, j1.Journal_id";
  std::string sql = "SELECT " + columns + ", j1.Notes FROM Journals_1 j1 LEFT JOIN Journals_2 j2 ON "
                    "j2.Firm_id = j1.Firm_id AND j2.Year_id = j1.Year_id AND j2.Period_id = j1.Period_id AND "
                    "j2.Journal_id = j1.Journal_id WHERE j1.Firm_id = :Firm AND j1.Year_id = :Year";
  params.set("Firm", search.firm);
  params.set("Year", search.year);
  if (search.period) {
    sql += " AND j1.Period_id = :Period";
    params.set("Period", *search.period);
  }
  if (search.numbers) {
    sql += " AND j1.Journal_id BETWEEN :From AND :To";
    params.set("From", search.numbers->first);
    params.set("To", search.numbers->second);
  }
  if (search.notes) {
    sql += " AND " + dialect.likeCi("j1.Notes", ":Notes");
    params.set("Notes", "%" + db::escapeLike(*search.notes) + "%");
  }
  if (search.document) {
    sql += " AND j2.Doc_id = :Doc";
    params.set("Doc", *search.document);
    if (!search.serial.empty()) {
      sql += " AND " + dialect.likeCi("j2.Doc_serial", ":Serial");
      params.set("Serial", "%" + db::escapeLike(search.serial) + "%");
    }
  }
  if (search.account) {
    sql += " AND j2.Acc_id = :Acc";
    params.set("Acc", *search.account);
  }
  if (search.costCenter) {
    sql += " AND j2.Cost_id = :Cost";
    params.set("Cost", *search.costCenter);
  }
  return sql + " GROUP BY " + columns + ", j1.Notes ORDER BY " + columns + dialect.limit(kJournalSearchLimit);
}
