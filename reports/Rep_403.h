// Rep_403, procedure "Rep403": the journal voucher print.
//
// PrintJournalVoucher prints one journal (header and lines) on template
// Rep414 without a parameter form; TRep403 only holds the print's catalogue,
// dataset and report component and is never shown while printing (the
// procedure "Rep403" shows it bare, with no controls). The template asks for
// the voucher's own names through RepGetValue.
//
//   PrintJournalVoucher --> holder found or made (hidden) --> Open right of
//   Rep_403 --> journal opened --> Rep414 loaded (never mirrored) --> PDF
//   shown --> holder freed
//
// Invariants:
//  1. Rights are checked on the server at every print; a refused print shows
//     only the right check's message.
//  2. Everything the value callback answers besides the current row (words,
//     user, firm, fiscal year) is read before the report is prepared, so the
//     render touches no database and both of its passes see the same values.
//  3. The amount in words is that of the header's Debits, the journal's local
//     total; a total without words stops the print with a message.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/session/ReportData.h"
#include "core/session/ReportLoader.h"
#include "core/session/Screen.h"
#include "platform/db/DataSet.h"
#include "platform/report/DataSet.h"

class TRep403 : public ScreenForm {
public:
  static const ScreenDef Def;

  explicit TRep403(TUniMainModule& module);

  // The value callback of Rep: the names of the journal voucher (letter case
  // ignored); std::nullopt for any other name.
  std::optional<report::Value> RepGetValue(std::string_view name) const;

  Tx60MsgHolder& msg;
  std::unique_ptr<db::DataSet> db;         // the journal
  std::unique_ptr<DataSetReportData> DB;   // db as the report reads it
  report::TableDataSet dbr{{"Dummy"}};     // "dbu", without rows
  ReportComponent Rep;

  // The journal being printed.
  std::int32_t Firm_id = 0, Year_id = 0, Period_id = 0, Journal_id = 0;
  // The answers that do not come from the current row, read before printing.
  std::string TotalName, UserName, FirmName, FiscalYear;
};

// Prints the journal voucher of one journal in the calling session. `print`
// (1 print, 0 preview) makes no difference: both show the PDF. Throws
// std::logic_error off a session's event.
void PrintJournalVoucher(std::int32_t firm, std::int32_t year, std::int32_t period, int print,
                         std::int32_t journal);
