// TAccClose: see Acc_Close.h.
#include "ledger/Acc_Close.h"

#include "components/Utils.h"
#include "core/session/MainModule.h"
#include "core/session/Messages.h"
#include "platform/web/Abandon.h"

namespace {
namespace accclose {

// Shows a grid of accounts in which one column, the closing account, can be changed. Two datasets
// work together: Q_ holds the accounts that may be chosen and feeds both the name column of the
// grid and the check in dbBeforePost, so it is opened before db_. Both get the same firm and year
// when the screen opens.
constexpr MsgItem kMsg[] = {
    {100, "رقم الحساب غير صحيح.", "Incorrect account number."},
};

constexpr MsgItem kFx[] = {
    {1, "Acc_Closedb",
     "Select * From Accounts Where Firm_id = :Firm_id And Year_id = :Year_id And Acc_type > 2 And Acc_main = 0 "
     "Order By Acc_code",
     MsgTexts::Sql},
    {2, "Acc_Closedb",
     "Select Acc_id, Name_a From Accounts Where Firm_id = :Firm_id And Year_id = :Year_id And Acc_type < 3 "
     "And Acc_main = 0",
     MsgTexts::Sql},
};

constexpr CatalogueDecl kCatalogues[] = {{"Msg", kMsg}, {"Fx", kFx}};

}  // namespace accclose
}  // namespace

const ScreenDef TAccClose::Def{
    .formClass = "TAccClose",
    .key = "Acc_Close",
    .english = "Setup Closing Accounts",
    .arabic = "تحديد حسابات الإقفال",
    .proc = "AccClose",
    .right = OpenRight::OpenSilent,
    .firmYear = true,
    .catalogues = accclose::kCatalogues,
};

TAccClose::TAccClose(TUniMainModule& module)
    : ScreenForm(module, Def),
      Msg_(catalogue("Msg")),
      Fx_(catalogue("Fx")),
      Q_(addDataSet("Q")),
      db_(addDataSet("db", {.beforeInsert = [] { throw web::Abandon(); },
                            .beforePost = [this] { dbBeforePost(); },
                            .beforeDelete = [] { throw web::Abandon(); }})) {
  setCaption(text(Def.arabic, Def.english));
  setSize(720, 520);
  // AccCloseName is not read from the query of db_: it is the Name_a of the Q_ row whose Acc_id
  // equals Acc_close.
  db_.addLookupField({"AccCloseName", db::FieldType::Text, {"Acc_close"}, &Q_, {"Acc_id"}, "Name_a"});

  web::Panel* toolbar = addToolbar(*this, "pnlTools");
  for (const char* name : {"btn_Save_db", "btn_Cancel_db"}) addNavButton(*toolbar, name);
  FirmName_ = toolbar->add<web::Label>("FirmName");

  auto* grid = addWorkArea(*this, "pnlGrid")->add<web::Grid>("G", &db_);
  grid->setAlign(web::Align::Client);
  grid->addColumn("Acc_code", "رقم الحساب", "Account no.", 120).readOnly = true;
  grid->addColumn("Name_a", "اسم الحساب", "Account name", 240).readOnly = true;
  grid->addColumn("Acc_close", "حساب الإقفال", "Closing account", 120);
  grid->addColumn("AccCloseName", "اسم حساب الإقفال", "Closing account name", 200).readOnly = true;

  addCloseButton(*addButtonBar());
}

void TAccClose::FxOpen() {
  FirmName_->setCaption(PlainCaption(module().Setup.FirmName));
  const db::Params fy{{"Firm_id", module().CurrentFirm()}, {"Year_id", module().CurrentYear()}};
  Q_.params() = fy;
  db_.params() = fy;
  // Without the list of candidates there would be no names and nothing to check against, so db_
  // stays closed when Q_ can't be opened.
  if (!openDataSet(Q_, Fx_.GetStrE(2), true)) return;
  openDataSet(db_, Fx_.GetStrE(1));
}

void TAccClose::dbBeforePost() {
  const db::Value closing = db_.field("Acc_close");
  // A cleared cell and a negative number both mean no closing account: typing -5 stores 0, and the
  // lookup below is skipped.
  if (closing.isNull() || closing.asInt() < 0) {
    db_.setField("Acc_close", 0);
    return;
  }
  if (closing.asInt() == 0) return;
  // The search covers the rows Q_ holds, so a main account or one of type 3 and up is refused
  // because query 2 left it out. A candidate with a blank name is refused as well.
  const std::optional<std::size_t> row = Q_.findRow({"Acc_id"}, {closing});
  if (!row || IsFieldBlank(Q_.valueAt(*row, "Name_a"))) ShowMsgAndAbort(Msg_.GetItem(100), this);
}
