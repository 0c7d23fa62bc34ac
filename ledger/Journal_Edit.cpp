// TJournalEdit: see Journal_Edit.h.
#include "ledger/Journal_Edit.h"

#include "components/IntDate.h"
#include "components/Utils.h"
#include "core/session/DataHelpers.h"
#include "core/session/FirmYearDb.h"
#include "core/session/FormPrep.h"
#include "core/session/MainModule.h"
#include "core/session/Messages.h"
#include "core/session/Registry.h"
#include "core/session/RightsCheck.h"
#include "ledger/Balances.h"
#include "ledger/JournalWrite.h"
#include "ledger/SessionLedger.h"
#include "platform/db/Money.h"
#include "platform/web/Abandon.h"
#include "platform/web/DataControls.h"
#include "platform/web/Lists.h"
#include "shell/AccSelect.h"
#include "shell/CentersSelect.h"
#include "shell/DocSelect.h"
#include "shell/UniFormCalendar.h"

namespace {

// Numbers 10 and 11 are the status texts db1CalcFields picks from. The others are fetched by
// number: checkWritable uses 110 and 116, ShowTask and PrintJournal use 117, and showRefusal casts
// a JournalRefusal value straight to a number. Renumbering an entry here therefore means changing
// the matching enum value too.
constexpr MsgItem kJournalEditMsg[] = {
    {10, "تحت المراجعة", "Under revesion"},
    {11, "نهائي", "Final"},
    {100, "رقم القيد غير صحيح.", "Incorrect journal number."},
    {101, "بيانات العملة غير صحيحة.", "Incorrect currency."},
    {102, "سعر تحويل العملة غير صحيح.", "Incorrect currency rate factor."},
    {103, "رقم الحساب غير صحيح.", "Incorrect account number."},
    {104, "المبلغ المدين أو الدائن غير صحيح.", "Either debits or credis amount is incorrect."},
    {105, "من فضلك أدخل المبلغ المدين أو الدائن وليس الإثنين معاً.",
     "Please enter the debits or credits amount but not both."},
    {106, "من فضلك أدخل مركز التكلفة.", "Please enter the cost center."},
    {107, "لايجب إدخال مركز التكلفة لهذا الحساب.", "You should not enter the cost center for this account."},
    {108, "لايمكن السماح بإدخال حساب رئيسي في القيد.", "Main accounts are not allowed in journals."},
    {110, "لايمكن التعديل أو الإلغاء لأنه تمت مراجعة هذا القيد.",
     "Can't allow editing or deleting the finalized journal."},
    {114, "رقم الحساب مكرر.", "Account code is duplicated."},
    {115, "رقم القيد مكرر.", "Journal ID is duplicated."},
    // Our own: the period guard and the screens of the Tasks menu.
    {116, "لايمكن تعديل القيود لأنه تم إقفال هذه الفترة المالية أو العام المالي.",
     "Journals can't be changed because this fiscal period or year is closed."},
    {117, "هذه الشاشة غير متاحة بعد.", "This screen is not available yet."},
};

// These numbers belong to Fx_ alone, so 116 and 117 here are statements while 116 and 117 in Msg_
// are messages. The left joins keep a line on screen even when its account, cost centre or
// document has no row. Sorting by Credits first puts debit lines on top: credits of 0, 500 and 0
// come out as 0, 0, 500.
constexpr MsgItem kJournalEditFx[] = {
    {116, "Journal_Editdb1",
     "Select * From Journals_1 Where Firm_id = :Firm_id And Year_id = :Year_id And Period_id = :Period_id "
     "And Journal_id = :Journal_id",
     MsgTexts::Sql},
    {117, "Journal_Editdb2",
     "Select j.*, a.Name_a As AccName, a.Acc_cost As AccCost, a.Acc_main As AccMain, a.Account_type As AccountType, "
     "c.Name_a As CostName, d.Name_a As DocName From Journals_2 j "
     "Left Join Accounts a On a.Firm_id = j.Firm_id And a.Year_id = j.Year_id And a.Acc_id = j.Acc_id "
     "Left Join Table_02 c On c.Firm_id = j.Firm_id And c.Year_id = j.Year_id And c.Cost_id = j.Cost_id "
     "Left Join Table_04 d On d.Doc_id = j.Doc_id "
     "Where j.Firm_id = :Firm_id And j.Year_id = :Year_id And j.Period_id = :Period_id And j.Journal_id = :Journal_id "
     "Order By j.Credits, j.Acc_id, j.Cost_id",
     MsgTexts::Sql},
    {118, "Journal_EditQCurr", "Select Curr_id, Name_a As CurrName, Factor From Table_01 Order By Curr_id",
     MsgTexts::Sql},
};

// The constructor asks catalogue() for these two names, so they have to match its "Msg" and "Fx"
// exactly.
constexpr CatalogueDecl kJournalEditCatalogues[] = {{"Msg", kJournalEditMsg}, {"Fx", kJournalEditFx}};

// The line's grid columns, in their order.
enum JournalLineColumn { kColAcc, kColAccName, kColDebits, kColCredits, kColCost, kColRemarks, kColDocId, kColDocName,
                         // The values count from 0 in the order of the addColumn calls in the
                         // constructor. The hidden Doc_id column counts too: kColDocId is 6, so
                         // kColDocSerial is 8. Moving a column in one place without the other
                         // sends Space to the wrong picker and colours the wrong cells.
                         kColDocSerial };

// A day that can't be converted gives a default DateTime instead of an exception, so starting a
// new journal doesn't fail on it.
db::DateTime journalToday() { return IntDate::today().toDbDate().value_or(db::DateTime()); }

// An account of the year as a line's checks read it.
struct LineAccount {
  // Tells a missing account from one whose name is merely empty; db2FieldChange writes null as the
  // name only for the missing one.
  bool known = false;
  std::string name;
  bool needsCost = false;
  bool isMain = false;
};

// The account is looked up by firm and year as well as by number, because the chart of accounts is
// kept per fiscal year. A null flag column counts as false.
LineAccount readLineAccount(db::Connection& conn, std::int32_t firm, std::int32_t year, std::int64_t account) {
  const db::RecordSet rs = conn.query(
      "SELECT Name_a, Acc_cost, Acc_main FROM Accounts WHERE Firm_id = :F AND Year_id = :Y AND Acc_id = :A",
      {{"F", firm}, {"Y", year}, {"A", account}});
  if (rs.empty()) return {};
  auto flag = [](const db::Value& v) { return !v.isNull() && v.asInt() != 0; };
  // The values fill LineAccount by position, so the order of the struct's fields and that of the
  // selected columns have to change together.
  return {true, rs.value(0, 0).toText(), flag(rs.value(0, 1)), flag(rs.value(0, 2))};
}

// True for an amount above zero (a credit line's FCredits); false for null.
bool journalAmountPositive(const db::Value& v) { return !v.isNull() && v.asMoney() > db::Money(); }

// The names are the placeholders of both statements in kJournalEditFx. The result is a snapshot of
// the key, so it has to be built again and given to both datasets whenever Journal_id changes, as
// db1AfterPost does.
db::Params journalParams(const JournalRecType& j) {
  return {{"Firm_id", j.Firm_id}, {"Year_id", j.Year_id}, {"Period_id", j.Period_id}, {"Journal_id", j.Journal_id}};
}

}  // namespace

// The key also names the screen in the rights check of dropEmptyJournal, so changing it changes
// which Delete right is asked for.
const ScreenDef TJournalEdit::Def{
    .formClass = "TJournalEdit",
    .key = "Journal_Edit",
    .english = "Journal details",
    .arabic = "قيد اليومية",
    .proc = "JournalEdit",
    .right = OpenRight::OpenSilent,
    .instances = Instances::Single,
    .showing = Showing::Modal,
    .catalogues = kJournalEditCatalogues,
};

// The datasets are set up in the initialiser list because the controls built in the body bind to
// them. Their handlers capture `this` and can run before a given control exists, so a handler that
// touches a control has to allow for a null pointer, as db1CalcFields does.
TJournalEdit::TJournalEdit(TUniMainModule& module)
    : ScreenForm(module, Def),
      Msg_(catalogue("Msg")),
      Fx_(catalogue("Fx")),
      // The datasets hold the rows; the ledger's writers save them.
      db1_(addDataSet("db1", {.postedField = "Posted",
                              .postedMsgA = "لايمكن التعديل لأنه تمت مراجعة هذا القيد.",
                              .postedMsgE = "Edit is not allowed because this journal has been finalized.",
                              .onNewRecord = [this] { db1NewRecord(); },
                              .afterPost = [this] { db1AfterPost(); },
                              .beforeDelete = [this] { checkWritable(); },
                              .onCalcFields = [this] { db1CalcFields(); },
                              .write = [this](db::Connection& conn) { db1Write(conn); }})),
      db2_(addDataSet("db2", {.confirmFieldA = "AccName",
                              .confirmFieldE = "AccName",
                              .beforeInsert = [this] { db2BeforeInsert(); },
                              .onNewRecord = [this] { db2NewRecord(); },
                              .beforeEdit = [this] { db2BeforeEdit(); },
                              .beforePost = [this] { db2BeforePost(); },
                              .afterPost = [this] { db2AfterPost(); },
                              .beforeDelete = [this] { checkWritable(); },
                              .afterDelete = [this] { db2AfterDelete(); },
                              .onCalcFields = [this] { db2CalcFields(); },
                              .onFieldChange = [this](std::string_view field) { db2FieldChange(field); },
                              .write = [this](db::Connection& conn) { db2Write(conn); }})),
      QCurr_(addDataSet("QCurr")) {
  setCaption(text("تفاصيل القيد", "Journal details"));
  setSize(1000, 640);

  db1_.addCalculatedField("PostedName", db::FieldType::Text);
  db2_.setUpdateTable("Journals_2");
  // Within one journal a line is identified by its account and cost centre together. Account 1010
  // may thus stand twice, once with centre 1 and once with centre 2, but not twice with the same
  // centre. A line without a centre has Cost_id 0.
  db2_.setKeyFields({"Firm_id", "Year_id", "Period_id", "Journal_id", "Acc_id", "Cost_id"});
  // A display copy of the account name, indented for credit lines, which leaves AccName itself
  // unpadded for the delete confirmation.
  db2_.addCalculatedField("DAccName", db::FieldType::Text);

  // ---- header ----
  web::Panel* head = addGroupBox(*this, "pnlHeader", "");
  head->setAlign(web::Align::Top);
  // Two pairs a row: the year's text ("from .. to ..") needs the room.
  web::FieldGrid* info = addFieldGrid(*head, "gridInfo", 2);
  FirmName_ = addField<web::Label>(*info, "lblFirm", text("المنشأة", "Firm"), "FirmName");
  YearName_ = addField<web::Label>(*info, "lblYear", text("العام المالي", "Fiscal year"), "YearName");
  PeriodName_ = addField<web::Label>(*info, "lblPeriod", text("الفترة", "Period"), "PeriodName");
  StatusName_ = addField<web::Label>(*info, "lblStatus", text("الحالة", "Status"), "StatusName");

  web::FieldGrid* fields = addFieldGrid(*head, "gridHeader", 3);
  auto* number = addField<web::DBEdit>(*fields, "lblJournal_id", text("رقم القيد", "Journal no."), "xJournal_id", &db1_,
                                       "Journal_id");
  number->setFilter(web::InputFilter::Integer);
  xJournal_id_ = number;
  // The calendar button stands beside the date, in the date's cell, so the
  // pairs after it keep their columns.
  fields->add<web::Label>("lblJournal_date", text("التاريخ", "Date"));
  web::Panel* dateCell = fields->add<web::Panel>("pnlJournal_date");
  dateCell->setFlow(web::Flow::Row);
  auto* date = dateCell->add<web::DBEdit>("xJournal_date", &db1_, "Journal_date");
  date->setDisplayFormat("dd/mm/yyyy");
  date->setWidth(110);
  // Space opens the calendar, as the button beside does.
  date->setSentKeys({" "});
  date->keyPressed().connect([this](web::KeyEvent&) { PickDate(); });
  xJournal_date_ = date;
  dateCell->add<web::Button>("btnCalendar", text("التقويم", "Calendar"))->clicked().connect([this] { PickDate(); });
  auto* curr = addField<web::DBLookupComboBox>(*fields, "lblCurr_id", text("العملة", "Currency"), "xCurr_id", &db1_,
                                               "Curr_id");
  curr->setList(&QCurr_, "Curr_id", "CurrName");
  addField<web::DBEdit>(*fields, "lblFactor", text("سعر التحويل", "Rate"), "xFactor", &db1_, "Factor")
      ->setDisplayFormat("#,#.####");
  addField<web::DBEdit>(*fields, "lblFDebits", text("إجمالي المدين", "Debits"), "xFDebits", &db1_, "FDebits")
      ->setDisplayFormat("#,#.####");
  addField<web::DBEdit>(*fields, "lblFCredits", text("إجمالي الدائن", "Credits"), "xFCredits", &db1_, "FCredits")
      ->setDisplayFormat("#,#.####");
  addField<web::DBMemo>(*fields, "lblNotes", text("البيان", "Notes"), "xNotes", &db1_, "Notes");
  // The totals come from the lines: db1Write passes none of them to the writer, so anything typed
  // here would be lost at the next refresh. The casts hold because both names were added as DBEdit
  // just above.
  for (auto* total : {"xFDebits", "xFCredits"}) static_cast<web::DBEdit*>(FindFormComponent(*this, total))->setReadOnly(true);

  web::Panel* headButtons = addToolbar(*head, "pnlHeaderButtons");
  for (const char* name : {"btn_Save_db1", "btn_Cancel_db1"}) addNavButton(*headButtons, name);
  web::Button* cancelHead = static_cast<web::Button*>(FindFormComponent(*this, "btn_Cancel_db1"));
  cancelHead->clicked().connect([this] { btn_Cancel_db1Click(); });
  headButtons->add<web::Button>("btnNew", text("F4 قيد جديد", "F4 New journal"))->clicked().connect([this] {
    NewJournal();
  });
  // G2_ is still null while this button is built. The handler reads the member at the click, by
  // which time the grid has been created.
  headButtons->add<web::Button>("btnSwitch", text("F6 الأسطر / الرأس", "F6 Lines / header"))
      ->clicked()
      .connect([this] { G2_->setFocus(); });
  auto* tasks = headButtons->add<web::Button>("btnTasks", text("مهام", "Tasks"));
  auto* menu = headButtons->add<web::PopupMenu>("mnuTasks");
  menu->addItem("mnuAccounts", text("الحسابات", "Accounts"))->clicked().connect([this] { ShowTask("AccTree"); });
  menu->addItem("mnuCenters", text("مراكز التكلفة", "Cost centers"))->clicked().connect([this] {
    ShowTask("CentersList");
  });
  menu->addItem("mnuDocuments", text("المستندات", "Documents"))->clicked().connect([this] { ShowTask("DocList"); });
  menu->addItem("mnuPrint", text("طباعة القيد", "Print journal"))->clicked().connect([this] { PrintJournal(1); });
  menu->setItemVisible(menu->addItem("mnuPreview", text("معاينة القيد", "Preview journal")), false);
  menu->findItem("mnuPreview")->clicked().connect([this] { PrintJournal(0); });
  tasks->clicked().connect([tasks, menu] { menu->popupUnder(*tasks); });
  headButtons->add<web::Button>("btnPrint", text("F9 طباعة", "F9 Print"))->clicked().connect([this] {
    PrintJournal(1);
  });
  headButtons->add<web::Button>("btnPreview", text("F10 معاينة القيد", "F10 Journal Preview"))
      ->clicked()
      .connect([this] { PrintJournal(0); });

  // ---- lines ----
  web::Panel* lines = addWorkArea(*this, "pnlLines");
  web::Panel* lineButtons = addToolbar(*lines, "pnlLineButtons");
  for (const char* name : {"btn_Add_db2", "btn_Save_db2", "btn_Cancel_db2", "btn_Del_db2"})
    addNavButton(*lineButtons, name);
  lineButtons->add<web::Button>("btnPickAccount", text("اختيار حساب", "Choose account"))->clicked().connect([this] {
    PickAccount();
  });
  lineButtons->add<web::Button>("btnPickCost", text("اختيار مركز تكلفة", "Choose cost center"))
      ->clicked()
      .connect([this] { PickCostCenter(); });
  lineButtons->add<web::Button>("btnPickDocument", text("اختيار مستند", "Choose document"))
      ->clicked()
      .connect([this] { PickDocument(); });

  G2_ = lines->add<web::Grid>("G2", &db2_);
  G2_->setAlign(web::Align::Client);
  G2_->setAllowInsert(true);
  G2_->setEnterMovesToNextCell(true);
  // The visible columns fit the form's width, so no line scrolls sideways.
  // The shown columns share the grid's width equally, the account name and
  // the remarks twice as wide (the grid stretches these widths to its own).
  G2_->addColumn("Acc_id", "رقم الحساب", "Acc. no.", 60);
  G2_->addColumn("DAccName", "اسم الحساب", "Account name", 120);
  G2_->addColumn("FDebits", "مدين", "Debits", 60).displayFormat = "#,#.####";
  G2_->addColumn("FCredits", "دائن", "Credits", 60).displayFormat = "#,#.####";
  web::GridColumn& costColumn = G2_->addColumn("CostName", "مركز التكلفة", "Cost center", 60);
  // CostName comes from a join and isn't what gets saved; the line stores Cost_id, which
  // PickCostCenter sets together with this name.
  costColumn.readOnly = true;
  // Entering it on a line whose account needs a cost centre opens the picker.
  costColumn.announceEntry = true;
  G2_->addColumn("Remarks", "ملاحظات", "Remarks", 120);
  G2_->addColumn("Doc_id", "نوع المستند", "Doc. Type", 60).visible = false;
  G2_->addColumn("DocName", "اسم المستند", "Doc. name", 60).readOnly = true;
  G2_->addColumn("Doc_serial", "رقم المستند", "Doc. Serial", 60);
  // Uses the same test as db2CalcFields, so the coloured account names are exactly the indented
  // ones, those of the credit lines.
  G2_->setCellColors([](const web::Grid::CellInfo& cell) {
    web::CellColors colors;
    if (cell.columnIndex == kColAccName && journalAmountPositive(cell.value("FCredits"))) colors.text = "#800000";
    return colors;
  });
  G2_->keyPressed().connect([this](web::KeyEvent& key, int column) { G2KeyDown(key, column); });
  G2_->columnEntered().connect([this](web::ColumnEntry& entry) { G2ColEnter(entry); });
  keyPressed().connect([this](web::KeyEvent& key) { FormKeyDown(key); });
  // However the form closes (Close, Escape, the window's close box), a
  // journal left without lines goes.
  closed().connect([this](int) { dropEmptyJournal(); });

  web::Panel* buttons = addButtonBar();
  buttons->add<web::Button>("btn_Close", text("إغلاق", "Close"))->clicked().connect([this] { btn_CloseClick(); });
}

// ---- loading -----------------------------------------------------------------------

void TJournalEdit::openLookups() { openDataSet(QCurr_, Fx_.GetStrE(118), true); }

// Runs both when the screen opens and again from NewJournal, so it resets the proposed number and
// reopens everything from Journal, which has to be filled in beforehand. Journal_id 0 means a new
// journal: the header then goes straight into insert, which calls db1NewRecord for the defaults.
void TJournalEdit::FxOpen() {
  autoNumber_ = 0;
  openLookups();
  setLabels();
  openJournal();
  if (Journal.Journal_id == 0 && db1_.isActive()) {
    try {
      // Abandon has its own clause ahead of the general one, so that an event ended on purpose
      // passes on instead of being shown as an error. Any other failure is shown and leaves the
      // screen open without a new row.
      db1_.append();
    } catch (const web::Abandon&) {
      throw;
    } catch (const std::exception& e) {
      ShowMsg(this, e.what());
    }
  }
}

void TJournalEdit::setLabels() {
  PeriodName_->setCaption(std::to_string(Journal.Period_id));
  YearName_->setCaption(PlainCaption(GetFiscalYearText(module(), Journal.Firm_id, Journal.Year_id)));
  FirmName_->setCaption(PlainCaption(
      DbLookup(module(), "Firms", "Name_a", "Firm_id=" + std::to_string(Journal.Firm_id)).toText()));
}

// Both datasets get the same four key values, so the header and the lines can't come from
// different journals. Each is closed before its parameters change and is then opened on the new
// key.
void TJournalEdit::openJournal() {
  db1_.close();
  db1_.params() = journalParams(Journal);
  openDataSet(db1_, Fx_.GetStrE(116));
  db2_.close();
  db2_.params() = journalParams(Journal);
  openDataSet(db2_, Fx_.GetStrE(117));
}

// A line's save also changes the stored totals, so the header is read again, but only while
// browsing, since a refresh would discard what is being typed there. The line's account and centre
// are taken before db2 is refreshed, because afterwards the current row may be another one; they
// then lead back to the same line.
void TJournalEdit::refreshAfterLineChange() {
  if (db1_.state() == db::DataSetState::Browse) db1_.refresh();
  const db::Value acc = db2_.field("Acc_id");
  const db::Value cost = db2_.field("Cost_id");
  db2_.refresh();
  if (!acc.isNull()) db2_.locate({"Acc_id", "Cost_id"}, {acc, cost});
}

// ---- header ---------------------------------------------------------------------

void TJournalEdit::db1NewRecord() {
  db1_.setField("Firm_id", Journal.Firm_id);
  db1_.setField("Year_id", Journal.Year_id);
  db1_.setField("Period_id", Journal.Period_id);
  db::Connection& conn = module().Conn.Database();
  // The number is only a proposal and reserves nothing. It is kept in autoNumber_ so that the save
  // can tell an untouched proposal from a number the user typed. The last argument has to be the
  // same setting db1Write puts in its rules.
  autoNumber_ = NextJournalNumber(conn, Journal.Firm_id, Journal.Year_id, Journal.Period_id, module().Setup.Journal_id != 0);
  db1_.setField("Journal_id", autoNumber_);
  db1_.setField("Journal_date", journalToday());
  // Currency 1 is the default, with its current rate. Without that row both the currency and the
  // rate start at zero, and the user has to choose them.
  const db::RecordSet curr = conn.query("SELECT Curr_id, Factor FROM Table_01 WHERE Curr_id = 1");
  db1_.setField("Curr_id", curr.empty() ? db::Value(0) : curr.value(0, 0));
  db1_.setField("Factor", curr.empty() ? db::Value(db::Money()) : curr.value(0, 1));
  for (const char* f : {"FDebits", "FCredits", "Debits", "Credits"}) db1_.setField(f, db::Money());
  db1_.setField("DCount", 0);
  db1_.setField("CCount", 0);
  db1_.setField("Posted", false);
  db1_.setField("User_id", module().UserInfo.User_id);
  db1_.setField("User_date", journalToday());
}

// `stored` names the journal as it is in the database and `header` what it should become.
// Renumbering 12 to 15 gives stored.Journal_id 12, read from the old field value, and
// header.number 15. An insert passes 0, as there is no stored row yet. A refusal leaves through
// showRefusal's exception, so db1AfterPost runs only after a successful save.
void TJournalEdit::db1Write(db::Connection& conn) {
  const bool inserting = db1_.state() == db::DataSetState::Insert;
  JournalRecType stored = Journal;
  stored.Journal_id = inserting ? 0 : static_cast<std::int32_t>(FieldAsInt(db1_, "Journal_id", true));
  JournalHeader header;
  header.number = FieldAsInt(db1_, "Journal_id");
  header.date = db1_.field("Journal_date");
  header.currency = static_cast<std::int32_t>(FieldAsInt(db1_, "Curr_id"));
  header.factor = FieldAsCurr(db1_, "Factor");
  header.notes = db1_.field("Notes");
  header.user = static_cast<std::int32_t>(FieldAsInt(db1_, "User_id"));
  header.userDate = db1_.field("User_date");
  const JournalHeaderRules rules{module().UserInfo.User_id, module().Setup.Journal_id != 0, autoNumber_};
  HelperSink sink = SessionSink(module());
  // On success this writes the number really used back into the field, which may differ from the
  // one shown: a proposed 12 can be saved as 13 when another user took 12 meanwhile. db1AfterPost
  // reads it from there.
  showRefusal(SaveJournalHeader(conn, stored, header, rules, sink), &db1_, "Journal_id");
}

// The saved number goes into Journal before the parameters are rebuilt; refreshing with the old
// parameters would look for the number the journal had before. Clearing autoNumber_ keeps a later
// edit from treating its number as a proposal.
void TJournalEdit::db1AfterPost() {
  Journal.Journal_id = static_cast<std::int32_t>(FieldAsInt(db1_, "Journal_id"));
  autoNumber_ = 0;
  db1_.params() = journalParams(Journal);
  db2_.params() = journalParams(Journal);
  db1_.refresh();  // the user stamp and, after re-pricing, the totals as saved
  // A line being started (which saved the header first) keeps its place; the
  // rows follow a changed number or re-priced amounts at once otherwise.
  if (db2_.isActive() && db2_.state() == db::DataSetState::Browse) db2_.refresh();
}

void TJournalEdit::db1CalcFields() {
  db1_.setField("PostedName", Msg_.GetItem(FieldAsBool(db1_, "Posted") ? 11 : 10));
  // The label is created after the dataset, hence the null test. Setting the caption here keeps
  // the status in step with the row each time its calculated fields are worked out.
  if (StatusName_) StatusName_->setCaption(db1_.field("PostedName").toText());
}

// Journal_id 0 means the journal was never saved, so cancelling leaves nothing to show and the
// form closes. For a stored journal the form stays open on it.
void TJournalEdit::btn_Cancel_db1Click() {
  if (Journal.Journal_id == 0) close(web::mrCancel);
}

// Closing discards whatever is still being typed in either dataset. Nothing is posted here.
void TJournalEdit::btn_CloseClick() {
  if (db1_.isActive() && db1_.state() != db::DataSetState::Browse) db1_.cancel();
  if (db2_.isActive() && db2_.state() != db::DataSetState::Browse) db2_.cancel();
  close(web::mrOk);  // closed() drops an empty journal
}

void TJournalEdit::dropEmptyJournal() {
  // Only an empty journal of an open period goes, checked under the lock by
  // the writer; without the Delete right it stays for the list.
  if (Journal.Journal_id == 0 || !ModuleHasRight(module(), Def.key, "Delete")) return;
  HelperSink sink = SessionSink(module());
  // Any other outcome, such as a journal that has lines, is the normal case and is passed over
  // without a message. Journal_id is zeroed only after a real drop, so OpenJournal's caller can
  // tell whether the journal still exists, and a second call returns at once.
  if (DropEmptyJournal(module().Conn.Database(), Journal, sink).done()) Journal.Journal_id = 0;
}

// The branches that show a message have no break or return because ShowMsgAndAbort doesn't come
// back: it ends the event by an exception, which also stops the post or delete in progress. Code
// after a call to showRefusal can therefore count on success.
void TJournalEdit::showRefusal(const JournalOutcome& outcome, Tx60ADODataSet* numbered, const char* numberField) {
  switch (outcome.status) {
    case JournalOutcome::Status::Done:
      if (numbered) numbered->setField(numberField, outcome.journal.Journal_id);
      return;
    case JournalOutcome::Status::Failed: ShowMsgAndAbort(GetLastError(module()), this);
    case JournalOutcome::Status::Refused: break;
  }
  switch (outcome.refusal) {
    case JournalRefusal::DateOutOfPeriod: ShowMsgAndAbort(text(DateOutOfPeriodArabic, DateOutOfPeriodEnglish), this);
    case JournalRefusal::HeaderFinalized: ShowMsgAndAbort(text(db1_._PostedMsg_a, db1_._PostedMsg_e), this);
    // The remaining refusals have the same values as their messages in kJournalEditMsg, so a new
    // JournalRefusal needs an entry there under its own number.
    default: ShowMsgAndAbort(Msg_.GetItem(static_cast<int>(outcome.refusal)), this);
  }
}

// ---- lines ------------------------------------------------------------------------

void TJournalEdit::checkWritable() {
  // The finalized flag is read from the loaded header, and only when there is a row to read. The
  // period is asked from the database at each call, so a period closed while the screen was open
  // is noticed.
  if (db1_.isActive() && db1_.recordCount() > 0 && FieldAsBool(db1_, "Posted")) ShowMsgAndAbort(Msg_.GetItem(110), this);
  if (IsJournalPeriodClosed(module().Conn.Database(), {Journal.Firm_id, Journal.Year_id, Journal.Period_id}))
    ShowMsgAndAbort(Msg_.GetItem(116), this);
}

// Posting runs db1AfterPost, which fills in Journal_id, so the second test sees the result of the
// first line. If there is still no stored journal the event ends quietly, and db2NewRecord never
// copies a Journal_id of 0 into a line.
void TJournalEdit::saveHeaderFirst() {
  if (db1_.isActive() && db1_.state() != db::DataSetState::Browse) db1_.post();
  if (!db1_.isActive() || db1_.recordCount() == 0 || Journal.Journal_id == 0) throw web::Abandon();
}

void TJournalEdit::db2BeforeInsert() {
  saveHeaderFirst();
  checkWritable();
}

void TJournalEdit::db2NewRecord() {
  db2_.setField("Firm_id", Journal.Firm_id);
  db2_.setField("Year_id", Journal.Year_id);
  db2_.setField("Period_id", Journal.Period_id);
  db2_.setField("Journal_id", Journal.Journal_id);
  db2_.setField("Journal_date", db1_.field("Journal_date"));
  db2_.setField("Curr_id", db1_.field("Curr_id"));
  // Both sides start at zero, not null, so the user enters just one of them; a line carrying both
  // is refused with message 105.
  for (const char* f : {"FDebits", "FCredits", "Debits", "Credits"}) db2_.setField(f, db::Money());
  db2_.setField("Cost_id", 0);
  db2_.setField("Doc_id", 0);
  db2_.setField("Acc_2", 0);
}

void TJournalEdit::db2BeforeEdit() {
  saveHeaderFirst();
  checkWritable();
}

// The header may have been changed while this line was being typed, so it is saved again first;
// db1AfterPost leaves db2 alone while a line is open. The insert state has to be noted now,
// because after the post the dataset is browsing and db2AfterPost could no longer tell a new line
// from an edited one.
void TJournalEdit::db2BeforePost() {
  saveHeaderFirst();
  lineWasNew_ = db2_.state() == db::DataSetState::Insert;
}

void TJournalEdit::db2Write(db::Connection& conn) {
  HelperSink sink = SessionSink(module());
  auto key = [this](bool old) {
    return JournalLineKey{FieldAsInt(db2_, "Acc_id", old), static_cast<std::int32_t>(FieldAsInt(db2_, "Cost_id", old))};
  };
  if (db2_.state() == db::DataSetState::Browse) {  // a delete: the fields are the row going
    showRefusal(DeleteJournalLine(conn, Journal, key(false), sink));
    return;
  }
  // Set only for an edit, so that the writer finds the stored row even when its key was changed.
  // Moving a line from account 1010 without a centre to account 1020 with centre 3 gives before
  // {1010, 0} and a line with 1020 and 3. For an insert it stays empty.
  std::optional<JournalLineKey> before;
  if (db2_.state() == db::DataSetState::Edit) before = key(true);
  JournalLine line;
  line.account = FieldAsInt(db2_, "Acc_id");
  line.cost = static_cast<std::int32_t>(FieldAsInt(db2_, "Cost_id"));
  line.fDebits = FieldAsCurr(db2_, "FDebits");
  line.fCredits = FieldAsCurr(db2_, "FCredits");
  line.doc = db2_.field("Doc_id");
  line.docSerial = db2_.field("Doc_serial");
  line.remarks = db2_.field("Remarks");
  showRefusal(SaveJournalLine(conn, Journal, before, line, sink));
}

// The refresh comes before the append, since it has to find the line just saved while that is
// still the current row. After a new line the next one is started, so lines can be keyed in one
// after another; after an edit the grid just returns to the account column. The flag is cleared so
// that a later edit doesn't start a line.
void TJournalEdit::db2AfterPost() {
  refreshAfterLineChange();
  if (lineWasNew_) {
    lineWasNew_ = false;
    db2_.append();
  }
  G2_->setCurrentColumn(kColAcc);
  G2_->setFocus();
}

// The writer changed the journal's totals along with the delete, so the header is read again to
// show them.
void TJournalEdit::db2AfterDelete() {
  db1_.refresh();
}

void TJournalEdit::db2CalcFields() {
  const std::string name = db2_.field("AccName").toText();
  db2_.setField("DAccName", journalAmountPositive(db2_.field("FCredits")) ? "    " + name : name);
}

// The query fills these joined columns only when rows are loaded, so a newly entered account has
// to be looked up here. PickAccount relies on this: it tests AccCost right after setting Acc_id.
// An unknown account gets a null name and both flags false, and the writer judges it at the save.
void TJournalEdit::db2FieldChange(std::string_view field) {
  if (!db::equalsIgnoreCase(field, "Acc_id")) return;
  const LineAccount acc =
      readLineAccount(module().Conn.Database(), Journal.Firm_id, Journal.Year_id, FieldAsInt(db2_, "Acc_id"));
  db2_.setField("AccName", acc.known ? db::Value(acc.name) : db::Value());
  db2_.setField("AccCost", acc.needsCost);
  db2_.setField("AccMain", acc.isMain);
}

// ---- keys, pickers and tasks ----------------------------------------------------------------

void TJournalEdit::FormKeyDown(web::KeyEvent& key) {
  if (key.is("F6")) {
    key.handled = true;
    G2_->setFocus();
  } else if (key.is("F4")) {
    key.handled = true;
    NewJournal();
  } else if (key.is("F9")) {
    key.handled = true;
    PrintJournal(1);
  } else if (key.is("F10")) {
    key.handled = true;
    PrintJournal(0);
  }
}

void TJournalEdit::G2KeyDown(web::KeyEvent& key, int column) {
  if (key.is("F6")) {
    key.handled = true;
    // The counterpart of F6 in FormKeyDown, which goes to the grid; together they switch between
    // the header and the lines.
    xJournal_id_->setFocus();
    return;
  }
  if (!key.is(" ")) return;
  key.handled = true;
  if (column == kColAcc || column == kColAccName) PickAccount();
  else if (column == kColCost) PickCostCenter();
  else if (column == kColDocId || column == kColDocName) PickDocument();
}

void TJournalEdit::G2ColEnter(web::ColumnEntry& entry) {
  // Only for an account that needs one; else Enter goes on past the column.
  if (entry.column == kColCost) entry.taken = PickCostCenter();
}

// Called only once a picker has answered, so a cancelled pick leaves the row untouched. An empty
// grid gets a new line, otherwise the current one is opened, and both run the guards of
// db2BeforeInsert or db2BeforeEdit, which may end the event. A line already being typed is used as
// it is. On false the caller drops the choice.
bool TJournalEdit::editLine() {
  if (!db2_.isActive()) return false;
  if (db2_.state() == db::DataSetState::Browse) {
    if (db2_.recordCount() == 0) db2_.append();
    else db2_.edit();
  }
  return db2_.state() != db::DataSetState::Browse;
}

void TJournalEdit::PickAccount() {
  if (!db2_.isActive()) return;
  SelectAccount(
      [this](TAccSelect& accounts, int result) {
        if (result != web::mrOk || accounts.SelectedAccount == 0 || !editLine()) return;
        db2_.setField("Acc_id", accounts.SelectedAccount);
        // AccCost already belongs to the account just chosen. An account that needs a centre leads
        // straight on to that picker while Cost_id is 0; a line that already has centre 3 keeps it
        // and isn't asked again.
        if (FieldAsBool(db2_, "AccCost") && FieldAsInt(db2_, "Cost_id") == 0) PickCostCenter();
      },
      Journal.Firm_id, Journal.Year_id, G2_, FieldAsInt(db2_, "Acc_id"));
}

bool TJournalEdit::PickCostCenter() {
  if (!db2_.isActive() || !FieldAsBool(db2_, "AccCost")) return false;
  SelectCostCenter(
      [this](TCentersSelect& centers, int result) {
        if (result != web::mrOk || IsBlank(centers.SelectedCost) || !editLine()) return;
        db2_.setField("Cost_id", StrToInt0(centers.SelectedCost));
        // Setting Cost_id doesn't bring the joined name along, so it is looked up for display. The
        // criteria include the firm and the year, matching the join in statement 117.
        db2_.setField("CostName", DbLookup(module(), "Table_02", "Name_a",
                                           FirmYearCriteria(Journal.Firm_id, Journal.Year_id) +
                                               " And (Cost_id=" + std::to_string(FieldAsInt(db2_, "Cost_id")) + ")"));
      },
      Journal.Firm_id, Journal.Year_id);
  return true;
}

void TJournalEdit::PickDocument() {
  if (!db2_.isActive()) return;
  SelectDocument([this](TDocSelect& docs, int result) {
    if (result != web::mrOk || IsBlank(docs.SelectedDoc) || !editLine()) return;
    db2_.setField("Doc_id", StrToInt0(docs.SelectedDoc));
    // Documents are found by Doc_id alone, as in the join of statement 117: unlike accounts and
    // cost centres, they aren't kept per firm and year.
    db2_.setField("DocName",
                  DbLookup(module(), "Table_04", "Name_a", "Doc_id=" + std::to_string(FieldAsInt(db2_, "Doc_id"))));
  });
}

void TJournalEdit::PickDate() {
  ShowCalendar([this](TTUniFormCalendar& calendar, int result) {
    // A calendar closed without a date gives 0. The header may also have been closed while the
    // calendar was open, so it is tested here and not before.
    if (result != web::mrOk || calendar.CalDate == 0 || !db1_.isActive()) return;
    const auto date = IntDate(calendar.CalDate).toDbDate();
    if (!date) return;
    // A new journal is already in insert and has to stay there; only a browsed header is switched
    // to edit. Whether the date lies in the period is decided at the save, which refuses it with
    // DateOutOfPeriod.
    if (db1_.state() == db::DataSetState::Browse) db1_.edit();
    db1_.setField("Journal_date", *date);
  });
}

void TJournalEdit::ShowTask(std::string_view procedure) {
  const bool shown = CallProc(procedure, [](const std::string&) {});
  if (!shown) ShowMsg(this, Msg_.GetItem(117));
}

// The order matters. Open edits are cancelled first, then the old journal is dropped if it is
// empty, which needs its number, and only then is the number zeroed so that FxOpen starts a new
// one.
void TJournalEdit::NewJournal() {
  if (db1_.isActive() && db1_.state() != db::DataSetState::Browse) db1_.cancel();
  if (db2_.isActive() && db2_.state() != db::DataSetState::Browse) db2_.cancel();
  dropEmptyJournal();
  Journal.Journal_id = 0;
  FxOpen();
}

void TJournalEdit::PrintJournal(int print) {
  // Header changes are saved first so that the printout shows them. A refused save ends the event
  // here, and nothing is printed.
  if (db1_.isActive() && db1_.state() != db::DataSetState::Browse) db1_.post();
  if (Journal.Journal_id == 0) return;
  const bool shown = CallProcV("PrintJournalVoucher", JournalKeyText(Journal), print, [](const std::string&) {});
  if (!shown) ShowMsg(this, Msg_.GetItem(117));
}

// ---- opening ----------------------------------------------------------------------------

void OpenJournal(std::function<void(TJournalEdit&)> done, const JournalRecType& journal) {
  // The journal is captured by value, so the caller's record needn't outlive this call. It is put
  // into the form before FxOpen reads it.
  OpenScreen<TJournalEdit>([journal](TJournalEdit& form) { form.Journal = journal; },
                           [done](TJournalEdit* form, int) {
                             // Both tests are needed: there may be no form to hand over, and a
                             // caller may pass an empty `done`.
                             if (form && done) done(*form);
                           });
}
