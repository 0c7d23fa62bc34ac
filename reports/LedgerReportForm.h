// The parameter form the two general ledgers (Rep_406, Rep_408) share: the
// firm and fiscal year, an account criterion of each report, and the range
//
//   R5 one fiscal period (F5) | R6 dates F6a..F6b (calendar buttons, edits
//   F6a_ and F6b_, both today at start)
//
// and the statement pieces of the leaves' brought-forward and closing
// balances.
//
// Invariants:
//  1. The range runs from the start of its first day to the end of its last
//     day (both included); the period range is the period's own dates.
//  2. Per leaf, brought forward = the year's opening (Accounts.Debits,
//     Credits) plus the lines of the year dated before the range, netted;
//     closing = brought forward plus the range's lines, netted. Money is
//     summed exactly in SQL and nothing else is computed there.
//  3. A typed account number reaches a statement only as a bound integer;
//     text that names no account of the chosen year leaves its name empty,
//     which "Ok" refuses with message 101.
//  4. A firm or year change refills the periods and clears the accounts.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "reports/ReportForm.h"

// The leaves of a ledger with their brought-forward and closing balances:
// all columns of Accounts and TD1, TC1 (lines before the range), BFDebits,
// BFCredits (brought forward, netted), TD2, TC2 (lines in the range),
// EndDebits, EndCredits (closing, netted). ACCOUNTS: the condition on
// Accounts that picks the leaves. Markers :Firm_id, :Year_id, :Date1 (first
// day), :Date2 (the day after the last).
#define LEDGER_LEAVES_SQL(ACCOUNTS)                                                                                  \
  "Select l.*, CASE WHEN l.BFNet > 0 THEN l.BFNet ELSE 0 END As BFDebits, "                                         \
  "CASE WHEN l.BFNet < 0 THEN 0 - l.BFNet ELSE 0 END As BFCredits, "                                                \
  "CASE WHEN l.BFNet + l.TD2 - l.TC2 > 0 THEN l.BFNet + l.TD2 - l.TC2 ELSE 0 END As EndDebits, "                   \
  "CASE WHEN l.BFNet + l.TD2 - l.TC2 < 0 THEN 0 - (l.BFNet + l.TD2 - l.TC2) ELSE 0 END As EndCredits "             \
  "From (Select m.*, m.Debits - m.Credits + m.TD1 - m.TC1 As BFNet From (Select Accounts.*, "                       \
  "COALESCE((Select Sum(j.Debits) From Journals_2 j Where j.Firm_id = Accounts.Firm_id "                            \
  "And j.Year_id = Accounts.Year_id And j.Acc_id = Accounts.Acc_id And j.Journal_date < :Date1), 0) As TD1, "       \
  "COALESCE((Select Sum(j.Credits) From Journals_2 j Where j.Firm_id = Accounts.Firm_id "                           \
  "And j.Year_id = Accounts.Year_id And j.Acc_id = Accounts.Acc_id And j.Journal_date < :Date1), 0) As TC1, "       \
  "COALESCE((Select Sum(j.Debits) From Journals_2 j Where j.Firm_id = Accounts.Firm_id "                            \
  "And j.Year_id = Accounts.Year_id And j.Acc_id = Accounts.Acc_id And j.Journal_date >= :Date1 "                   \
  "And j.Journal_date < :Date2), 0) As TD2, "                                                                        \
  "COALESCE((Select Sum(j.Credits) From Journals_2 j Where j.Firm_id = Accounts.Firm_id "                           \
  "And j.Year_id = Accounts.Year_id And j.Acc_id = Accounts.Acc_id And j.Journal_date >= :Date1 "                   \
  "And j.Journal_date < :Date2), 0) As TC2 "                                                                         \
  "From Accounts Where Accounts.Firm_id = :Firm_id And Accounts.Year_id = :Year_id And Accounts.Acc_main = 0 "      \
  "And " ACCOUNTS ") m) l Order By l.Acc_code"

// An account edit with its picker button and the read-only name beside it.
struct LedgerAccountPick {
  web::Edit* edit = nullptr;
  web::Button* button = nullptr;
  web::Edit* name = nullptr;
};

class LedgerReportForm : public ReportForm {
public:
  LedgerReportForm(TUniMainModule& module, const ScreenDef& def, ReportFrameOptions options);

  void Radio_Click();
  // The name edit beside `pick` gets the account's Name_a in the chosen firm
  // and year, or empty text.
  void Acc_Change(LedgerAccountPick& pick);

  web::RadioGroup* R = nullptr;  // 0 R5 "Fiscal period", 1 R6 "Date range"
  web::ComboBox* F5 = nullptr;
  ReportDatePick* F6a = nullptr;
  ReportDatePick* F6b = nullptr;

protected:
  // An account row (edit `name`, button "btn" + name, name edit name + "Name").
  LedgerAccountPick& addAccountPick(web::FieldGrid& grid, const std::string& name, std::string caption);
  void FillCriteria() override;
  void YearChanged() override;
  // The range checks (102, 103) and the range's dates; the subclass checks
  // its accounts (101) first.
  void Checks() override;
  // The markers every ledger statement shares: firm, year, Date1, Date2.
  db::Params RangeParams() const;
  // Statement types of the leaves' computed money columns.
  static const db::FieldTypes& LeavesTypes();
  // Tags 201 and 202 (the range's dates); others nullopt.
  std::optional<std::string> TagText(int tag) override;
  // The account paths tag 200 prints, read before the render (one query per
  // account).
  void ReadPaths(const db::DataSet& leaves);
  const std::string& PathOf(std::int64_t account) const;
  // GetAccountPathName of an account as it stands (brackets kept), read once
  // per account of a run.
  const std::string& FullPathOf(std::int64_t account);
  std::int64_t AccountOf(const LedgerAccountPick& pick) const;

  IntDate dateFrom_, dateTo_;

private:
  web::FieldGrid* periodRow_ = nullptr;
  web::FieldGrid* dateRows_ = nullptr;
  std::vector<std::unique_ptr<LedgerAccountPick>> accounts_;
  std::map<std::int64_t, std::string> paths_;
  std::map<std::int64_t, std::string> fullPaths_;
};
