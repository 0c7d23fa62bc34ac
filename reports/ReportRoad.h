// The report road: the steps from a print's statements to its PDF that every
// report shares, as plain functions, so that the report forms and the prints
// without a form (journal voucher, receipts) go the same way.
//
//   ReportSessionInfo info = ReportSessionOf(module);
//   auto db = OpenReportDataSet(module, "dbx", Fx.GetSql(1), {{"Trans_id", n}});
//   ReportComponent rep;
//   if (!LoadSessionReport(rep, "Rep415-1", info, Mirroring::ForEnglish)) return;
//   rep.setVariable("_FirmName", ReportFirmName(module, module.CurrentFirm()));
//   DataSetReportData rows(*db);
//   rep.bindDataSet("dbx", rows);
//   ShowReport(rep, info);
//
// Invariants:
//  1. Values reach the statements only as bound parameters.
//  2. A statement that cannot be opened shows the database error and the
//     statement, logs both, and ends the event: no report is prepared without
//     its rows, so nothing plausible-looking but wrong is ever printed.
//  3. The session information comes from the session module alone; no print
//     assembles the firm lines or the language by hand.
#pragma once

#include <functional>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "components/MsgHolder.h"
#include "core/session/ReportLoader.h"
#include "platform/db/DataSet.h"

class TUniMainModule;

// Which templates are mirrored left to right for English sessions.
enum class Mirroring { ForEnglish, Never };

// What the report routines need of the session: data folder, language,
// whether a user is logged in, the firm lines of the settings record and the
// program base path.
ReportSessionInfo ReportSessionOf(const TUniMainModule& module);

// A firm name as reports print it: every "[" becomes "(" and every "]" ")".
std::string ReportBracketsText(std::string_view text);

// Name_a of the firm (table Firms) with the brackets replaced; empty when the
// firm has no row or the lookup fails.
std::string ReportFirmName(TUniMainModule& module, std::int32_t firm);

// Opens the catalogue statement read-only on the session connection, its "@"
// slots bound as GetSql made them and its ":Name" markers from `named`.
// `types` declares computed money columns. On failure (invariant 2) the box
// and the log line come from OpenFormDataSet, then the event is abandoned.
// `prepare`, when given, runs on the dataset before it opens (calculated
// fields and their handler).
std::unique_ptr<db::DataSet> OpenReportDataSet(TUniMainModule& module, const CatalogueSql& statement,
                                               const db::Params& named = {}, const db::FieldTypes& types = {},
                                               const std::function<void(db::DataSet&)>& prepare = {});

// LoadReport of the session's language, then, for an English session and
// Mirroring::ForEnglish, MirrorReport with left alignment turned right. False
// when the template cannot be loaded (the loader has shown its message).
bool LoadSessionReport(ReportComponent& rep, std::string_view templateName, const ReportSessionInfo& info,
                       Mirroring mirroring);
