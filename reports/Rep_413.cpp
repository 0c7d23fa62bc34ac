// TRep413: see Rep_413.h.
#include "reports/Rep_413.h"

#include <algorithm>

#include "components/MsgHolder.h"
#include "core/session/DataHelpers.h"
#include "core/session/FirmYearDb.h"
#include "core/session/MainModule.h"
#include "core/session/Messages.h"
#include "ledger/Journals.h"
#include "ledger/StatementBalances.h"
#include "reports/BalanceReports.h"

namespace {

// Merges the balance sheets of two firm-years into one report. The form has two sets of firm, year
// and period combos, where choosing a firm refills its years and choosing a year refills its
// periods; a true flag means the first set. Checks demands two complete, different firm-years that
// pass the same accounting tests. OpenData locks both, recalculates balances and item totals for
// each, and reads the combined figures in the same transaction. The read queries take no period:
// the chosen periods take effect through the recalculation that precedes them.
constexpr MsgItem kRep413Msg[] = {
    {100, "بيانات الشركة أو المنشأة غير صحيحة.", "Incorrect firm."},
    {101, "بيانات العام المالي غير صحيحة.", "Incorrect fiscal year."},
    {102, "بيانات الفترة المالية غير صحيحة.", "Incorrect fiscal period."},
    {103, "لم يتم استكمال تصميم الميزانية. يجب أن يتم تضمين جميع حسابات الأصول والخصوم الفرعية.",
     "Balance sheet design not complete. You must include all sub accounts for Assets and Liabilities."},
    {104, "هناك بعض القيود غير متزنة.", "Some journals are not balanced."},
    {105, "هناك بعض القيود مازالت تحت المراجعة ولم يتم إعتمادها.",
     "Some journals still under revision and not approved yet."},
    {899, "",
     "Select User_Firms.Firm_id, Firms.Name_a As FirmName From User_Firms Inner Join Firms "
     "On User_Firms.Firm_id = Firms.Firm_id Where User_Firms.User_id = @ Order By User_Firms.Firm_id",
     MsgTexts::Sql},
    {900, "", "Select Year_id, Date_start, Date_end From Fiscal_Years Where Firm_id = @ Order By Year_id",
     MsgTexts::Sql},
    {901, "", "Select Period_id, Date_start From Fiscal_Periods Where (Firm_id = @) And (Year_id = @) Order By Period_id",
     MsgTexts::Sql},
};

// The first query adds both firm-years before netting. With Debits_1 of 100 and 250 and Credits_1
// of 300 and 0, TD1 is 350 and TC1 300, so DD1 is 50 and CC1 0; equal sums give zero in both. The
// second nets each item row by itself: a type 2 row with credits 900 and debits 200 gives
// PofitCredits_ 700, and a type 1 row with debits 200 and credits 500 gives LossCredits_ 300.
constexpr MsgItem kRep413Fx[] = {
    {1, "db",
     "Select Sum(Finals.Debits_1) As TD1, Sum(Finals.Credits_1) As TC1, Sum(Finals.Debits_2) As DD2, "
     "Sum(Finals.Credits_2) As CC2, "
     "Case When Sum(Finals.Debits_1) > Sum(Finals.Credits_1) Then Sum(Finals.Debits_1) - Sum(Finals.Credits_1) "
     "Else 0 End As DD1, "
     "Case When Sum(Finals.Credits_1) > Sum(Finals.Debits_1) Then Sum(Finals.Credits_1) - Sum(Finals.Debits_1) "
     "Else 0 End As CC1 "
     "From Finals Where (Finals.Firm_id = :Firm1 And Finals.Year_id = :Year1) "
     "Or (Finals.Firm_id = :Firm2 And Finals.Year_id = :Year2)",
     MsgTexts::Sql},
    // Both sets' rows of an item side by side, so that the template adds
    // them up per item.
    {2, "q2",
     "Select Acc_type, Firm_id, Item_id, Name_a, Name_e, Year_id, Credits, Debits, "
     "Case When Acc_type = 2 And Credits >= Debits Then Credits - Debits Else 0 End As PofitCredits_, "
     "Case When Acc_type = 2 And Credits < Debits Then Debits - Credits Else 0 End As PofitDebits_, "
     "Case When Acc_type = 1 And Credits <= Debits Then Debits - Credits Else 0 End As LossDebits_, "
     "Case When Acc_type = 1 And Credits > Debits Then Credits - Debits Else 0 End As LossCredits_ "
     "From Table_03 Where ((Firm_id = :Firm1 And Year_id = :Year1) Or (Firm_id = :Firm2 And Year_id = :Year2)) "
     "And Acc_type In (1, 2) "
     "Order By Acc_type, Item_id, Firm_id, Year_id",
     MsgTexts::Sql},
};

constexpr CatalogueDecl kRep413Catalogues[] = {{"Msg", kRep413Msg}, {"Fx", kRep413Fx}};

// One map serves both queries; its keys must match their aliases, including the spelling of the
// Pofit columns.
const db::FieldTypes kRep413Money{{"TD1", db::FieldType::Money},          {"TC1", db::FieldType::Money},
                                  {"DD2", db::FieldType::Money},          {"CC2", db::FieldType::Money},
                                  {"DD1", db::FieldType::Money},          {"CC1", db::FieldType::Money},
                                  {"PofitCredits_", db::FieldType::Money}, {"PofitDebits_", db::FieldType::Money},
                                  {"LossDebits_", db::FieldType::Money},  {"LossCredits_", db::FieldType::Money}};

// Returns 0 when nothing is selected. Callers treat 0 as "not chosen", so an item whose code is 0
// would count as missing.
std::int32_t codeOf(const web::ComboBox* combo) {
  const int i = combo->itemIndex();
  return i < 0 ? 0 : static_cast<std::int32_t>(combo->itemCode(i));
}

}  // namespace

const ScreenDef TRep413::Def = ReportScreenDef("TRep413", "Rep_413", "Merged Balance Sheet", "ميزانية مدمجة",
                                               "Rep413", kRep413Catalogues);

// With firmYear off, the two sets here stand in for a single firm and year choice, and Checks
// tests them itself. The period combos need no handler because nothing is filled from them.
TRep413::TRep413(TUniMainModule& module)
    : ReportForm(module, Def, {.templateName = "Rep413", .firmYear = false}) {
  web::Panel* a = addGroupBox(criteriaPanel(), "grpA", text("الميزانية الأولى", "First balance sheet"));
  web::FieldGrid* ga = addFieldGrid(*a, "pnlA");
  F1a = addField<web::ComboBox>(*ga, "lblF1a", text("الشركة أو المنشأة", "Firm"), "F1a");
  F2a = addField<web::ComboBox>(*ga, "lblF2a", text("العام المالي", "Fiscal year"), "F2a");
  F3a = addField<web::ComboBox>(*ga, "lblF3a", text("الفترة المالية", "Fiscal period"), "F3a");
  web::Panel* b = addGroupBox(criteriaPanel(), "grpB", text("الميزانية الثانية", "Second balance sheet"));
  web::FieldGrid* gb = addFieldGrid(*b, "pnlB");
  F1b = addField<web::ComboBox>(*gb, "lblF1b", text("الشركة أو المنشأة", "Firm"), "F1b");
  F2b = addField<web::ComboBox>(*gb, "lblF2b", text("العام المالي", "Fiscal year"), "F2b");
  F3b = addField<web::ComboBox>(*gb, "lblF3b", text("الفترة المالية", "Fiscal period"), "F3b");
  F1a->changed().connect([this] { Firm_Change(true); });
  F1b->changed().connect([this] { Firm_Change(false); });
  F2a->changed().connect([this] { Year_Change(true); });
  F2b->changed().connect([this] { Year_Change(false); });
}

void TRep413::FxOpen() {
  // Emptied before the connection test, so opening without a session shows no entries from an
  // earlier one.
  for (web::ComboBox* combo : {F1a, F2a, F3a, F1b, F2b, F3b}) combo->clearItems();
  if (!IsSessionConnected(module())) return;
  db::Connection& conn = module().Conn.Database();
  // The query goes through User_Firms, so the lists hold just the firms linked to the signed-in
  // user.
  const CatalogueSql q = Msg().GetSql(899, {module().UserInfo.User_id});
  const auto rows = conn.tryQuery(q.sql, q.params);
  if (!rows) {
    // A failed read is logged rather than raised; the form stays open with empty firm lists.
    AppendLog("F1a: " + conn.lastError());
    return;
  }
  for (std::size_t i = 0; i < rows->size(); ++i)
    for (web::ComboBox* combo : {F1a, F1b}) combo->addItem(rows->value(i, "Firm_id").asInt(), rows->value(i, "FirmName").toText());
}

void TRep413::Firm_Change(bool setA) {
  web::ComboBox* years = setA ? F2a : F2b;
  // Cleared before the firm is examined, so no year of the previous firm remains when no firm is
  // chosen or the read fails.
  years->clearItems();
  const std::int32_t firm = codeOf(setA ? F1a : F1b);
  if (firm != 0 && IsSessionConnected(module())) {
    db::Connection& conn = module().Conn.Database();
    const CatalogueSql q = Msg().GetSql(900, {firm});
    if (const auto rows = conn.tryQuery(q.sql, q.params)) {
      for (std::size_t i = 0; i < rows->size(); ++i)
        years->addItem(rows->value(i, "Year_id").asInt(),
                       DateRangeCaption(rows->value(i, "Date_start"), rows->value(i, "Date_end"), isArabic()));
    } else {
      AppendLog(years->name() + ": " + conn.lastError());
    }
  }
  // Runs on each path, even after a failed read, because the periods still listed belong to the
  // earlier firm and year.
  Year_Change(setA);
}

void TRep413::Year_Change(bool setA) {
  web::ComboBox* periods = setA ? F3a : F3b;
  periods->clearItems();
  const std::int32_t firm = codeOf(setA ? F1a : F1b), year = codeOf(setA ? F2a : F2b);
  // With no firm or year the period list stays empty, which Checks later reports as 102.
  if (firm == 0 || year == 0 || !IsSessionConnected(module())) return;
  db::Connection& conn = module().Conn.Database();
  const CatalogueSql q = Msg().GetSql(901, {firm, year});
  if (const auto rows = conn.tryQuery(q.sql, q.params)) {
    for (std::size_t i = 0; i < rows->size(); ++i)
      periods->addItem(rows->value(i, "Period_id").asInt(),
                       DateRangeCaption(rows->value(i, "Date_start"), db::Value(), isArabic()));
  } else {
    AppendLog(periods->name() + ": " + conn.lastError());
  }
}

TRep413::Set TRep413::chosen(bool setA) const {
  return setA ? Set{codeOf(F1a), codeOf(F2a), codeOf(F3a)} : Set{codeOf(F1b), codeOf(F2b), codeOf(F3b)};
}

// Selections are tested first and need no database. The same firm with two different years is
// accepted, but the same firm-year is refused even when the periods differ.
void TRep413::Checks() {
  const Set a = chosen(true), b = chosen(false);
  if (a.firm == 0 || b.firm == 0) Fail(100);
  if (a.year == 0 || b.year == 0) Fail(101);
  if (a.period == 0 || b.period == 0) Fail(102);
  // One firm-year twice would count its items and results twice.
  if (a.firm == b.firm && a.year == b.year) Fail(101);
  db::Connection& conn = module().Conn.Database();
  // Either firm-year can fail a test, and the message does not say which; the second is not
  // queried when the first has already failed.
  if (AccountsWithoutItem(conn, {a.firm, a.year}) > 0 || AccountsWithoutItem(conn, {b.firm, b.year}) > 0) Fail(103);
  if (!AreJournalsBalanced(conn, {a.firm, a.year, 0}) || !AreJournalsBalanced(conn, {b.firm, b.year, 0})) Fail(104);
  if (!AreJournalsFinalized(conn, {a.firm, a.year, 0}) || !AreJournalsFinalized(conn, {b.firm, b.year, 0})) Fail(105);
}

void TRep413::OpenData() {
  db::Connection& conn = module().Conn.Database();
  const Set a = chosen(true), b = chosen(false);
  db::Transaction tx(conn);
  try {
    // Ascending order, as every taker of two firm-year locks.
    const FirmYear first{std::min(FirmYear{a.firm, a.year}, FirmYear{b.firm, b.year})};
    // std::max returns a reference to one of the temporaries, which end with this statement, so
    // the result is copied into an object. Holding it as a reference would leave it dangling.
    const FirmYear second{std::max(FirmYear{a.firm, a.year}, FirmYear{b.firm, b.year})};
    LockFirmYear(conn, {first.firm, first.year});
    // Both locks are held before anything is written. With one fixed order, two sessions that pick
    // the same pair in opposite slots cannot each hold one lock while waiting for the other.
    LockFirmYear(conn, {second.firm, second.year});
    // For each set the balances come first, as the item totals are built from them. Both sets
    // share the transaction, so a failure in the second also undoes the first.
    for (const Set& s : {a, b}) {
      PrepareStatementBalances(conn, {s.firm, s.year, s.period});
      WriteBalanceSheetItems(conn, {s.firm, s.year, s.period});
    }
  } catch (const std::exception& e) {
    tx.rollback();
    FailPreparation(module(), this, "Rep413", e.what());
  }
  const db::Params sets{{"Firm1", a.firm}, {"Year1", a.year}, {"Firm2", b.firm}, {"Year2", b.year}};
  // Both reads precede the commit, so they see the totals just written while the two locks still
  // keep other runs out.
  ReportData("Q2", catalogue("Fx").GetSql(2), sets, kRep413Money);
  ReportData("Db1", catalogue("Fx").GetSql(1), sets, kRep413Money);
  tx.commit();
}

// Tags 100 to 102 describe the first set and 103 to 105 the second, in the order firm, year,
// period. A combo without a selection gives an empty text; other tags are left unanswered.
std::optional<std::string> TRep413::TagText(int tag) {
  auto comboText = [](const web::ComboBox* combo) { return combo->itemIndex() < 0 ? std::string() : combo->text(); };
  switch (tag) {
    case 100: return ReportBracketsText(comboText(F1a));
    case 101: return comboText(F2a);
    case 102: return comboText(F3a);
    case 103: return ReportBracketsText(comboText(F1b));
    case 104: return comboText(F2b);
    case 105: return comboText(F3b);
    default: return std::nullopt;
  }
}

void TRep413::AfterShow() { close(web::mrOk); }
