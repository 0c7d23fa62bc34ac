// The general ledgers' shared form; see LedgerReportForm.h.
#include "reports/LedgerReportForm.h"

#include "components/IntDate.h"
#include "core/session/DataHelpers.h"
#include "core/session/FirmYearDb.h"
#include "core/session/MainModule.h"
#include "core/session/Messages.h"
#include "ledger/Accounts.h"
#include "platform/db/DateTime.h"
#include "shell/AskForRangeF.h"

namespace {

// Runs the criteria part of a ledger: account edits with a name lookup, a range given by fiscal
// period or by dates, and the account paths the report prints. Whichever way the range is chosen,
// Checks reduces it to dateFrom_ and dateTo_, which RangeParams and TagText then read, so Checks
// must pass before either is used. Paths are cached by account number for one run, and ReadPaths
// starts a run by emptying those caches.
IntDate ledgerDate(const db::Value& v) { return v.isNull() ? IntDate() : IntDate(v.asDateTime().dateNumber()); }

}  // namespace

LedgerReportForm::LedgerReportForm(TUniMainModule& module, const ScreenDef& def, ReportFrameOptions options)
    : ReportForm(module, def, std::move(options)) {
  web::Panel* range = addGroupBox(criteriaPanel(), "grpRange", text("  الفترة  ", "  Range  "));
  R = range->add<web::RadioGroup>("R");
  R->setItems({text("فترة مالية", "Fiscal period"), text("فترة زمنية", "Date range")});
  R->setColumns(2);
  R->setItemIndex(0);
  R->changed().connect([this] { Radio_Click(); });
  periodRow_ = addFieldGrid(*range, "pnlF5");
  F5 = addField<web::ComboBox>(*periodRow_, "lblF5", text("الفترة المالية", "Fiscal period"), "F5");
  dateRows_ = addFieldGrid(*range, "pnlF6");
  F6a = &addDatePick(*dateRows_, "F6a", text("من تاريخ", "From date"));
  F6b = &addDatePick(*dateRows_, "F6b", text("إلى تاريخ", "To date"));
  Radio_Click();
}

LedgerAccountPick& LedgerReportForm::addAccountPick(web::FieldGrid& grid, const std::string& name,
                                                    std::string caption) {
  auto pick = std::make_unique<LedgerAccountPick>();
  grid.add<web::Label>("lbl" + name, std::move(caption));
  auto* row = grid.add<web::Panel>("pnl" + name);
  row->setFlow(web::Flow::Row);
  pick->edit = row->add<web::Edit>(name);
  pick->button = row->add<web::Button>("btn" + name, "...");
  pick->name = row->add<web::Edit>(name + "Name");
  pick->name->setReadOnly(true);
  // The change handler keeps this raw pointer. It stays valid when accounts_ grows, since the
  // vector moves the unique_ptr and not the object it owns.
  LedgerAccountPick* p = pick.get();
  pick->edit->changed().connect([this, p] { Acc_Change(*p); });
  accounts_.push_back(std::move(pick));
  return *p;
}

void LedgerReportForm::Radio_Click() {
  periodRow_->setVisible(R->itemIndex() == 0);
  dateRows_->setVisible(R->itemIndex() == 1);
}

std::int64_t LedgerReportForm::AccountOf(const LedgerAccountPick& pick) const {
  // Text that is not a whole number counts as account 0.
  return TypedInteger(pick.edit->text()).value_or(0);
}

void LedgerReportForm::Acc_Change(LedgerAccountPick& pick) {
  std::string name;
  const std::optional<std::int64_t> account = TypedInteger(pick.edit->text());
  // The name stays empty when the text is no number, the session is not connected, the query gives
  // no result, or no row matches, so an old name never remains beside a new number.
  if (account && IsSessionConnected(module())) {
    const auto rows = module().Conn.Database().tryQuery(
        "Select Name_a From Accounts Where Firm_id = :Firm_id And Year_id = :Year_id And Acc_id = :Acc_id",
        {{"Firm_id", FirmCode()}, {"Year_id", YearCode()}, {"Acc_id", *account}});
    if (rows && !rows->empty() && !rows->value(0, 0).isNull()) name = rows->value(0, 0).toText();
  }
  pick.name->setText(std::move(name));
}

void LedgerReportForm::FillCriteria() { fillPeriods(*F5); }

void LedgerReportForm::YearChanged() {
  fillPeriods(*F5);
  // Account numbers belong to a firm and year, so both the number and the name found for it are
  // dropped.
  for (auto& pick : accounts_) {
    pick->edit->setText({});
    pick->name->setText({});
  }
}

void LedgerReportForm::Checks() {
  if (R->itemIndex() == 0) {
    if (F5->itemIndex() < 0) Fail(102);
    // Cleared before the lookup so that a failed query or a missing period ends in message 102
    // below instead of reusing the dates of an earlier run.
    dateFrom_ = dateTo_ = IntDate();
    if (IsSessionConnected(module())) {
      const auto rows = module().Conn.Database().tryQuery(
          "Select Date_start, Date_end From Fiscal_Periods Where Firm_id = :Firm_id And Year_id = :Year_id "
          "And Period_id = :Period_id",
          {{"Firm_id", FirmCode()}, {"Year_id", YearCode()}, {"Period_id", F5->itemCode(F5->itemIndex())}});
      if (rows && !rows->empty()) {
        dateFrom_ = ledgerDate(rows->value(0, "Date_start"));
        dateTo_ = ledgerDate(rows->value(0, "Date_end"));
      }
    }
    if (!dateFrom_.toDbDate() || !dateTo_.toDbDate()) Fail(102);
  } else {
    // Equal dates pass and give a range of one day.
    if (!F6a->date.toDbDate() || !F6b->date.toDbDate() || F6a->date > F6b->date) Fail(103);
    dateFrom_ = F6a->date;
    dateTo_ = F6b->date;
  }
}

db::Params LedgerReportForm::RangeParams() const {
  return {{"Firm_id", FirmCode()},
          {"Year_id", YearCode()},
          {"Date1", *dateFrom_.toDbDate()},
          {"Date2", *dateTo_.nextDay().toDbDate()}};
}

const db::FieldTypes& LedgerReportForm::LeavesTypes() {
  static const db::FieldTypes types = [] {
    db::FieldTypes t;
    // These names follow the columns of LEDGER_LEAVES_SQL. For example, Debits 100, Credits 30,
    // TD1 20 and TC1 50 give BFNet 40, so BFDebits is 40 and BFCredits 0; with TD2 10 and TC2 80
    // the closing net is -30, so EndDebits is 0 and EndCredits 30.
    for (const char* f : {"Debits", "Credits", "TD1", "TC1", "BFNet", "BFDebits", "BFCredits", "TD2", "TC2",
                          "EndDebits", "EndCredits"})
      t[f] = db::FieldType::Money;
    return t;
  }();
  return types;
}

std::optional<std::string> LedgerReportForm::TagText(int tag) {
  if (tag == 201) return SessionDateText(isArabic(), dateFrom_.number());
  if (tag == 202) return SessionDateText(isArabic(), dateTo_.number());
  return std::nullopt;
}

void LedgerReportForm::ReadPaths(const db::DataSet& leaves) {
  // Both maps are keyed by account number alone, so paths of another firm or year must not survive
  // into this run.
  paths_.clear();
  fullPaths_.clear();
  for (std::size_t i = 0; i < leaves.recordCount(); ++i) {
    const std::int64_t account = leaves.valueAt(i, "Acc_id").asInt();
    // An account that occurs in several rows is resolved once.
    if (!paths_.contains(account)) paths_[account] = ReportBracketsText(FullPathOf(account));
  }
}

const std::string& LedgerReportForm::FullPathOf(std::int64_t account) {
  auto it = fullPaths_.find(account);
  // Only the first request for an account runs GetAccountPathName. The returned reference stays
  // valid until ReadPaths clears the map, as std::map does not move its elements on insertion.
  if (it == fullPaths_.end())
    it = fullPaths_.emplace(account, GetAccountPathName(module().Conn.Database(), {FirmCode(), YearCode()}, account))
             .first;
  return it->second;
}

const std::string& LedgerReportForm::PathOf(std::int64_t account) const {
  // An account ReadPaths did not meet yields this shared empty text; no query is run from here.
  static const std::string none;
  const auto it = paths_.find(account);
  return it == paths_.end() ? none : it->second;
}
