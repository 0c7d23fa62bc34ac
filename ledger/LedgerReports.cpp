// See LedgerReports.h.
#include "ledger/LedgerReports.h"

#include "core/MainModule.h"
#include "core/Rights.h"
#include "core/ServerModule.h"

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
