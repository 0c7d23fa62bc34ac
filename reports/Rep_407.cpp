// TRep407: see Rep_407.h.
#include "reports/Rep_407.h"

#include "components/MsgHolder.h"
#include "core/session/DataHelpers.h"
#include "core/session/FirmYearDb.h"
#include "core/session/MainModule.h"
#include "core/session/Messages.h"
#include "ledger/Journals.h"
#include "ledger/StatementBalances.h"
#include "platform/report/Value.h"
#include "reports/BalanceReports.h"

namespace {

constexpr MsgItem kRep407Msg[] = {
    {100, "بيانات الفترة المالية غير صحيحة.", "Incorrect fiscal period."},
    {101, "ميزان المراجعة (حتى المستوى رقم @)", "", MsgTexts::ArabicOnly},
    {102, "ميزان المراجعة لجميع الحسابات", "", MsgTexts::ArabicOnly},
    {103, "هناك بعض القيود غير متزنة.", "Some journals are not balanced."},
    {104, "بيانات المنشأة أو العام المالي غير صحيحة.", "Incorrect firm or fiscal year."},
};

constexpr CatalogueDecl kRep407Catalogues[] = {{"Msg", kRep407Msg}};

std::string amountText(db::Money m) { return report::formatNumber(ReportMoney(m), "#,##0.00"); }

}  // namespace

const ScreenDef TRep407::Def =
    ReportScreenDef("TRep407", "Rep_407", "Balance Sheet", "ميزان المراجعة", "Rep407", kRep407Catalogues);

TRep407::TRep407(TUniMainModule& module)
    : ReportForm(module, Def, {.templateName = "Rep407", .firmMessage = 104}) {
  F1 = addField<web::ComboBox>(criteriaFields(), "lblF1", text("الفترة المالية", "Fiscal period"), "F1");
  web::Panel* levels = addGroupBox(criteriaPanel(), "grpLevel", text("المستوى", "Level"));
  R = levels->add<web::RadioGroup>("R");
  R->setItems({text("حتى المستوى:", "Up to level:"), text("جميع المستويات", "All levels")});
  R->changed().connect([this] { Radio_Click(); });
  F2 = levels->add<web::Edit>("F2");
  F2->setMaxLength(3);
  C1 = criteriaPanel().add<web::CheckBox>("C1", text("إظهار الحسابات التي بدون رصيد", "Show accounts with zero balance"));
}

// A non-empty result counts as failure: the error goes to LastError, the log and a message, but
// the form still opens. Without a connection the rebuild is skipped.
void TRep407::FxOpen() {
  // Every marked year is brought up to date before anything is chosen.
  if (IsSessionConnected(module())) {
    std::string error;
    if (!RebuildMarkedYears(module().Conn.Database(), &error).empty()) {
      module().LastError = error;
      AppendLog("DoRebuild: " + error);
      ShowMsg(this, error);
    }
  }
  ReportForm::FxOpen();
}

void TRep407::FillCriteria() {
  fillPeriods(*F1, true);
  // The constructor leaves R without a choice; the first fill sets it to 0, and later fills keep
  // the user's choice.
  if (R->itemIndex() < 0) R->setItemIndex(0);
  Radio_Click();
}

void TRep407::YearChanged() { fillPeriods(*F1, true); }

void TRep407::Radio_Click() { F2->setVisible(R->itemIndex() == 0); }

void TRep407::Checks() {
  if (F1->itemIndex() < 0) Fail(100);
}

// Settles level_, which OpenData and TagText read, so it has to run before them. With all levels
// chosen the deepest level is used; otherwise ReportLevel derives it from the typed text and the
// deepest level. The box is rewritten to show the level in use.
void TRep407::PrepareBalances() {
  db::Connection& conn = module().Conn.Database();
  const std::int32_t firm = FirmCode(), year = YearCode();
  const std::int32_t deepest = DeepestAccountLevel(conn, {firm, year});
  level_ = R->itemIndex() == 1 ? deepest : ReportLevel(F2->text(), deepest);
  F2->setText(std::to_string(level_));
  // The rebuild comes before OpenData reads the balances, so the report is not printed from
  // outdated finals. An exception ends in FailPreparation with its text.
  if (IsFinalsRebuildNeeded(conn, {firm, year})) {
    try {
      DoRebuild(conn, {firm, year});
    } catch (const std::exception& e) {
      FailPreparation(module(), this, "DoRebuild", e.what());
    }
  }
  if (!AreJournalsBalanced(conn, {firm, year, 0})) Fail(103);
}

void TRep407::OpenData() {
  const std::int32_t firm = FirmCode(), year = YearCode();
  const std::int32_t period = static_cast<std::int32_t>(F1->itemCode(F1->itemIndex()));
  const LevelRule rule{.allLevels = R->itemIndex() == 1, .level = level_};
  const std::vector<StatementRow> rows =
      ReadStatementRows(module().Conn.Database(), {firm, year, period}, rule);
  periodText_ = GetFiscalPeriodText(module(), firm, year, period);

  report::TableDataSet& db = ReportTable("db", {"Acc_code", "Name_a", "Acc_main", "Acc_level", "Debits_2", "Credits_2",
                                                "Debits", "Credits", "Debits_1", "Credits_1", "DD2", "CC2", "DD", "CC",
                                                "DD1", "CC1"});
  // The totals are members and outlast a print, so they are reset here; otherwise a second print
  // would add to the first.
  totalStart_ = totalMovement_ = totalEnd_ = {};
  const bool showZero = C1->isChecked();
  for (const StatementRow& row : rows) {
    const AccountPeriodBalance& f = row.figures;
    // Totals are added before the zero test below. An account with start 500 debit, movement 500
    // credit and end zero is hidden unless C1 is checked, yet its start and movement stay in the
    // totals.
    if (row.counts) {
      totalStart_ = totalStart_ + f.start;
      totalMovement_ = totalMovement_ + f.movement;
      totalEnd_ = totalEnd_ + f.end;
    }
    if (!showZero && f.end.debit.isZero() && f.end.credit.isZero()) continue;
    const DebitCredit none;
    // Rows that do not count keep their figures in the Debits and Credits columns but carry none
    // in the DD and CC ones, so a sum over the latter takes in counted rows alone.
    const DebitCredit& s = row.counts ? f.start : none;
    const DebitCredit& m = row.counts ? f.movement : none;
    const DebitCredit& e = row.counts ? f.end : none;
    // Values must follow the order of the column names above: end, movement, start. The suffix 2
    // stands for the end, 1 for the start, and no suffix for the movement.
    db.addRow({report::Value::text(f.code), report::Value::text(f.name), report::Value::boolean(f.isMain),
               report::Value::integer(f.level), ReportMoney(f.end.debit), ReportMoney(f.end.credit),
               ReportMoney(f.movement.debit), ReportMoney(f.movement.credit), ReportMoney(f.start.debit),
               ReportMoney(f.start.credit), ReportMoney(e.debit), ReportMoney(e.credit), ReportMoney(m.debit),
               ReportMoney(m.credit), ReportMoney(s.debit), ReportMoney(s.credit)});
  }
}

// Reads the totals gathered by OpenData, so it must run after it.
void TRep407::SetVariables() {
  Rep.setVariable("_TotDebits_1", amountText(totalStart_.debit));
  Rep.setVariable("_TotCredits_1", amountText(totalStart_.credit));
  Rep.setVariable("_TotDebits", amountText(totalMovement_.debit));
  Rep.setVariable("_TotCredits", amountText(totalMovement_.credit));
  Rep.setVariable("_TotDebits_2", amountText(totalEnd_.debit));
  Rep.setVariable("_TotCredits_2", amountText(totalEnd_.credit));
}

// With level 3 the "@" of item 101 becomes 3; item 102 has no mark and stays as it is. periodText_
// is set in OpenData, so the tag has to be asked for after it.
std::optional<std::string> TRep407::TagText(int tag) {
  if (tag != 200) return std::nullopt;
  std::string title = R->itemIndex() == 0 ? Msg().GetItem(101) : Msg().GetItem(102);
  if (const std::size_t at = title.find('@'); at != std::string::npos)
    title.replace(at, 1, std::to_string(level_));
  return title + "\n" + periodText_;
}

void TRep407::AfterShow() { F1->setFocus(); }
