// TAccStarting: see Acc_Starting.h.
#include "ledger/Acc_Starting.h"

#include "components/Utils.h"
#include "core/session/DataHelpers.h"
#include "core/session/FirmYear.h"
#include "core/session/MainModule.h"
#include "core/session/Messages.h"
#include "core/session/Registry.h"
#include "ledger/Accounts.h"
#include "ledger/Balances.h"
#include "ledger/Periods.h"
#include "platform/web/Abandon.h"
#include "platform/web/DataControls.h"
#include "shell/UniFormAskForFirmYear.h"

namespace {

// Lets opening amounts be typed into a grid of accounts and carries each saved row on to the
// account's periods. checkAndLoad finds the first period and keeps it in firstPeriod_, which the
// write hooks use, so loading has to come before saving. On a save, dbBeforePost checks the
// amounts, dbBeforeWrite locks the firm and year and looks at the period again, dbAfterWrite
// passes the amounts on, and ShowTotals then refreshes the sums.
constexpr MsgItem kAccStartingMsg[] = {
    {100, "المبلغ المدين و/أو الدائن غير صحيح.", "The debits and/or credits amount is incorrect."},
    {101, "يجب إدخال المبلغ المدين أو الدائن فقط وليس كليهما.", "You must enter the debits or credits amount only and not both."},
    {103, "لن يمكنك إدخال أرصدة أول المدة لأن الفترة المالية الأولى تم إغلاقها.",
     "You can't enter starting balances because the first financial period has been closed."},
    // Our own: a report that is not part of the program yet.
    {104, "هذا التقرير غير متاح بعد.", "This report is not available yet."},
};

constexpr MsgItem kAccStartingFx[] = {
    {1, "Acc_Startingdb",
     "Select * From Accounts Where Firm_id = :Firm_id And Year_id = :Year_id And Acc_type Between 1 And 2 "
     "And Acc_main = 0 Order By Acc_code",
     MsgTexts::Sql},
};

constexpr CatalogueDecl kAccStartingCatalogues[] = {{"Msg", kAccStartingMsg}, {"Fx", kAccStartingFx}};

// A null result counts as open, and a Closed value other than 0 counts as closed.
bool accStartingFirstClosed(db::Connection& conn, std::int32_t firm, std::int32_t year, std::int32_t period) {
  const db::Value closed = conn.query("SELECT Closed FROM Fiscal_Periods WHERE Firm_id = :F AND Year_id = :Y AND Period_id = :P",
                                      {{"F", firm}, {"Y", year}, {"P", period}})
                               .scalar();
  return !closed.isNull() && closed.asInt() != 0;
}

}  // namespace

const ScreenDef TAccStarting::Def{
    .formClass = "TAccStarting",
    .key = "Acc_Starting",
    .english = "Opening Balances",
    .arabic = "الأرصدة الإفتتاحية",
    .proc = "AccStarting",
    .right = OpenRight::Open,
    .firmYear = true,
    .instances = Instances::Single,
    .catalogues = kAccStartingCatalogues,
};

// The before and after hooks are given the connection of the write, so what they read and change
// belongs to the same transaction as the row itself.
TAccStarting::TAccStarting(TUniMainModule& module)
    : ScreenForm(module, Def),
      Msg_(catalogue("Msg")),
      Fx_(catalogue("Fx")),
      db_(addDataSet("db", {.beforeInsert = [] { throw web::Abandon(); },
                            .beforePost = [this] { dbBeforePost(); },
                            .afterPost = [this] { ShowTotals(); },
                            .beforeDelete = [] { throw web::Abandon(); },
                            .before = [this](db::Connection& conn) { dbBeforeWrite(conn); },
                            .after = [this](db::Connection& conn) { dbAfterWrite(conn); }})) {
  setCaption(text("الأرصدة الإفتتاحية", "Opening Balances"));
  setSize(760, 560);

  web::Panel* head = addToolbar(*this, "FirmName");
  head->setHint(module.Setup.FirmName);
  head->add<web::Button>("btnFirm", text("المنشأة", "Firm"))->clicked().connect([this] { btnFirmClick(); });
  for (const char* name : {"btn_Save_db", "btn_Cancel_db"}) addNavButton(*head, name);
  head->add<web::Label>("lblTD", text("إجمالي المدين", "Total debits"));
  TD_ = head->add<web::Label>("TD", "");
  head->add<web::Label>("lblTC", text("إجمالي الدائن", "Total credits"));
  TC_ = head->add<web::Label>("TC", "");

  web::Grid* grid = addWorkArea(*this, "pnlGrid")->add<web::Grid>("G1", &db_);
  grid->setAlign(web::Align::Client);
  grid->setEnterMovesToNextCell(true);
  grid->addColumn("Acc_id", "رقم الحساب", "Acc. no.", 110).readOnly = true;
  grid->addColumn("Name_a", "اسم الحساب", "Account name", 300).readOnly = true;
  grid->addColumn("Debits", "مدين", "Debits", 130).displayFormat = "#,#.####";
  grid->addColumn("Credits", "دائن", "Credits", 130).displayFormat = "#,#.####";

  web::Panel* buttons = addButtonBar();
  buttons->add<web::Button>("btnPrint", text("طباعة", "Print"))->clicked().connect([this] { btnPrintClick(); });
  addCloseButton(*buttons);
}

void TAccStarting::FxOpen() { checkAndLoad(); }

void TAccStarting::checkAndLoad() {
  // Closed before anything else, so that rows of the previously chosen firm or year don't stay
  // editable when the check below aborts.
  db_.close();
  const std::int32_t firm = module().CurrentFirm(), year = module().CurrentYear();
  db::Connection& conn = module().Conn.Database();
  firstPeriod_ = GetFirstPeriodId(conn, {firm, year});
  if (accStartingFirstClosed(conn, firm, year, firstPeriod_)) {
    // ShowMsgAndAbort does not return, so the totals are brought up to date before the message; a
    // closed year still shows its sums.
    ShowTotals();
    ShowMsgAndAbort(Msg_.GetItem(103), this);
  }
  db_.params() = db::Params{{"Firm_id", firm}, {"Year_id", year}};
  openDataSet(db_, Fx_.GetStrE(1));
  ShowTotals();
}

void TAccStarting::ShowTotals() {
  // The sums come from the database, not the grid, so typing that is not yet saved is not in them.
  // They cover leaves of every type; main accounts are left out because they repeat the amounts of
  // their sub-accounts.
  const db::RecordSet rs = module().Conn.Database().query(
      "SELECT SUM(Debits) AS TD, SUM(Credits) AS TC FROM Accounts WHERE Firm_id = :F AND Year_id = :Y AND Acc_main = 0",
      {{"F", module().CurrentFirm()}, {"Y", module().CurrentYear()}},
      {{"TD", db::FieldType::Money}, {"TC", db::FieldType::Money}});
  if (rs.empty()) {
    TD_->setCaption("");
    TC_->setCaption("");
    return;
  }
  // SUM over no rows gives one row holding null, which is shown as a zero amount.
  auto money = [&](std::size_t c) { return rs.value(0, c).isNull() ? db::Money() : rs.value(0, c).asMoney(); };
  const db::Money td = money(0), tc = money(1);
  TD_->setCaption(web::formatFieldValue(db::Value(td), db::FieldType::Money, "#,#.####"));
  TC_->setCaption(web::formatFieldValue(db::Value(tc), db::FieldType::Money, "#,#.####"));
  // With 500 against 300 only the debits get amount-greater; equal totals give both labels
  // amount-lesser.
  TD_->setStyleClass(td > tc ? "amount-greater" : "amount-lesser");
  TC_->setStyleClass(tc > td ? "amount-greater" : "amount-lesser");
}

void TAccStarting::dbBeforePost() {
  // At most one side may hold an amount: 250 and 0 passes, 250 and 10 raises message 101, -1 and 0
  // raises message 100. Two zeros pass, which is how an opening balance is removed.
  const db::Money debit = FieldAsCurr(db_, "Debits"), credit = FieldAsCurr(db_, "Credits"), zero;
  if (debit < zero || credit < zero) ShowMsgAndAbort(Msg_.GetItem(100), this);
  if (debit > zero && credit > zero) ShowMsgAndAbort(Msg_.GetItem(101), this);
}

void TAccStarting::dbBeforeWrite(db::Connection& conn) {
  // The lock comes before the check, so that a session taking the same lock can't close the period
  // between the check and the write. The check made at loading may be long out of date by now.
  LockFirmYear(conn, {module().CurrentFirm(), module().CurrentYear()});
  if (accStartingFirstClosed(conn, module().CurrentFirm(), module().CurrentYear(), firstPeriod_))
    ShowMsgAndAbort(Msg_.GetItem(103), this);
}

void TAccStarting::dbAfterWrite(db::Connection& conn) {
  const std::int32_t firm = module().CurrentFirm(), year = module().CurrentYear();
  const std::int64_t account = FieldAsInt(db_, "Acc_id");
  // An UPDATE that finds no row changes nothing and reports no error, so the account's period rows
  // are created before the first one is given its start amounts.
  CreateAccountPeriods(conn, {firm, year}, account);
  conn.exec("UPDATE Acc_Periods SET Debits_1 = :D, Credits_1 = :C WHERE Firm_id = :F AND Year_id = :Y AND "
            "Period_id = :P AND Acc_id = :A",
            {{"D", FieldAsCurr(db_, "Debits")}, {"C", FieldAsCurr(db_, "Credits")}, {"F", firm}, {"Y", year},
             {"P", firstPeriod_}, {"A", account}});
  // The leaf is recomputed from its first period before the roll-up, so that the main accounts add
  // up the new figures and not the old ones.
  UpdateAccountBalances(conn, {firm, year, firstPeriod_}, account);
  RollUpMainAccounts(conn, {firm, year});
  SetFinalsRebuild(conn, {firm, year}, true);
}

void TAccStarting::btnFirmClick() {
  SelectCurrentFirmYear([this](TUniFormAskForFirmYear&, int result) {
    // checkAndLoad reads firm and year afresh, and it has to run after a change because the
    // parameters of db_ and firstPeriod_ still belong to the earlier choice. Cancelling leaves the
    // loaded rows alone.
    if (result == web::mrOk) checkAndLoad();
  });
}

void TAccStarting::btnPrintClick() {
  // A false result from CallProc means the report did not run, and the user gets message 104
  // instead.
  if (!CallProc("Rep401", [](const std::string&) {})) ShowMsg(this, Msg_.GetItem(104));
}
