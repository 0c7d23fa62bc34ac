// TRep404: see Rep_404.h.
#include "reports/Rep_404.h"

#include <stdexcept>

#include "components/MsgHolder.h"
#include "core/session/MainModule.h"
#include "core/session/RightsCheck.h"
#include "platform/web/Session.h"
#include "shell/UniFormAskForFirmYear.h"

namespace {

// The left joins keep a journal whose currency or user row is absent, with CurrName or User_name
// null. One differing pair is enough: FDebits 100, FCredits 100, Debits 375, Credits 374 is
// listed. A null amount makes its comparison unknown, so that pair alone does not list the
// journal.
constexpr MsgItem kRep404Fx[] = {
    {1, "db",
     "Select Journals_1.*, Table_01.Name_a As CurrName, secUsers.User_name From Journals_1 "
     "Left Join Table_01 On Journals_1.Curr_id = Table_01.Curr_id "
     "Left Join secUsers On Journals_1.User_id = secUsers.User_id "
     "Where Journals_1.Firm_id = :Firm_id And Journals_1.Year_id = :Year_id "
     "And ((Journals_1.FDebits <> Journals_1.FCredits) Or (Journals_1.Debits <> Journals_1.Credits)) "
     "Order By Journals_1.Period_id, Journals_1.Journal_date, Journals_1.Journal_id",
     MsgTexts::Sql},
};

constexpr CatalogueDecl kRep404Catalogues[] = {{"Fx", kRep404Fx}};

}  // namespace

const ScreenDef TRep404::Def = ReportScreenDef("TRep404", "Rep_404", "Unbalanced Journals", "القيود الغير متزنة",
                                               "PrintRep404", kRep404Catalogues);

TRep404::TRep404(TUniMainModule& module) : ReportForm(module, Def, {.templateName = "Rep404", .firmYear = false}) {}

// Stores the pair before the click handler runs, because OpenData binds firm_ and year_ and
// ReportFirm returns firm_; both are 0 until then.
void TRep404::Print(std::int32_t firm, std::int32_t year) {
  firm_ = firm;
  year_ = year;
  btn_OkClick();
}

void TRep404::OpenData() { ReportData("db", catalogue("Fx").GetSql(1), {{"Firm_id", firm_}, {"Year_id", year_}}); }

void PrintRep404() {
  TUniMainModule* module = UniMainModule();
  if (!module || !module->session()) throw std::logic_error("PrintRep404: not on a session's event");
  if (!CheckCanOpen(*module, TRep404::Def.key)) return;
  AskForFirmYear([module](TUniFormAskForFirmYear& dialog, int result) {
    if (result != web::mrOk) return;
    // A form of its own for this print, never shown, freed after it.
    auto* form = module->session()->addForm(std::make_unique<TRep404>(*module));
    // The destructor closes the form on leaving the callback, so it is also closed when Print
    // throws.
    struct FreeAfter {
      TRep404* form;
      ~FreeAfter() { form->close(); }
    } freeAfter{form};
    form->Print(dialog.FirmCode(), dialog.YearCode());
  });
}
