// TUniFormAskForFirmYear: see UniFormAskForFirmYear.h.
#include "shell/UniFormAskForFirmYear.h"

#include <exception>

#include "components/Utils.h"
#include "core/session/ComboFill.h"
#include "core/session/DataHelpers.h"
#include "core/session/FirmYearDb.h"
#include "core/session/MainModule.h"
#include "core/session/Messages.h"
#include "core/session/Settings.h"
#include "platform/db/Connection.h"
#include "shell/Main_Form.h"

namespace {
namespace firmyear {

// Lets the user pick a firm and one of its fiscal years, and can make the pair the session's
// current one. The year list depends on the firm, so Firm_idChange rebuilds it whenever the firm
// changes. OK needs both codes; with SetsSession it first stores them for the user, then updates
// the session's record and the main form. The three opening functions differ only in that flag and
// in the continuation they pass.
constexpr MsgItem kMsg[] = {
    {100, "بيانات الشركة أو المنشأة غير صحيحة.", "Incorrect firm."},
    {101, "بيانات العام المالي غير صحيحة.", "Incorrect fiscal year."},
    {900, "", "Select Year_id, Date_start, Date_end From Fiscal_Years Where Firm_id = @ Order By Year_id",
     MsgTexts::Sql},
    {901, "",
     "Select User_Firms.Firm_id, Firms.Name_a As FirmName From User_Firms Inner Join Firms "
     "On User_Firms.Firm_id = Firms.Firm_id Where User_Firms.User_id = @ Order By User_Firms.Firm_id",
     MsgTexts::Sql},
    {902, "", "Select Firm_id, Name_a As FirmName From Firms Order By Firm_id", MsgTexts::Sql},
};
constexpr CatalogueDecl kCatalogues[] = {{"Msg", kMsg}};

}  // namespace firmyear
}  // namespace

const ScreenDef TUniFormAskForFirmYear::Def{
    .formClass = "TUniFormAskForFirmYear",
    .proc = "SelectFirmYear",
    .right = OpenRight::None,
    .showing = Showing::Modal,
    .catalogues = firmyear::kCatalogues,
};

TUniFormAskForFirmYear::TUniFormAskForFirmYear(TUniMainModule& module)
    : ScreenForm(module, Def), Msg_(catalogue("Msg")) {
  setCaption(text(" تحديد المنشأة والعام المالي", " Select Firm and Fiscal Year"));
  setWidth(460);
  web::FieldGrid* fields = addFieldGrid(*this, "pnlFields");
  Firm_id_ = addField<web::ComboBox>(*fields, "lblFirm", text("الشركة أو المنشأة", "Firm"), "Firm_id");
  Year_id_ = addField<web::ComboBox>(*fields, "lblYear", text("العام المالي", "Fiscal year"), "Year_id");
  Firm_id_->changed().connect([this] { Firm_idChange(); });
  AddOkCancelButtons(*this, "btn_Ok", text("موافق", "Ok"), "btn_Cancel", text("إهمال", "Cancel"),
                     [this] { btn_OkClick(); });
}

std::int32_t TUniFormAskForFirmYear::FirmCode() const { return ChosenCode(*Firm_id_); }
std::int32_t TUniFormAskForFirmYear::YearCode() const { return ChosenCode(*Year_id_); }

void TUniFormAskForFirmYear::fillFirms() {
  // The user id is bound to the @ of statement 901, which joins User_Firms, so the list holds just
  // the firms linked to this user.
  FillFirmCombo(module(), *Firm_id_, Msg_.GetSql(901, {module().UserInfo.User_id}));
}

void TUniFormAskForFirmYear::fillYears(std::int32_t firm) { FillYearCombo(module(), *Year_id_, Msg_.GetSql(900, {firm})); }

void TUniFormAskForFirmYear::FxOpen() {
  fillFirms();
  Firm_id_->selectCode(module().CurrentFirm());
  // Must come between the two selections: it needs the chosen firm and fills the years. It also
  // picks a first year, which the next line replaces with the session's year.
  Firm_idChange();
  Year_id_->selectCode(module().CurrentYear());
}

void TUniFormAskForFirmYear::Firm_idChange() {
  // Cleared before the firm is tested, so that years of the previous firm cannot stay on offer
  // when no firm is chosen.
  Year_id_->clearItems();
  const std::int32_t firm = FirmCode();
  if (firm == 0) return;
  fillYears(firm);
  const db::Value first = DbFirst(module().Conn, "Fiscal_Years", "Year_id", "Firm_id=" + std::to_string(firm));
  // A firm without fiscal years gives null here; no year is then selected and OK answers with
  // message 101.
  if (!first.isNull()) Year_id_->selectCode(first.asInt());
}

void TUniFormAskForFirmYear::btn_OkClick() {
  const std::int32_t firm = FirmCode();
  const std::int32_t year = YearCode();
  // The firm is tested first because without one the year list is empty too, and message 100 names
  // the real cause.
  if (firm == 0) ShowMsgAndAbort(Msg_.GetItem(100), this);
  if (year == 0) ShowMsgAndAbort(Msg_.GetItem(101), this);
  // Comes before close, so a failed save aborts and leaves the dialog open. Without SetsSession
  // the caller just reads FirmCode and YearCode.
  if (SetsSession) storeCurrentFirmYear(firm, year);
  close(web::mrOk);
}

// Writes only the two rows (invariant 2), then reloads the user's settings
// so that the derived firm name and year texts follow.
void TUniFormAskForFirmYear::storeCurrentFirmYear(std::int32_t firm, std::int32_t year) {
  TUniMainModule& m = module();
  const std::int32_t user = m.UserInfo.User_id;
  try {
    // One transaction for both rows, because a year belongs to its firm: a new firm stored beside
    // the old year would be a wrong pair.
    db::Transaction tx(m.Conn.Database());
    WriteUserSetting(m.Conn, "Firm_id", std::to_string(firm), user, 0);
    WriteUserSetting(m.Conn, "Year_id", std::to_string(year), user, 0);
    tx.commit();
  } catch (const std::exception& e) {
    AppendLog(std::string("SelectFirmYear: ") + e.what());
    ShowMsgAndAbort(e.what(), this);
  }
  // Set only after the commit, so a failed save leaves the session on its old firm and year.
  // Setting them directly also keeps the new pair in place if the reload below fails.
  m.Setup.Firm_id = firm;
  m.Setup.Year_id = year;
  try {
    m.LoadSettings(user);
  } catch (const std::exception& e) {
    // The choice is already stored at this point, so a failed reload is only logged and the dialog
    // still closes with OK.
    AppendLog(std::string("SelectFirmYear: ") + e.what());
  }
  ShowCurrentFirm(session());
}

namespace {

void openFirmYear(bool setsSession, FirmYearDone done) {
  OpenDialog<TUniFormAskForFirmYear>(
      [&](TUniFormAskForFirmYear& dialog) {
        dialog.SetsSession = setsSession;
      },
      std::move(done));
}

}  // namespace

void SelectCurrentFirmYear(FirmYearDone done) { openFirmYear(true, std::move(done)); }

void AskForFirmYear(FirmYearDone done) { openFirmYear(false, std::move(done)); }

void ShowSelectFirmYear() { openFirmYear(true, {}); }
