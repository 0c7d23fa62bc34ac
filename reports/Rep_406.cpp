// TRep406: see Rep_406.h.
#include "reports/Rep_406.h"

#include <set>
#include <vector>

#include "components/MsgHolder.h"
#include "core/session/MainModule.h"
#include "platform/db/MemoryRows.h"
#include "platform/report/Report.h"
#include "shell/AccSelect.h"

namespace {

constexpr MsgItem kRep406Msg[] = {
    {100, "بيانات المنشأة أو العام المالي غير صحيحة.", "Incorrect firm or fiscal year."},
    {101, "رقم الحساب غير صحيح.", "incorrect account number."},
    {102, "الفترة المالية غير صحيحة.", "Incorrect fiscal period."},
    {103, "تواريخ الفترة المحددة غير صحيحة.", "Incorrect date range."},
};

// :Acc1, :Acc2 the account range; :Date1 the first day, :Date2 the day after the last.
constexpr MsgItem kRep406Fx[] = {
    {1, "db1", LEDGER_LEAVES_SQL("Accounts.Acc_id Between :Acc1 And :Acc2"), MsgTexts::Sql},
    {4, "db4",
     "Select Journals_2.Debits, Journals_2.Credits, Journals_2.Acc_2, Accounts.Name_a, Journals_1.Journal_date, "
     "Journals_1.Journal_id, Journals_1.Period_id, Journals_1.Notes, Journals_2.Acc_id, Journals_1.CCount, "
     "Counter.Name_a As AccountName From Journals_2 Inner Join Journals_1 On Journals_2.Firm_id = Journals_1.Firm_id "
     "And Journals_2.Year_id = Journals_1.Year_id And Journals_2.Period_id = Journals_1.Period_id "
     "And Journals_2.Journal_id = Journals_1.Journal_id Left Join Accounts On Accounts.Firm_id = Journals_2.Firm_id "
     "And Accounts.Year_id = Journals_2.Year_id And Accounts.Acc_id = Journals_2.Acc_id "
     "Left Join Accounts Counter On Counter.Firm_id = Journals_2.Firm_id And Counter.Year_id = Journals_2.Year_id "
     "And Counter.Acc_id = Journals_2.Acc_2 "
     "Where Journals_2.Firm_id = :Firm_id And Journals_2.Year_id = :Year_id And Journals_2.Journal_date >= :Date1 "
     "And Journals_2.Journal_date < :Date2 And Journals_2.Acc_id Between :Acc1 And :Acc2 "
     "Order By Journals_2.Acc_id, Journals_2.Journal_date, Journals_2.Period_id, Journals_2.Journal_id",
     MsgTexts::Sql},
    {5, "Q1",
     "Select Acc_id, Sum(Debits) As TD, Sum(Credits) As TC From Journals_2 Where Firm_id = :Firm_id "
     "And Year_id = :Year_id And Journal_date < :Date1 And Acc_id Between :Acc1 And :Acc2 Group By Acc_id "
     "Order By Acc_id",
     MsgTexts::Sql},
    {6, "Q2",
     "Select Journals_2.Acc_id, Accounts.Name_a, Sum(Journals_2.Debits) As TD, Sum(Journals_2.Credits) As TC "
     "From Journals_2 Left Join Accounts On Accounts.Firm_id = Journals_2.Firm_id "
     "And Accounts.Year_id = Journals_2.Year_id And Accounts.Acc_id = Journals_2.Acc_id "
     "Where Journals_2.Firm_id = :Firm_id And Journals_2.Year_id = :Year_id And Journals_2.Journal_date >= :Date1 "
     "And Journals_2.Journal_date < :Date2 And Journals_2.Acc_id Between :Acc1 And :Acc2 "
     "Group By Journals_2.Acc_id, Accounts.Name_a Order By Journals_2.Acc_id",
     MsgTexts::Sql},
};

constexpr CatalogueDecl kRep406Catalogues[] = {{"Msg", kRep406Msg}, {"Fx", kRep406Fx}};

const db::FieldTypes kRep406Sums{{"TD", db::FieldType::Money}, {"TC", db::FieldType::Money}};

}  // namespace

const ScreenDef TRep406::Def =
    ReportScreenDef("TRep406", "Rep_406", "General Ledger", "دفتر الأستاذ", "Rep406", kRep406Catalogues);

TRep406::TRep406(TUniMainModule& module)
    : LedgerReportForm(module, Def, {.templateName = "Rep406a", .firmMessage = 100}) {
  web::FieldGrid* accounts = addFieldGrid(criteriaPanel(), "pnlAccounts");
  F3 = &addAccountPick(*accounts, "F3", text("من حساب", "From account"));
  F4 = &addAccountPick(*accounts, "F4", text("إلى حساب", "To account"));
  F3->button->clicked().connect([this] { F3_OnButtonClick(); });
  F4->button->clicked().connect([this] { F4_OnButtonClick(); });
  web::Panel* type = addGroupBox(criteriaPanel(), "grpType", text("  نوع التقرير  ", "  Report type  "));
  RType = type->add<web::RadioGroup>("RType");
  RType->setItems({text("تفصيلي", "Detailed"), text("إجماليات", "Totals")});
  RType->setColumns(2);
  RType->setItemIndex(0);
  // The paths are the form's own rows: read-only, so the write hook that
  // rows held in memory need is never reached.
  accountPaths_.setReadOnly(true);
  accountPaths_.events().write = [](db::DataSet&) {};
}

// Opens the selector with the account already typed. Cancel or a SelectedAccount of 0 leaves the
// box as it was; otherwise the number is written and Acc_Change reads its name. The callback holds
// pick by reference, so callers must pass one that outlives this call, as *F3 and *F4 do.
void TRep406::pickAccount(LedgerAccountPick& pick) {
  SelectAccount(
      [this, &pick](TAccSelect& accounts, int result) {
        if (result != web::mrOk || accounts.SelectedAccount == 0) return;
        pick.edit->setText(std::to_string(accounts.SelectedAccount));
        Acc_Change(pick);
      },
      FirmCode(), YearCode(), pick.edit, AccountOf(pick));
}

void TRep406::Checks() {
  // The names are those of the chosen year: read again, the year may have changed.
  Acc_Change(*F3);
  Acc_Change(*F4);
  if (F3->name->text().empty() || F4->name->text().empty()) Fail(101);
  // The base checks run last, so an account without a name is reported with 101 before the range
  // is looked at.
  LedgerReportForm::Checks();
}

void TRep406::OpenData() {
  // RangeParams has to supply Firm_id, Year_id, Date1 and Date2, since the statements name them
  // and just the account range is added here. The same set goes to the four datasets, so they
  // cover one range.
  db::Params p = RangeParams();
  p.set("Acc1", AccountOf(*F3));
  p.set("Acc2", AccountOf(*F4));
  // The paths are read from the leaves first, because OpenPaths later asks FullPathOf for the
  // accounts on the lines.
  ReadPaths(ReportData("db1", catalogue("Fx").GetSql(1), p, LeavesTypes()));
  // FullAccName: the line's account path, a lookup in one row per account
  // (a hundred thousand lines of one account share one text).
  accountPaths_.close();
  // The lookup field is declared while accountPaths_ is still closed: its rows cannot be built
  // before the lines returned here tell which accounts occur. OpenPaths then fills it.
  const db::DataSet& lines = ReportData("db4", catalogue("Fx").GetSql(4), p, {}, [this](db::DataSet& ds) {
    ds.addLookupField({.name = "FullAccName",
                       .type = db::FieldType::Text,
                       .keyFields = {"Acc_id"},
                       .source = &accountPaths_,
                       .sourceKeyFields = {"Acc_id"},
                       .resultField = "FullAccName"});
  });
  OpenPaths(lines);
  // Q1 stops before Date1 and Q2 starts on it, so no line is in both. For March, Date1 is 1 March
  // and Date2 is 1 April: a line of 28 February goes to Q1, one of 31 March at any hour to Q2.
  ReportData("Q1", catalogue("Fx").GetSql(5), p, kRep406Sums);
  ReportData("Q2", catalogue("Fx").GetSql(6), p, kRep406Sums);
}

// Reduces the lines to one row per account. Lines of 1101, 1101 and 1205 give the rows 1101 and
// 1205; no lines gives an empty row set.
void TRep406::OpenPaths(const db::DataSet& lines) {
  std::vector<db::Row> rows;
  std::set<std::int64_t> seen;
  for (std::size_t i = 0; i < lines.recordCount(); ++i) {
    const db::Value account = lines.valueAt(i, "Acc_id");
    // insert().second is true just for the first sight of an account, so FullPathOf is called once
    // for it here. A line with a null account adds no row.
    if (!account.isNull() && seen.insert(account.asInt()).second)
      rows.push_back({account, db::Value(FullPathOf(account.asInt()))});
  }
  // The two column definitions must keep the order in which the values were pushed above, account
  // then path.
  accountPaths_.openRows(
      db::memoryRows({{"Acc_id", db::FieldType::Integer}, {"FullAccName", db::FieldType::Text}}, std::move(rows)));
}

// Index 1 gives the totals; another index, no choice included, gives the detailed template.
std::string TRep406::TemplateName() const { return RType->itemIndex() == 1 ? "Rep406b" : "Rep406a"; }

// Tag 200 takes the account from the db1 row being printed, so its text changes along the report;
// that is why RefillsTag answers true for it. A null account prints an empty text. Other tags go
// to TagText.
std::optional<std::string> TRep406::ObjectText(report::PrintObject& object) {
  if (object.tag() == 200) {
    const report::Value account = object.fieldValue("db1", "Acc_id");
    return account.isNull() ? std::string() : PathOf(account.asInteger());
  }
  return TagText(object.tag());
}
