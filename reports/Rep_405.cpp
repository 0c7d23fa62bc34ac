// TRep405: see Rep_405.h.
#include "reports/Rep_405.h"

#include "components/MsgHolder.h"
#include "core/session/DataHelpers.h"
#include "core/session/MainModule.h"
#include "core/session/Messages.h"
#include "reports/BalanceReports.h"
#include "shell/AccSelect.h"
#include "shell/AskForRangeF.h"

namespace {

// The joins and conditions the three statements share; "@" is the date
// condition, built from the range's two date numbers.
#define REP405_FROM                                                                                          \
  "From Journals_2 Inner Join Journals_1 On Journals_1.Firm_id = Journals_2.Firm_id "                      \
  "And Journals_1.Year_id = Journals_2.Year_id And Journals_1.Period_id = Journals_2.Period_id "           \
  "And Journals_1.Journal_id = Journals_2.Journal_id "                                                     \
  "Inner Join Table_02 On Table_02.Cost_id = Journals_2.Cost_id And Table_02.Firm_id = Journals_2.Firm_id " \
  "And Table_02.Year_id = Journals_2.Year_id "                                                             \
  "Inner Join Accounts On Accounts.Acc_id = Journals_2.Acc_id And Accounts.Year_id = Journals_2.Year_id "  \
  "And Accounts.Firm_id = Journals_2.Firm_id "                                                             \
  "Where Journals_1.Firm_id = :Firm_id And Journals_1.Year_id = :Year_id And @ And Journals_1.Posted = 1 "  \
  "And Accounts.Acc_id Between :Acc1 And :Acc2 "

// Items 902 to 904 take the shared inner joins, so a line without a matching cost centre or
// account row drops out of all three. The two totals statements filter the cost centre in Having,
// after grouping; 904 does not group and adds the same test to its Where. In 900 the two "@" marks
// are filled in order, firm then year.
constexpr MsgItem kRep405Msg[] = {
    {100, "مركز التكلفة غير صحيح.", "Incorrect cost center."},
    {101, "رقم الحساب غير صحيح.", "incorrect account number."},
    {102, "الفترة المالية غير صحيحة.", "Incorrect fiscal period."},
    {103, "تواريخ الفترة المحددة غير صحيحة.", "Incorrect date range."},
    {104, "يجب أن يكون الحساب تابع للمصروفات أو الإيرادات.", "The specified account must belongs to expenses or income."},
    {105, "هناك بعض قيود اليومية مازالت تحت المراجعة.", "Some journals still not finalized."},
    {106, "بيانات المنشأة أو العام المالي غير صحيحة.", "Incorrect firm or fiscal year."},
    {900, "",
     "Select Cost_id, Name_a As CostName From Table_02 Where (Firm_id = @) And (Year_id = @) Order By Cost_id",
     MsgTexts::Sql},
    {902, "db1",
     "Select Journals_2.Cost_id, Table_02.Name_a, Sum(Journals_2.Debits) As TDebits, "
     "Sum(Journals_2.Credits) As TCredits " REP405_FROM
     "Group By Journals_2.Cost_id, Table_02.Name_a Having Journals_2.Cost_id Between :Cost1 And :Cost2 "
     "Order By Journals_2.Cost_id",
     MsgTexts::Sql},
    {903, "db2",
     "Select Journals_2.Cost_id, Table_02.Name_a, Accounts.Acc_code, Accounts.Name_a As AccName, "
     "Sum(Journals_2.Debits) As TDebits, Sum(Journals_2.Credits) As TCredits " REP405_FROM
     "Group By Journals_2.Cost_id, Table_02.Name_a, Accounts.Acc_code, Accounts.Name_a "
     "Having Journals_2.Cost_id Between :Cost1 And :Cost2 Order By Journals_2.Cost_id, Accounts.Acc_code",
     MsgTexts::Sql},
    {904, "db3",
     "Select Journals_2.Cost_id, Table_02.Name_a, Accounts.Acc_code, Accounts.Name_a As AccName, "
     "Journals_1.Journal_date, Journals_1.Journal_id, Journals_2.Debits, Journals_2.Credits " REP405_FROM
     "And Journals_2.Cost_id Between :Cost1 And :Cost2 "
     "Order By Journals_2.Cost_id, Accounts.Acc_code, Journals_1.Journal_date, Journals_1.Journal_id",
     MsgTexts::Sql},
};

#undef REP405_FROM

constexpr CatalogueDecl kRep405Catalogues[] = {{"Msg", kRep405Msg}};

// Types the two sums as money. db3 has no TDebits or TCredits column, though OpenData hands it the
// same map.
const db::FieldTypes kRep405Money{{"TDebits", db::FieldType::Money}, {"TCredits", db::FieldType::Money}};

std::string comboText(const web::ComboBox* combo) { return combo->itemIndex() < 0 ? std::string() : combo->text(); }

}  // namespace

const ScreenDef TRep405::Def = ReportScreenDef("TRep405", "Rep_405", "Cost Centers Reporting", "تقارير مراكز التكلفة",
                                               "Rep405", kRep405Catalogues);

TRep405::TRep405(TUniMainModule& module)
    : ReportForm(module, Def, {.templateName = "Rep405a", .firmMessage = 106}) {
  web::FieldGrid& grid = criteriaFields();
  F1 = addField<web::ComboBox>(grid, "lblF1", text("من مركز تكلفة", "From cost center"), "F1");
  F2 = addField<web::ComboBox>(grid, "lblF2", text("إلى مركز تكلفة", "To cost center"), "F2");
  // Builds one account row and hands its edits back through the reference parameters, so F3 and
  // F3Name are set when the call ends. The handlers capture number by value, which copies the
  // pointer and not the reference; it must therefore be assigned before they are connected.
  auto accountRow = [&](const std::string& name, std::string caption, web::Edit*& number, web::Edit*& accName,
                        bool from) {
    grid.add<web::Label>("lbl" + name, std::move(caption));
    web::Panel* row = grid.add<web::Panel>("pnl" + name);
    row->setFlow(web::Flow::Row);
    number = row->add<web::Edit>(name);
    number->setMaxLength(18);
    number->changed().connect([this, from] { Acc_Change(from); });
    web::Button* pick = row->add<web::Button>(name + "_Button", "...");
    pick->clicked().connect([this, number, from] {
      SelectResultAccount(
          [this, number, from](TAccSelect& accounts, int result) {
            if (result != web::mrOk) return;
            number->setText(std::to_string(accounts.SelectedAccount));
            Acc_Change(from);
          },
          FirmCode(), YearCode());
    });
    accName = row->add<web::Edit>(name + "Name");
    accName->setReadOnly(true);
  };
  accountRow("F3", text("من حساب", "From account"), F3, F3Name, true);
  accountRow("F4", text("إلى حساب", "To account"), F4, F4Name, false);

  web::Panel* range = addGroupBox(criteriaPanel(), "grpRange", text("  الفترة  ", "  Range  "));
  RangeType = range->add<web::RadioGroup>("RangeType");
  RangeType->setItems({text("فترة مالية", "Fiscal period"), text("فترة محددة", "Date range")});
  RangeType->setColumns(2);
  RangeType->changed().connect([this] { Radio_Click(); });
  web::FieldGrid* rangeFields = addFieldGrid(*range, "pnlRange");
  F5 = addField<web::ComboBox>(*rangeFields, "lblF5", text("الفترة المالية", "Fiscal period"), "F5");
  F6a = &addDatePick(*rangeFields, "F6a", text("من تاريخ", "From"));
  F6b = &addDatePick(*rangeFields, "F6b", text("إلى تاريخ", "To"));

  web::Panel* kind = addGroupBox(criteriaPanel(), "grpType", text("  نوع التقرير  ", "  Report type  "));
  ReportType = kind->add<web::RadioGroup>("ReportType");
  ReportType->setItems({text("إجماليات", "Totals"), text("إجماليات الحسابات", "Accounts totals"),
                        text("تفصيلي للحسابات", "Detailed accounts")});
  ReportType->setColumns(3);
  ReportType->setItemIndex(0);
  // Chosen last, when F5, F6a and F6b exist: Radio_Click is connected to this group and
  // dereferences them.
  RangeType->setItemIndex(0);
}

// Both lists are cleared before the early return, so a missing firm, year or connection leaves
// them empty and not filled with another firm's cost centres. A failed query is logged and has the
// same result; with nothing chosen, Checks then stops with 100.
void TRep405::fillCostCentres() {
  F1->clearItems();
  F2->clearItems();
  if (FirmCode() == 0 || YearCode() == 0 || !IsSessionConnected(module())) return;
  db::Connection& conn = module().Conn.Database();
  const CatalogueSql q = Msg().GetSql(900, {FirmCode(), YearCode()});
  const auto rows = conn.tryQuery(q.sql, q.params);
  if (!rows) {
    AppendLog("F1: " + conn.lastError());
    return;
  }
  // Both boxes get the same rows in Cost_id order. The id becomes the item's code, which OpenData
  // reads back with itemCode to bind Cost1 and Cost2.
  for (std::size_t i = 0; i < rows->size(); ++i)
    for (web::ComboBox* combo : {F1, F2}) {
      const db::Value& name = rows->value(i, "CostName");
      combo->addItem(rows->value(i, "Cost_id").asInt(), name.toText());
    }
}

void TRep405::FillCriteria() {
  fillCostCentres();
  fillPeriods(*F5);
  Radio_Click();
}

// The typed account numbers stay, but their names are read again for the new firm and year. A
// number unknown there gets an empty name, which Checks refuses with 101.
void TRep405::YearChanged() {
  fillCostCentres();
  fillPeriods(*F5);
  Acc_Change(true);
  Acc_Change(false);
}

// Index 0 opens the period box and shuts both date picks, edit and button alike; another index, -1
// for no choice included, does the reverse.
void TRep405::Radio_Click() {
  const bool byPeriod = RangeType->itemIndex() == 0;
  F5->setEnabled(byPeriod);
  for (ReportDatePick* pick : {F6a, F6b}) {
    pick->edit->setEnabled(!byPeriod);
    pick->button->setEnabled(!byPeriod);
  }
}

// Returns an empty text for no connection, a failed query, no such account or a null name. Checks
// does not tell these apart and reports an incorrect account for each.
std::string TRep405::accountName(std::int64_t account) {
  if (!IsSessionConnected(module())) return {};
  const auto rows = module().Conn.Database().tryQuery(
      "SELECT Name_a FROM Accounts WHERE Firm_id = :Firm AND Year_id = :Year AND Acc_id = :Acc",
      {{"Firm", FirmCode()}, {"Year", YearCode()}, {"Acc", account}});
  if (!rows || rows->empty() || rows->value(0, 0).isNull()) return {};
  return rows->value(0, 0).toText();
}

// Refreshes the name beside one account box: F3 when from is true, otherwise F4. Text that does
// not parse as an integer empties the name without a query, so the former account's name does not
// stay beside it.
void TRep405::Acc_Change(bool from) {
  web::Edit* number = from ? F3 : F4;
  web::Edit* name = from ? F3Name : F4Name;
  const std::optional<std::int64_t> account = ParseTypedInteger(number->text());
  name->setText(account ? accountName(*account) : std::string());
}

// Tests the criteria on screen before those that need the database, and fills acc1_, acc2_,
// dateFrom_ and dateTo_ for OpenData. Fail must not return: the lines after the account test
// dereference acc1 and acc2, which may be empty.
void TRep405::Checks() {
  if (F1->itemIndex() < 0 || F2->itemIndex() < 0) Fail(100);
  const std::optional<std::int64_t> acc1 = ParseTypedInteger(F3->text());
  const std::optional<std::int64_t> acc2 = ParseTypedInteger(F4->text());
  if (!acc1 || !acc2 || F3Name->text().empty() || F4Name->text().empty()) Fail(101);
  acc1_ = *acc1;
  acc2_ = *acc2;
  if (RangeType->itemIndex() == 0 && F5->itemIndex() < 0) Fail(102);
  // Equal dates pass, so 5 March to 5 March is a range of one day.
  if (RangeType->itemIndex() == 1 && (F6a->date.isNull() || F6b->date.isNull() || F6a->date > F6b->date)) Fail(103);
  db::Connection& conn = module().Conn.Database();
  for (const std::int64_t account : {acc1_, acc2_}) {
    const db::RecordSet rs =
        conn.query("SELECT Acc_type FROM Accounts WHERE Firm_id = :Firm AND Year_id = :Year AND Acc_id = :Acc",
                   {{"Firm", FirmCode()}, {"Year", YearCode()}, {"Acc", account}});
    // A missing account or a null type becomes 0, which is neither 3 nor 4 and ends in 104.
    const std::int64_t type = rs.empty() || rs.scalar().isNull() ? 0 : rs.scalar().asInt();
    if (type != 3 && type != 4) Fail(104);
  }
  // A period is turned into its start and end dates here, so OpenData filters by dates for both
  // range types and need not know which was chosen. A period row gone since the list was filled
  // gives 102 again.
  if (RangeType->itemIndex() == 0) {
    const db::RecordSet rs = conn.query(
        "SELECT Date_start, Date_end FROM Fiscal_Periods WHERE Firm_id = :Firm AND Year_id = :Year AND Period_id = :P",
        {{"Firm", FirmCode()}, {"Year", YearCode()}, {"P", F5->itemCode(F5->itemIndex())}});
    if (rs.empty()) Fail(102);
    dateFrom_ = IntDate(rs.value(0, 0).asDateTime().dateNumber());
    dateTo_ = IntDate(rs.value(0, 1).asDateTime().dateNumber());
  } else {
    dateFrom_ = F6a->date;
    dateTo_ = F6b->date;
  }
}

// The report type indexes both arrays, and TemplateName uses the same index, so the three lists
// must keep one order: type 1 gives statement 903, dataset db2 and template Rep405b. max turns -1,
// no choice, into 0, the totals.
void TRep405::OpenData() {
  static constexpr std::int32_t kItems[] = {902, 903, 904};
  static constexpr const char* kNames[] = {"db1", "db2", "db3"};
  const int type = std::max(0, ReportType->itemIndex());
  // The date condition goes in as SQL text, through SqlFragment, in place of the "@"; the firm,
  // year, accounts and cost centres are bound by name below.
  const CatalogueSql statement =
      Msg().GetSql(kItems[type], {SqlFragment(AccessDateBetween("Journals_1.Journal_date", dateFrom_.number(), dateTo_.number()))});
  ReportData(kNames[type], statement,
             {{"Firm_id", FirmCode()},
              {"Year_id", YearCode()},
              {"Acc1", acc1_},
              {"Acc2", acc2_},
              {"Cost1", F1->itemCode(F1->itemIndex())},
              {"Cost2", F2->itemCode(F2->itemIndex())}},
             kRep405Money);
}

std::string TRep405::TemplateName() const {
  static constexpr const char* kTemplates[] = {"Rep405a", "Rep405b", "Rep405c"};
  return kTemplates[std::max(0, ReportType->itemIndex())];
}

// Tags 204 and 205 print the dates Checks settled, so a report by fiscal period shows that
// period's first and last day. nullopt marks a tag this form does not fill.
std::optional<std::string> TRep405::TagText(int tag) {
  switch (tag) {
    case 200: return comboText(F1);
    case 201: return comboText(F2);
    case 202: return F3->text() + ": " + F3Name->text();
    case 203: return F4->text() + ": " + F4Name->text();
    case 204: return SessionDateText(isArabic(), dateFrom_.number());
    case 205: return SessionDateText(isArabic(), dateTo_.number());
    default: return std::nullopt;
  }
}
