// TFirmList: see Firm_List.h.
#include "ledger/Firm_List.h"

#include "components/Utils.h"
#include "core/session/DataHelpers.h"
#include "core/session/FormPrep.h"
#include "core/session/MainModule.h"
#include "core/session/Messages.h"
#include "core/session/ReportData.h"
#include "core/session/ReportLoader.h"
#include "core/session/Rights.h"
#include "core/session/ServerModule.h"
#include "ledger/Firms.h"
#include "ledger/LedgerReports.h"
#include "platform/web/Abandon.h"

namespace {

// Edits firms and their extra lines as master and detail: each move in db1_ reopens db2_ with the
// number of the firm it stands on. The hooks of db1_ number a new firm, check it before saving and
// clear its dependent rows on a delete. A new line takes its firm number from the current row of
// db1_, so db1_ has to be in Browse before db2_ may insert; btn_Add_db2Click brings that about by
// posting the firm first. Button_Click prints from the same two datasets.
constexpr MsgItem kFirmListMsg[] = {
    {100, "اسم الشركة أو المنشأة غير صحيح.", "Incorrect firm name."},
};

constexpr MsgItem kFirmListFx[] = {
    {1, "Firm_Listdb1", "Select * From Firms Order By Firm_id", MsgTexts::Sql},
    {2, "Firm_Listdb2", "Select * From Firms_2 where Firm_ID = :Firm_id Order By Item_name ", MsgTexts::Sql},
};

constexpr CatalogueDecl kFirmListCatalogues[] = {{"Msg", kFirmListMsg}, {"Fx", kFirmListFx}};

web::Grid* addFirmListGrid(web::Container& parent, std::string name, Tx60ADODataSet& data) {
  auto* grid = parent.add<web::Grid>(std::move(name), &data);
  grid->setAlign(web::Align::Client);
  grid->setAllowInsert(true);
  return grid;
}

}  // namespace

const ScreenDef TFirmList::Def{
    .formClass = "TFirmList",
    .key = "Firm_List",
    .english = "Setup Firms List",
    .arabic = "إعداد قوائم الشركات",
    .proc = "FirmList",
    .right = OpenRight::OpenSilent,
    .catalogues = kFirmListCatalogues,
};

// The scroll hook of db1_ reopens db2_, which is created after it, so db1_ must not be opened
// before both exist. The related-data check covers deletes only: a firm that has accounts can
// still be renamed.
TFirmList::TFirmList(TUniMainModule& module)
    : ScreenForm(module, Def),
      Msg_(catalogue("Msg")),
      Fx_(catalogue("Fx")),
      db1_(addDataSet("db1", {.confirmFieldA = "Name_a",
                              .confirmFieldE = "Name_a",
                              .checkMode = Tx60CheckModeType::cm_Delete,
                              .checkTable = "Firms",
                              .checkFields = "Firm_id",
                              .checkSql = "Select Firm_id From Accounts Where Firm_id = Firms.Firm_id",
                              .onNewRecord = [this] { db1NewRecord(); },
                              .beforePost = [this] { db1BeforePost(); },
                              .afterScroll = [this] { db1AfterScroll(); },
                              .before = [this](db::Connection& conn) { db1Write(conn); }})),
      db2_(addDataSet("db2", {.confirmFieldA = "Item_name",
                              .confirmFieldE = "Item_name",
                              .beforeInsert = [this] { db2BeforeInsert(); },
                              .onNewRecord = [this] { db2NewRecord(); }})) {
  setCaption(text(Def.arabic, Def.english));
  setSize(760, 600);
  web::Panel* firmsArea = addWorkArea(*this, "pnlG1");
  addNavButtons(*addToolbar(*firmsArea, "pnlFirms"), "db1", "", nullptr);
  web::Grid* firms = addFirmListGrid(*firmsArea, "G1", db1_);
  firms->addColumn("Firm_id", "#", "#", 60);
  firms->addColumn("Name_a", "اسم الشركة", "Firm name", 300);
  firms->addColumn("Footer_text", "نص التذييل", "Footer text", 300);

  web::Panel* linesArea = addWorkArea(*this, "pnlG2");
  addNavButtons(*addToolbar(*linesArea, "pnlLines"), "db2", "btn_Add_db2", &TFirmList::btn_Add_db2Click);
  web::Grid* lines = addFirmListGrid(*linesArea, "G2", db2_);
  lines->addColumn("Item_name", "البيان", "Item name", 240);
  lines->addColumn("Item_Data", "القيمة", "Item data", 300);

  web::Panel* buttons = addButtonBar();
  buttons->add<web::Button>("btn_Print", text("طباعة", "Print"))->clicked().connect([this] { Button_Click(); });
  addCloseButton(*buttons);
}

// Builds each name from action and dataset: Del and db1 give btn_Del_db1. The handler replaces the
// default action, so it must call NavButtonClick itself if that action is still wanted. With an
// empty own no name matches and the handler is not used, which is why db1 can pass nullptr.
void TFirmList::addNavButtons(web::Container& bar, std::string_view dataSet, std::string_view own,
                              void (TFirmList::*handler)(web::Button&)) {
  for (const char* action : {"Add", "Save", "Cancel", "Del"}) {
    const std::string name = "btn_" + std::string(action) + "_" + std::string(dataSet);
    if (name == own)
      addNavButton(bar, name, [this, handler](web::Button& button) { (this->*handler)(button); });
    else
      addNavButton(bar, name);
  }
}

void TFirmList::FxOpen() {
  openDataSet(db1_, Fx_.GetStrE(1));
  // Opens db2_ even when there are no firms, so that its grid has an open, empty dataset.
  openLines();
}

void TFirmList::openLines() {
  // While a firm is being inserted or edited its row is not settled, so the lines are asked for
  // firm 0. db1BeforePost lets no firm be saved with that number, so the list comes out empty but
  // open.
  const bool onFirm = db1_.isActive() && db1_.recordCount() > 0 && db1_.state() == db::DataSetState::Browse;
  db2_.params() = db::Params{{"Firm_id", onFirm ? FieldAsInt(db1_, "Firm_id") : 0}};
  openDataSet(db2_, Fx_.GetStrE(2));
}

void TFirmList::db1AfterScroll() { openLines(); }

// Above every firm number any table still holds: a firm deleted without a
// chart leaves its years, periods and other rows behind, which a new firm
// must not inherit.
std::int64_t TFirmList::nextFirmId() { return HighestInAnyTable(module().Conn.Database(), "Firm_id") + 1; }

void TFirmList::db1NewRecord() { db1_.setField("Firm_id", nextFirmId()); }

void TFirmList::db1BeforePost() {
  if (IsFieldBlank(db1_.field("Name_a"))) ShowMsgAndAbort(Msg_.GetItem(100), this);
  // A missing, zero or negative number is replaced rather than refused. The name is checked first,
  // so the tables are not searched for a row that will not be saved.
  if (FieldAsInt(db1_, "Firm_id") <= 0) db1_.setField("Firm_id", nextFirmId());
}

// The state tells the writes apart: a post arrives while db1_ is still inserting or editing, so
// Browse means a delete. The current row is still the firm being deleted, which is why its number
// can be read here.
void TFirmList::db1Write(db::Connection& conn) {
  // The guards and both questions are behind us: a deleted firm's rows go
  // with it, in the transaction of its row.
  if (db1_.state() == db::DataSetState::Browse)
    DeleteFirmDetails(conn, static_cast<std::int32_t>(FieldAsInt(db1_, "Firm_id")));
}

void TFirmList::btn_Add_db2Click(web::Button& sender) {
  // A firm being typed is saved first (its checks apply), so that the new
  // line belongs to a firm that exists.
  if (db1_.isActive() && db1_.state() != db::DataSetState::Browse) {
    // If db1BeforePost refuses the firm, the abort leaves this method, so no line is started.
    db1_.post();
    // The lines may have been opened for firm 0 while the firm was being typed; now that it is
    // saved they are read for its real number.
    openLines();
  }
  // The handler took the place of the button's default action, so the insert has to be started
  // here.
  NavButtonClick(*this, sender, dataSets());
}

// Throws because a plain return would let the insert go on. This covers inserts that do not come
// from the Add button, such as one begun in the grid.
void TFirmList::db2BeforeInsert() {
  if (!db1_.isActive() || db1_.recordCount() == 0 || db1_.state() != db::DataSetState::Browse)
    throw web::Abandon();
}

// The grid has no Firm_id column, so the user cannot supply the number. db2BeforeInsert has made
// sure that db1_ stands on a saved firm.
void TFirmList::db2NewRecord() { db2_.setField("Firm_id", FieldAsInt(db1_, "Firm_id")); }

// Prints nothing if the template cannot be loaded. The two data wrappers stay in scope until
// ShowReport has run, and mirroring, which alters rep itself, has to come before it.
void TFirmList::Button_Click() {
  const ReportSessionInfo info = LedgerReportSession(module());
  ReportComponent rep;
  if (!LoadReport(rep, "Rep101", info)) return;
  const DataSetReportData firms(db1_), lines(db2_);
  rep.bindDataSet("db1", firms);
  rep.bindDataSet("db2", lines);
  if (!isArabic()) MirrorReport(rep, true);
  ShowReport(rep, info);
}
