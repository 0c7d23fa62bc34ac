// The ledger routines on the session connection (see SessionLedger.h).
#include "ledger/SessionLedger.h"

#include "core/session/MainModule.h"
#include "core/session/Messages.h"
#include "ledger/Balances.h"
#include "ledger/Journals.h"
#include "ledger/Periods.h"
#include "platform/web/Abandon.h"

#include <exception>
#include <memory>
#include <string>

namespace {

void reportLedgerFailure(TUniMainModule& module, std::string_view routine, std::string_view text) {
  module.LastError = std::string(text);
  // The routine's name goes into the log line only, as in "DoRebuild: ..." followed by the error
  // text; the box shows the text alone.
  AppendCoreLog(module.CoreLogFile(), std::string(routine) + ": " + std::string(text));
  ShowMsg(nullptr, text);
}

// Runs `work` on the session connection; a failure is reported and gives false.
template <class Work>
bool runSessionLedger(TUniMainModule& module, std::string_view routine, bool reloadSettings, Work&& work) {
  // UpdateFinals passes false because it has loaded the settings itself by then; DoRebuild and
  // CheckDateInPeriod run without a reload.
  if (reloadSettings) module.LoadSettings(module.UserInfo.User_id);
  try {
    work(module.Conn.Database());
    return true;
  } catch (const web::Abandon&) {
    // An abandoned event is not a ledger failure. This handler has to stand before the general
    // one, so that the exception reaches the event loop without being logged or shown here.
    throw;
  } catch (const std::exception& e) {
    reportLedgerFailure(module, routine, e.what());
    return false;
  }
}

}  // namespace

bool UpdateAccountPeriods(TUniMainModule& module, FirmYearPeriod at, std::int64_t account) {
  return runSessionLedger(module, "UpdateAccountPeriods", true, [&](db::Connection& conn) {
    UpdateAccountBalances(conn, at, account);
  });
}

bool RollUpMainAccounts(TUniMainModule& module, FirmYear book) {
  // The inner call takes a db::Connection first, so it resolves to the overload of Balances.h and
  // does not call this function again. The other wrappers with a namesake rely on the same
  // difference.
  return runSessionLedger(module, "RollUpMainAccounts", true,
                          [&](db::Connection& conn) { RollUpMainAccounts(conn, book); });
}

bool DeleteJournals(TUniMainModule& module, FirmYearPeriod at, std::int32_t journal) {
  return runSessionLedger(module, "DeleteJournals", true,
                          [&](db::Connection& conn) { DeleteJournals(conn, at, journal); });
}

bool AreJournalsBalanced(TUniMainModule& module, FirmYearPeriod at) {
  // Stays false when the read throws before assigning it, which is why the result of
  // runSessionLedger can be ignored below.
  bool balanced = false;
  runSessionLedger(module, "AreJournalsBalanced", true,
                   [&](db::Connection& conn) { balanced = AreJournalsBalanced(conn, at); });
  return balanced;
}

bool UpdateFinals(TUniMainModule& module, FirmYearPeriod at) {
  // Loaded here because the totals are read before runSessionLedger is entered.
  module.LoadSettings(module.UserInfo.User_id);
  DebitCredit totals[2];
  const std::int32_t types[2] = {3, 4};  // expenses, income
  // Both totals are read before anything is written, so a failure on the second leaves Finals as
  // it was.
  for (int i = 0; i < 2; ++i) {
    std::unique_ptr<db::DataSet> dF = module.OpenDF(at.firm, at.year, at.period, types[i]);
    if (!dF) {
      reportLedgerFailure(module, "UpdateFinals", module.LastError);
      return false;
    }
    auto amount = [&](std::string_view field) {
      const db::Value& v = dF->field(field);
      return v.isNull() ? db::Money() : v.asMoney();
    };
    totals[i] = {amount("D"), amount("C")};
  }
  return runSessionLedger(module, "UpdateFinals", false, [&](db::Connection& conn) {
    // NetResult gets expenses first and income second, the order of `types`.
    WriteFinals(conn, at, NetResult(totals[0], totals[1]));
  });
}

bool DoRebuild(TUniMainModule& module, FirmYear book) {
  return runSessionLedger(module, "DoRebuild", false, [&](db::Connection& conn) { DoRebuild(conn, book); });
}

bool CheckDateInPeriod(TUniMainModule& module, FirmYearPeriod at, const db::DateTime& date) {
  bool inPeriod = false;
  // Two different negatives are kept apart: a false return means the period could not be read,
  // while inPeriod left false means the date lies outside it. Both end the event, so a caller that
  // gets control back has a date within the period.
  if (!runSessionLedger(module, "CheckDateInPeriod", false, [&](db::Connection& conn) {
        inPeriod = IsDateInPeriod(conn, at, date.dateNumber());
      }))
    throw web::Abandon();  // the failure is shown already
  if (!inPeriod) ShowMsgAndAbort(module.LangText(DateOutOfPeriodArabic, DateOutOfPeriodEnglish));
  return true;
}
