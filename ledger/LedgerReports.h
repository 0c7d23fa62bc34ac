// What the ledger's list screens hand the report loader of their session.
#pragma once

#include "core/session/ReportLoader.h"

class TUniMainModule;

// The session's data folder, language, login, firm lines and program path.
ReportSessionInfo LedgerReportSession(const TUniMainModule& module);
