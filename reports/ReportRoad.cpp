// The report road; see ReportRoad.h.
#include "reports/ReportRoad.h"

#include "core/session/DataHelpers.h"
#include "core/session/MainModule.h"
#include "core/session/Rights.h"
#include "core/session/ServerModule.h"
#include "platform/web/Abandon.h"

// Supplies the pieces a printed report is put together from: the session's settings, the firm's
// name, the opened rows and the loaded template. The functions share no state; LoadSessionReport
// takes its language from the ReportSessionInfo it is passed. Failures differ in weight: a firm
// name that cannot be read becomes empty text, a template that fails to load returns false, and a
// statement that does not open throws web::Abandon.
ReportSessionInfo ReportSessionOf(const TUniMainModule& module) {
  ReportSessionInfo info;
  info.dataFolder = module.DataFolder;
  info.isArabic = module.IsArabic;
  info.userLoggedIn = IsUserLoggedIn(module.UserInfo);
  info.firm.FirmName = module.Setup.FirmName;
  info.firm.FirmInfo_Address = module.Setup.FirmInfo_Address;
  info.firm.FirmInfo_Phone = module.Setup.FirmInfo_Phone;
  info.firm.FirmInfo_Fax = module.Setup.FirmInfo_Fax;
  info.appName = ProgramBasePath().string();
  return info;
}

std::string ReportBracketsText(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '[') c = '(';
    else if (c == ']') c = ')';
  }
  return out;
}

std::string ReportFirmName(TUniMainModule& module, std::int32_t firm) {
  if (!IsSessionConnected(module)) return {};
  try {
    const db::Value v = module.Conn.Database()
                            .query("Select Name_a From Firms Where Firm_id = :Firm_id", {{"Firm_id", firm}})
                            .scalar();
    return v.isNull() ? std::string() : ReportBracketsText(v.asText());
  } catch (const std::exception& e) {
    // Logged and swallowed, so a failed lookup costs the report only its firm name.
    SessionSink(module).Log(std::string("ReportFirmName: ") + e.what());
    return {};
  }
}

std::unique_ptr<db::DataSet> OpenReportDataSet(TUniMainModule& module, const CatalogueSql& statement,
                                               const db::Params& named, const db::FieldTypes& types,
                                               const std::function<void(db::DataSet&)>& prepare) {
  auto ds = std::make_unique<db::DataSet>();
  // Runs before the parameters are assigned, so parameter values set inside `prepare` are replaced
  // by the next step.
  if (prepare) prepare(*ds);
  ds->params() = statement.params;
  // Must follow the assignment above, which replaces the whole parameter set; the other way round
  // the named values would be lost.
  for (const auto& [name, value] : named.named()) ds->params().set(name, value);
  if (!types.empty()) ds->setFieldTypes(types);
  if (!OpenFormDataSet(module, *ds, true, statement.sql)) throw web::Abandon();
  return ds;
}

bool LoadSessionReport(ReportComponent& rep, std::string_view templateName, const ReportSessionInfo& info,
                       Mirroring mirroring) {
  if (!LoadReport(rep, templateName, info)) return false;
  // Mirroring works on the loaded template, so it comes after the load succeeds.
  if (!info.isArabic && mirroring == Mirroring::ForEnglish) MirrorReport(rep, true);
  return true;
}
