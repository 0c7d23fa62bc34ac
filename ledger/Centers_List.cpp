// TCentersList: see Centers_List.h.
#include "ledger/Centers_List.h"

#include "components/Utils.h"
#include "components/IntDate.h"
#include "core/session/DataHelpers.h"
#include "core/session/FirmYear.h"
#include "core/session/MainModule.h"
#include "core/session/Messages.h"
#include "core/session/ReportData.h"
#include "core/session/ReportLoader.h"
#include "ledger/LedgerReports.h"
#include "shell/UniFormAskForFirmYear.h"
#include "core/session/FirmYearDb.h"

namespace {
namespace centerslist {

// Edits the cost centres of the session's firm and year in a grid and prints them as report
// Rep105. loadData binds firm and year and opens the dataset; from then on the dataset calls
// dbNewRecord to fill a new row and dbBeforePost to check a row before it is stored. Space in the
// Show column changes the row only in the dataset, and the Save button stores it. Printing reads
// the same dataset, so it needs loadData to have run.
constexpr MsgItem kMsg[] = {
    {10, "قائمة مراكز التكلفة للعام المالي الذي", "Cost Centers List for fiscal year:"},
    {11, "يبدأ من (@) وينتهي في (@).", "(@) to (@)."},
    {101, "رقم مركز التكلفة غير صحيح.", "Incorrect cost center number."},
    {102, "اسم مركز التكلفة غير صحيح.", "Incorrect name."},
    {103, "Centers_Listdb",
     "Select * From Table_02 Where (Firm_id = :Firm_id) And (Year_id = :Year_id) Order By Cost_id;", MsgTexts::Sql},
};

constexpr CatalogueDecl kCatalogues[] = {{"Msg", kMsg}};

// Position of the Show column counted from 0: Cost_id is 0, Name_a 1, Visible 2. It must follow
// the order of the addColumn calls, or Space acts on the wrong column.
constexpr int kShowColumn = 2;

}  // namespace centerslist
}  // namespace

const ScreenDef TCentersList::Def{
    .formClass = "TCentersList",
    .key = "Centers_List",
    .english = "Setup Cost Centers List",
    .arabic = "إعداد قوائم مراكز التكلفة",
    .proc = "CentersList",
    .right = OpenRight::OpenSilent,
    .firmYear = true,
    .catalogues = centerslist::kCatalogues,
};

// The two lambdas tie dbNewRecord and dbBeforePost to the dataset, so the navigation buttons need
// no click handlers here.
TCentersList::TCentersList(TUniMainModule& module)
    : ScreenForm(module, Def),
      Msg_(catalogue("Msg")),
      db_(addDataSet("db", {.confirmFieldA = "Name_a",
                            .confirmFieldE = "Name_a",
                            .checkMode = Tx60CheckModeType::cm_Delete,
                            .checkTable = "Table_02",
                            .checkFields = "Firm_id;Year_id;Cost_id",
                            .checkSql = "Select * From Journals_2 Where Firm_id = Table_02.Firm_id And Year_id = "
                                        "Table_02.Year_id And Cost_id = Table_02.Cost_id",
                            .onNewRecord = [this] { dbNewRecord(); },
                            .beforePost = [this] { dbBeforePost(); }})) {
  setCaption(text(Def.arabic, Def.english));
  setSize(600, 480);

  web::Panel* toolbar = addToolbar(*this, "pnlTools");
  for (const char* name : {"btn_Add_db", "btn_Save_db", "btn_Cancel_db", "btn_Del_db"}) addNavButton(*toolbar, name);
  btn_Firm_ = toolbar->add<web::Button>("btn_Firm", text("الشركة والعام المالي", "Firm and year"));
  btn_Firm_->clicked().connect([this] { btn_FirmClick(); });
  FirmName_ = toolbar->add<web::Label>("FirmName");

  auto* grid = addWorkArea(*this, "pnlGrid")->add<web::Grid>("G", &db_);
  grid->setAlign(web::Align::Client);
  grid->setAllowInsert(true);
  grid->addColumn("Cost_id", "رقم المركز", "Cost no.", 90);
  grid->addColumn("Name_a", "اسم مركز التكلفة", "Cost center name", 320);
  web::GridColumn& show = grid->addColumn("Visible", "إظهار", "Show", 70);
  // A check mark, not "1" and "0"; space in the column flips it (GKeyDown)
  // and Save stores it, so a click does not.
  show.readOnly = true;
  show.toggle = true;
  show.stopOnEnter = true;
  grid->keyPressed().connect([this](web::KeyEvent& key, int column) { GKeyDown(key, column); });

  web::Panel* buttons = addButtonBar();
  buttons->add<web::Button>("btn_Print", text("طباعة", "Print"))->clicked().connect([this] { btn_PrintClick(); });
  addCloseButton(*buttons);
}

void TCentersList::FxOpen() { loadData(); }

void TCentersList::loadData() {
  // With a valid year the button would do nothing: it shows so.
  btn_Firm_->setEnabled(!IsValidCurrentFiscalYear(module()));
  FirmName_->setCaption(PlainCaption(module().Setup.FirmName));
  db_.params() = db::Params{{"Firm_id", module().CurrentFirm()}, {"Year_id", module().CurrentYear()}};
  openDataSet(db_, Msg_.GetStrE(103));
}

void TCentersList::dbNewRecord() {
  const std::int32_t firm = module().CurrentFirm(), year = module().CurrentYear();
  db_.setField("Firm_id", firm);
  db_.setField("Year_id", year);
  // The next number is sought within this firm and year only, so two years can each have a cost
  // centre 1.
  db_.setField("Cost_id", DbNextID(module(), "Table_02", "Cost_id", FirmYearCriteria(firm, year)));
  db_.setField("User_id", module().UserInfo.User_id);
  const IntDate today = IntDate::today();
  // fromParts may yield no date; User_date is then left unset.
  if (const auto day = db::DateTime::fromParts(today.year(), today.month(), today.day())) db_.setField("User_date", *day);
  db_.setField("Visible", 1);
}

void TCentersList::dbBeforePost() {
  // 1 is the lowest number accepted; 0 and negative numbers bring message 101. The number is
  // checked before the name.
  if (FieldAsInt(db_, "Cost_id") <= 0) ShowMsgAndAbort(Msg_.GetItem(101), this);
  if (IsFieldBlank(db_.field("Name_a"))) ShowMsgAndAbort(Msg_.GetItem(102), this);
}

void TCentersList::GKeyDown(web::KeyEvent& key, int column) {
  // Space in the other columns stays an ordinary character, so a name can contain blanks.
  if (!key.is(" ") || column != centerslist::kShowColumn) return;
  // Set before the dataset is looked at, so Space in this column is consumed even when the list is
  // empty.
  key.handled = true;
  if (!db_.isActive() || db_.isEmpty()) return;
  // A row being inserted or edited already takes changes; only a browsing row has to enter edit
  // state first. Nothing is posted here.
  if (db_.state() == db::DataSetState::Browse) db_.edit();
  db_.setField("Visible", FieldAsInt(db_, "Visible") != 0 ? 0 : 1);
}

void TCentersList::btn_FirmClick() {
  // Only a session without a valid year chooses here; the main form's
  // firm and year change the others.
  if (IsValidCurrentFiscalYear(module())) return;
  SelectCurrentFirmYear([this](TUniFormAskForFirmYear&, int result) {
    if (result == web::mrOk) loadData();
  });
}

void TCentersList::btn_PrintClick() {
  const ReportSessionInfo info = LedgerReportSession(module());
  ReportComponent rep;
  if (!LoadReport(rep, "Rep105", info)) return;  // not mirrored for English
  const DataSetReportData rows(db_);
  rep.bindDataSet("db", rows);
  const std::string firmName = module().Setup.FirmName;
  // The footer of the row's firm: every row is of the current firm.
  const std::string footer =
      DbLookup(module(), "Firms", "Footer_text", "Firm_id=" + std::to_string(module().CurrentFirm())).toText();
  std::string period = Msg_.GetItem(11);
  const TSetupDataRec& setup = module().Setup;
  // Without a replace-all flag each call fills only the first @ left, so the start must go in
  // before the end. A missing start date leaves empty brackets, and the end still lands in the
  // second pair.
  period = StrReplace(period, "@", setup.YearStart ? ShortDateText(*setup.YearStart) : "", ReplaceFlags::None);
  period = StrReplace(period, "@", setup.YearEnd ? ShortDateText(*setup.YearEnd) : "", ReplaceFlags::None);
  const std::string title = Msg_.GetItem(10) + "\n" + period;
  rep.setBeforePrint([firmName, footer, title](report::PrintObject& memo) {
    switch (memo.tag()) {
      case 101: memo.setText(firmName); break;
      case 102:
        // With its tag at 0 the memo no longer matches this case, so the footer is set once and
        // later calls for it go to the default branch.
        memo.setTag(0);
        memo.setText(footer);
        break;
      case 200: memo.setText(title); break;
      default: FillVersionMemo(memo); break;
    }
  });
  ShowReport(rep, info);
}

void ShowCentersList(std::function<void(TCentersList*, int)> done) {
  OpenScreenModal<TCentersList>(std::move(done));
}
