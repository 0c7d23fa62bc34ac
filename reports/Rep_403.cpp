// The journal voucher print; see Rep_403.h.
#include "reports/Rep_403.h"

#include <stdexcept>

#include "core/session/DataHelpers.h"
#include "core/session/FirmYearDb.h"
#include "core/session/MainModule.h"
#include "core/session/Messages.h"
#include "core/session/RightsCheck.h"
#include "platform/report/Value.h"
#include "platform/web/Session.h"
#include "reports/AmountInWords.h"
#include "reports/ReportRoad.h"

namespace {

// The journal: one row per line with the header repeated. The header keeps
// its column names; the line columns that repeat one carry "_1". Lines come
// in the journal editor's order, debits first.
constexpr MsgItem kRep403Msg[] = {
    {1, "db",
     "Select J1.Firm_id, J1.Year_id, J1.Period_id, J1.Journal_id, J1.Journal_date, J1.Notes, J1.Curr_id, "
     "J1.Factor, J1.FDebits, J1.FCredits, J1.Debits, J1.Credits, J1.DCount, J1.CCount, J1.Posted, J1.User_id, "
     "J1.User_date, Table_01.Name_a, "
     "J2.Firm_id As Firm_id_1, J2.Year_id As Year_id_1, J2.Period_id As Period_id_1, "
     "J2.Journal_id As Journal_id_1, J2.Journal_date As Journal_date_1, J2.Doc_id, J2.Doc_serial, J2.Remarks, "
     "J2.Acc_id, J2.Curr_id As Curr_id_1, J2.FDebits As FDebits_1, J2.FCredits As FCredits_1, "
     "J2.Debits As Debits_1, J2.Credits As Credits_1, J2.Cost_id, J2.Acc_2, "
     "Table_02.Name_a As CostName, Firms.Name_a As FirmName, Accounts.Name_a As AccName, "
     "Table_04.Name_a As DocName "
     "From Journals_1 J1 "
     "Left Join Table_01 On Table_01.Curr_id = J1.Curr_id "
     "Left Join Journals_2 J2 On J2.Firm_id = J1.Firm_id And J2.Year_id = J1.Year_id "
     "And J2.Period_id = J1.Period_id And J2.Journal_id = J1.Journal_id "
     "Left Join Table_02 On Table_02.Firm_id = J2.Firm_id And Table_02.Year_id = J2.Year_id "
     "And Table_02.Cost_id = J2.Cost_id "
     "Left Join Firms On Firms.Firm_id = J2.Firm_id "
     "Left Join Accounts On Accounts.Firm_id = J2.Firm_id And Accounts.Year_id = J2.Year_id "
     "And Accounts.Acc_id = J2.Acc_id "
     "Left Join Table_04 On Table_04.Doc_id = J2.Doc_id "
     "Where J1.Firm_id = :Firm_id And J1.Year_id = :Year_id And J1.Period_id = :Period_id "
     "And J1.Journal_id = :Journal_id "
     "Order By J2.Credits, J2.Acc_id, J2.Cost_id",
     MsgTexts::Sql},
};

constexpr CatalogueDecl kRep403Catalogues[] = {{"msg", kRep403Msg}};

// The session's holder, made hidden when there is none.
TRep403& rep403Of(TUniMainModule& module) {
  // The session must exist here; PrintJournalVoucher tests for it before calling.
  web::Session& session = *module.session();
  // A form that is already closing is passed over and a new holder is added in its place.
  if (auto* f = dynamic_cast<TRep403*>(session.findForm(ScreenFormName(TRep403::Def))); f && !f->isClosing()) return *f;
  return *session.addForm(std::make_unique<TRep403>(module));
}

// A failed lookup is logged and gives an empty name, so the voucher still prints. A null user id
// is answered without a query.
std::string userNameOf(TUniMainModule& module, const db::Value& userId) {
  if (userId.isNull()) return {};
  try {
    const db::Value v = module.Conn.Database()
                            .query("Select User_name From secUsers Where User_id = :User_id", {{"User_id", userId}})
                            .scalar();
    return v.toText();
  } catch (const std::exception& e) {
    SessionSink(module).Log(std::string("PrintJournalVoucher: ") + e.what());
    return {};
  }
}

}  // namespace

const ScreenDef TRep403::Def{
    .formClass = "TRep403",
    .key = "Rep_403",
    .english = "Journal details",
    .arabic = "قيد اليومية",
    .proc = "Rep403",
    .right = OpenRight::Open,
    .instances = Instances::Single,
    .catalogues = kRep403Catalogues,
};

// The catalogue name "msg" must match the one declared in kRep403Catalogues.
TRep403::TRep403(TUniMainModule& module) : ScreenForm(module, Def), msg(catalogue("msg")) {
  setCaption(text(Def.arabic, Def.english));
  // The callback keeps a pointer to this form, which also owns Rep.
  Rep.setValueCallback([this](std::string_view name) { return RepGetValue(name); });
}

// Some names are answered from a differently named column: "fdebits" gives Debits and "fcredits"
// gives Credits, not the columns FDebits and FCredits.
std::optional<report::Value> TRep403::RepGetValue(std::string_view name) const {
  const std::string n = report::lowerName(name);
  // The fields read this way are all header columns, which the statement repeats on each line's
  // row, so the answer does not depend on which line is current.
  auto row = [this](std::string_view field) { return Rep.currentValue("DB", field); };
  // Taken from the form and not from the row, so it is there even when the statement returned
  // nothing.
  if (n == "journal_id") return report::Value::integer(Journal_id);
  if (n == "journal_date" || n == "period_id" || n == "factor") return row(name);
  if (n == "currname") return row("Name_a");
  if (n == "fdebits") return row("Debits");
  if (n == "fcredits") return row("Credits");
  if (n == "totalname") return report::Value::text(TotalName);
  if (n == "notes") return report::Value::text(report::displayText(row("Notes")));
  if (n == "userdate") return row("User_date");
  if (n == "username") return report::Value::text(UserName);
  if (n == "firmname") return report::Value::text(FirmName);
  if (n == "fiscalyear") return report::Value::text(FiscalYear);
  return std::nullopt;
}

void PrintJournalVoucher(std::int32_t firm, std::int32_t year, std::int32_t period, int print,
                         std::int32_t journal) {
  (void)print;  // printing and previewing show the same PDF
  TUniMainModule* module = UniMainModule();
  if (!module || !module->session()) throw std::logic_error("PrintJournalVoucher: not on a session's event");

  TRep403& form = rep403Of(*module);
  form.Firm_id = firm;
  form.Year_id = year;
  form.Period_id = period;
  form.Journal_id = journal;
  // Checked before the statement is opened, so a refused print reads no journal.
  CheckCanOpen(*module, TRep403::Def.key);

  // DB was built over the old *db, so the view is released before the next line replaces the
  // dataset.
  form.DB.reset();
  form.db = OpenReportDataSet(*module, form.msg.GetSql(1),
                              {{"Firm_id", firm}, {"Year_id", year}, {"Period_id", period}, {"Journal_id", journal}});
  // Without a row no field is read: the total stays a default Money and the user name stays empty.
  const bool hasRow = form.db->recordCount() > 0;
  // Debits is the header's total, so the first row is enough. Two debit lines of 60 and 40 carry
  // Debits_1 of 60 and 40, but both rows have Debits 100, and 100 is put into words.
  const db::Money total = hasRow ? FieldAsCurr(*form.db, "Debits") : db::Money();
  const auto words = PrintedAmountText(total, module->IsArabic, CurrencyNounsOf(module->Setup));
  // This call must not return, since the next line dereferences words.
  if (!words) ShowMsgAndAbort(AmountInWordsRefusal(total, module->IsArabic));
  form.TotalName = *words;
  form.UserName = hasRow ? userNameOf(*module, form.db->field("User_id")) : std::string();
  // Uses the firm passed in, which need not be the session's current one.
  form.FirmName = ReportFirmName(*module, firm);
  form.FiscalYear = GetFiscalYearText(*module, firm, year);

  const ReportSessionInfo info = ReportSessionOf(*module);
  // If the template does not load, the print ends here without reaching close(), as it does when
  // ShowReport returns an empty result. The holder then stays in the session, and rep403Of can
  // find it at the next print.
  if (!LoadSessionReport(form.Rep, "Rep414", info, Mirroring::Never)) return;
  // A bare name is a variable before it is asked of the callback: the
  // loader's FirmName (the settings' firm) gives way to the journal's firm.
  form.Rep.setVariable("FirmName", form.FirmName);
  // The name "DB" bound below is the one RepGetValue asks for in currentValue; the two must stay
  // equal.
  form.DB = std::make_unique<DataSetReportData>(*form.db);
  form.Rep.bindDataSet("DB", *form.DB);
  form.Rep.bindDataSet("dbu", form.dbr);
  if (ShowReport(form.Rep, info).empty()) return;
  // Reached only after a PDF was shown. The next print then gets a new holder from rep403Of.
  form.close();
}
