// See LedgerReports.h.
#include "ledger/LedgerReports.h"

#include "core/session/MainModule.h"
#include "core/session/Rights.h"
#include "core/session/ServerModule.h"

// Gathers the session values a report needs into one ReportSessionInfo; the firm's lines go in the
// order name, address, phone, fax, and the path comes from ProgramBasePath, not the module.
ReportSessionInfo LedgerReportSession(const TUniMainModule& module) {
  ReportSessionInfo info;
  info.dataFolder = module.DataFolder;
  info.isArabic = module.IsArabic;
  info.userLoggedIn = IsUserLoggedIn(module.UserInfo);
  info.firm = {module.Setup.FirmName, module.Setup.FirmInfo_Address, module.Setup.FirmInfo_Phone,
               module.Setup.FirmInfo_Fax};
  info.appName = ProgramBasePath().string();
  return info;
}
