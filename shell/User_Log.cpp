// TUserLog: see User_Log.h.
#include "shell/User_Log.h"

#include "components/IntDate.h"
#include "components/Utils.h"
#include "core/session/DataHelpers.h"
#include "core/session/MainModule.h"
#include "core/session/Messages.h"
#include "core/session/ReportData.h"
#include "core/session/ReportLoader.h"
#include "core/session/RightsCheck.h"
#include "core/session/ServerModule.h"
#include "shell/AskForRangeF.h"
#include "shell/UniFormCalendar.h"
#include "shell/UserSecurity.h"

namespace {

// Shows one user's activity log and lets it be searched, printed and cleared. DateFrom and DateTo
// hold the bounds as date numbers, with 0 for an open end; the calendar and clear buttons change
// them and showBounds repeats them in the edits. btnSearchClick binds them to the query below and
// fills db_, which feeds both the grid and the printed report, so a search has to come before a
// print. Clearing asks for a range of its own and leaves the deletion to TUserSecurity.
constexpr MsgItem kUserLogFx[] = {
    {1, "GeneralSearch",
     "Select secLog.Log_date, secLog.Log_time, secLog.User_id, secLog.OP_Remarks, secLog.Sec_ID, secUsers.User_name "
     "From secLog inner join secUsers on (secLog.User_Id = secUsers.User_ID) "
     "Where (secLog.User_id = :User) and (:DateFrom = 0 or secLog.Log_date >= :DateFrom) "
     "and (:DateTo = 0 or secLog.Log_date <= :DateTo)",
     MsgTexts::Sql},
};

constexpr CatalogueDecl kUserLogCatalogues[] = {{"Fx", kUserLogFx}};

}  // namespace

// The key also names the screen whose Delete right btnClearLogClick asks for.
const ScreenDef TUserLog::Def{
    .formClass = "TUserLog",
    .key = "User_Log",
    .right = OpenRight::OpenSilent,
    .catalogues = kUserLogCatalogues,
};

// Lays out the toolbars, grid and buttons. Both the catalogue and the dataset are held as
// references, obtained from the base form before the body runs.
TUserLog::TUserLog(TUniMainModule& module) : ScreenForm(module, Def), Fx_(catalogue("Fx")), db_(addDataSet("db")) {
  setCaption(text("سجل مستخدم", "User Log"));
  setSize(760, 560);

  web::Panel* top = addToolbar(*this, "pnlTop");
  lblUser_ = top->add<web::Label>("lblUser");
  lblUser_->setBold(true);

  web::Panel* range = addToolbar(*this, "pnlRange");
  range->add<web::Label>("lblFrom", text("من تاريخ:", "From:"));
  xDateFrom_ = range->add<web::Edit>("xDateFrom");
  // Read-only, so a bound is always picked from the calendar or cleared, and the text cannot
  // differ from DateFrom.
  xDateFrom_->setReadOnly(true);
  xDateFrom_->setWidth(100);
  range->add<web::Button>("btnDateFrom", "...")->clicked().connect([this] { btnDateFromClick(); });
  // Backspace in either read-only edit clears its bound (xDateFromKeyPress);
  // a button beside each does the same for the mouse.
  xDateFrom_->keyPressed().connect([this](web::KeyEvent& key) {
    key.handled = true;
    DateFrom = 0;
    showBounds();
  });
  range->add<web::Button>("btnClearFrom", "×")->clicked().connect([this] {
    DateFrom = 0;
    showBounds();
  });
  range->add<web::Label>("lblTo", text("إلى تاريخ:", "To:"));
  xDateTo_ = range->add<web::Edit>("xDateTo");
  xDateTo_->setReadOnly(true);
  xDateTo_->setWidth(100);
  xDateTo_->keyPressed().connect([this](web::KeyEvent& key) {
    key.handled = true;
    DateTo = 0;
    showBounds();
  });
  range->add<web::Button>("BtnDateTo", "...")->clicked().connect([this] { BtnDateToClick(); });
  range->add<web::Button>("btnClearTo", "×")->clicked().connect([this] {
    DateTo = 0;
    showBounds();
  });
  range->add<web::Button>("btnSearch", text("بحث", "Search"))->clicked().connect([this] { btnSearchClick(); });
  // The grid stays empty until the first search opens db_. The column names below must match those
  // selected by the query in kUserLogFx.
  G_ = addWorkArea(*this, "pnlGrid")->add<web::Grid>("G", &db_);
  G_->setAlign(web::Align::Client);
  G_->setReadOnly(true);
  G_->addColumn("Log_date", "التاريخ", "Date", 100);
  G_->addColumn("Log_time", "الوقت", "Time", 80);
  G_->addColumn("User_name", "المستخدم", "User", 140);
  G_->addColumn("Sec_ID", "العملية", "Action", 70);
  G_->addColumn("OP_Remarks", "البيان", "Remarks", 330);

  web::Panel* bar = addButtonBar();
  bar->add<web::Button>("btnPRint", text("طباعة", "Print"))->clicked().connect([this] { btnPRintClick(); });
  bar->add<web::Button>("btnClearLog", text("مسح السجل", "Clear Log"))->clicked().connect([this] {
    btnClearLogClick();
  });
  // The cancel button: Escape without Shift, Ctrl or Alt closes the screen.
  web::Button* ok = bar->add<web::Button>("btnOk", text("موافق", "Ok"));
  ok->setCancel(true);
  ok->clicked().connect([this] {
    db_.close();
    close(web::mrOk);
  });
}

// The actions call this first and rely on ShowMsgAndAbort to stop them; the check is repeated on
// each click, not just once for the screen.
void TUserLog::requireViewRight() {
  if (!module().UserInfo.secUser.CanViewUserLog) ShowMsgAndAbort(text(OpenRefusal.arabic, OpenRefusal.english), this);
}

// Shows whose log it is and the current bounds, but runs no search. The lookup filter is built
// from an integer, so no typed text enters the SQL.
void TUserLog::FxOpen() {
  const db::Value name = DbLookup(module(), "secUsers", "User_name", "User_id=" + std::to_string(UserNo));
  lblUser_->setCaption(PlainCaption(VarToTextDef(name)));
  showBounds();
}

// Must follow every change of a bound. Zero is shown as an empty edit and other values as plain
// digits, such as 20240315.
void TUserLog::showBounds() {
  xDateFrom_->setText(DateFrom == 0 ? std::string() : std::to_string(DateFrom));
  xDateTo_->setText(DateTo == 0 ? std::string() : std::to_string(DateTo));
}

void TUserLog::btnDateFromClick() {
  ShowCalendar([this](TTUniFormCalendar& calendar, int result) {
    // A cancelled calendar or a missing day leaves the bound unchanged.
    if (result != web::mrOk || calendar.CalDate == 0) return;
    DateFrom = IntDate(calendar.CalDate).toGregorian().number();
    showBounds();
  });
}

void TUserLog::BtnDateToClick() {
  ShowCalendar([this](TTUniFormCalendar& calendar, int result) {
    if (result != web::mrOk || calendar.CalDate == 0) return;
    DateTo = IntDate(calendar.CalDate).toGregorian().number();
    showBounds();
  });
}

// Changing a bound does not refresh the grid; the rows change when this runs.
void TUserLog::btnSearchClick() {
  requireViewRight();
  db_.close();
  // Both bounds are inclusive and 0 switches one off: 20240101 with 0 finds everything from that
  // day onwards. The inner join also drops log rows whose user no longer exists.
  db_.params() = {{"User", UserNo}, {"DateFrom", DateFrom}, {"DateTo", DateTo}};
  openDataSet(db_, Fx_.GetStrE(1), true);
}

// Prints the rows of the last search, even if the bounds were changed since. The template name is
// "UserLog" in Arabic and "eUserLog" otherwise, followed by the template extension.
void TUserLog::btnPRintClick() {
  requireViewRight();
  // Any failure, a missing template included, ends the print without a word.
  const std::filesystem::path file =
      ProgramFolder() / "Reports" / (std::string(module().IsArabic ? "" : "e") + "UserLog" +
                                     std::string(ReportTemplateExtension));
  ReportComponent rep;
  // Without a completed search there is nothing to print, so the click ends here.
  if (!db_.isActive() || !rep.loadFromFile(file)) return;
  ReportSessionInfo info;
  info.dataFolder = module().DataFolder;
  info.isArabic = module().IsArabic;
  info.userLoggedIn = IsUserLoggedIn(module().UserInfo);
  info.firm = {module().Setup.FirmName, module().Setup.FirmInfo_Address, module().Setup.FirmInfo_Phone,
               module().Setup.FirmInfo_Fax};
  info.appName = ProgramBasePath().string();
  // A local adapter over db_ that has to outlive ShowReport. The name it is bound under is the one
  // the template must use for its data.
  DataSetReportData rows(db_);
  rep.bindDataSet("frxDBDataset1", rows);
  try {
    ShowReport(rep, info);
  } catch (const std::exception& e) {
    // The failure goes to the log and not to the user.
    AppendLog(std::string("UserLog print: ") + e.what());
  }
}

// Needs two rights: viewing the log and deleting on this screen. The range comes from its own
// dialog, so the bounds of the search have no effect on what is deleted.
void TUserLog::btnClearLogClick() {
  requireViewRight();
  if (!ModuleHasRight(module(), Def.key, "Delete"))
    ShowMsgAndAbort(text(OpenRefusal.arabic, OpenRefusal.english), this);
  AskForDateRange([this](TAskForRangeF& range, int result) {
    if (result != web::mrOk) return;
    auto security = TUserSecurity::CreateUser(module().Conn);
    // The deletion is limited to UserNo; a failure shows the text that the service left in
    // ErrorMsg.
    if (!security->CLearUserLog(UserNo, IntDate(range.DateFrom), IntDate(range.DateTo)))
      ShowMsg(this, security->ErrorMsg);
  });
}

void ShowUserLog(std::int32_t userNo) {
  // UserNo is set here because the constructor takes just the module and FxOpen needs the number.
  OpenScreen<TUserLog>([userNo](TUserLog& form) { form.UserNo = userNo; });
}
