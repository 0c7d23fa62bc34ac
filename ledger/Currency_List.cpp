// TCurrencyList: see Currency_List.h.
#include "ledger/Currency_List.h"

#include "components/Utils.h"
#include "core/session/DataHelpers.h"
#include "core/session/MainModule.h"
#include "core/session/Messages.h"
#include "platform/web/Abandon.h"

namespace {

// Handlers fetch these by number with GetItem, so a changed number must be changed there too.
constexpr MsgItem kMsg[] = {
    {100, "لايمكن إلغاء أو تعديل هذه البيانات لأن هذا السجل مستخدم في قيود اليومية.",
     "Can't edit or delete this data because this record is used in journals."},
    {101, "رقم العملة غير صحيح.", "Incorrect currency number."},
    {102, "اسم العملة غير صحيح.", "Incorrect currency name."},
    {103, "لايمكن إلغاء العملة الأساسية.", "Can't delete default currency."},
};

constexpr MsgItem kFx[] = {
    {1, "Currency_Listdb", "Select * From Table_01 Order By Curr_id;", MsgTexts::Sql},
};

// The constructor looks the catalogues up by these names.
constexpr CatalogueDecl kCatalogues[] = {{"Msg", kMsg}, {"Fx", kFx}};

// The factor is bound: a money literal would mean ten-thousandths on SQLite.
constexpr std::string_view kDefaultCurrency =
    "Insert Into Table_01 (Curr_id, Name_a, Factor) Values (1, 'العملة الافتراضية', :Factor)";

}  // namespace

const ScreenDef TCurrencyList::Def{
    .formClass = "TCurrencyList",
    .key = "Currency_List",
    .english = "Setup currencies and rates",
    .arabic = "إعداد قوائم العملات وأسعار التحويل",
    .proc = "CurrencyList",
    .right = OpenRight::OpenSilent,
    .catalogues = kCatalogues,
};

// checkSql ties Journals_1 to the current Table_01 row, and cm_Delete applies it to deletes. A
// changed number is guarded separately, by Field_On_Change.
TCurrencyList::TCurrencyList(TUniMainModule& module)
    : ScreenForm(module, Def),
      Msg_(catalogue("Msg")),
      Fx_(catalogue("Fx")),
      db_(addDataSet("db", {.confirmFieldA = "Name_a",
                            .confirmFieldE = "Name_a",
                            .checkMode = Tx60CheckModeType::cm_Delete,
                            .checkTable = "Table_01",
                            .checkFields = "Curr_id",
                            .checkSql = "Select * From Journals_1 Where Curr_id = Table_01.Curr_id",
                            .onNewRecord = [this] { dbNewRecord(); },
                            .beforePost = [this] { dbBeforePost(); },
                            .beforeDelete = [this] { dbBeforeDelete(); },
                            .afterScroll = [this] { dbAfterScroll(); },
                            .onFieldValidate =
                                [this](std::string_view field, const db::Value& value) {
                                  // Only the number is checked against the journals; name and
                                  // factor stay editable for a currency in use.
                                  if (db::equalsIgnoreCase(field, "Curr_id")) Field_On_Change(value);
                                }})) {
  setCaption(text(Def.arabic, Def.english));
  setSize(560, 440);

  web::Panel* toolbar = addToolbar(*this, "pnlTools");
  for (const char* name : {"btn_Add_db", "btn_Save_db", "btn_Cancel_db", "btn_Del_db"}) addNavButton(*toolbar, name);

  grid_ = addWorkArea(*this, "pnlGrid")->add<web::Grid>("G1", &db_);
  grid_->setAlign(web::Align::Client);
  grid_->setAllowInsert(true);
  grid_->addColumn("Curr_id", "#", "#", 60);
  grid_->addColumn("Name_a", "اسم العملة", "Currency name", 260);
  grid_->addColumn("Factor", "معامل التحويل", "Factor", 120).displayFormat = "0.0000";

  addCloseButton(*addButtonBar());
}

void TCurrencyList::FxOpen() {
  // An empty table gets currency 1 with factor 1 before the list opens, so that the new row is in
  // the result.
  if (DbCount(module(), "Table_01", "") == 0) {
    db::Connection& conn = module().Conn.Database();
    // A failed insert is logged and the list still opens, empty.
    if (!conn.tryExec(kDefaultCurrency, {{"Factor", db::Money::fromUnits(1)}})) AppendLog("FxOpen: " + conn.lastError());
  }
  openDataSet(db_, Fx_.GetStrE(1));
}

void TCurrencyList::dbNewRecord() {
  // dbAfterScroll may have left the column read-only from standing on currency 1, so it is
  // unlocked before the proposed number is set.
  grid_->setColumnReadOnly("Curr_id", false);
  db_.setField("Curr_id", DbNextID(module(), "Table_01", "Curr_id", ""));
}

void TCurrencyList::dbBeforePost() {
  // Zero and negative numbers are refused, and the number is tested before the name, so a row
  // failing both shows message 101.
  if (FieldAsInt(db_, "Curr_id") <= 0) ShowMsgAndAbort(Msg_.GetItem(101), this);
  if (IsFieldBlank(db_.field("Name_a"))) ShowMsgAndAbort(Msg_.GetItem(102), this);
}

void TCurrencyList::dbBeforeDelete() {
  // Number 1 is the row FxOpen inserts; it is refused even when no journal uses it.
  if (FieldAsInt(db_, "Curr_id", true) == 1) ShowMsgAndAbort(Msg_.GetItem(103), this);
}

void TCurrencyList::dbAfterScroll() {
  // The record count is tested first so that no field is read from an empty list. Standing on
  // currency 1 locks its number; moving to another row unlocks it.
  const bool isDefault = db_.recordCount() > 0 && FieldAsInt(db_, "Curr_id") == 1;
  grid_->setColumnReadOnly("Curr_id", isDefault);
}

void TCurrencyList::Field_On_Change(const db::Value& newNumber) {
  if (db_.state() != db::DataSetState::Edit) return;  // a new row has no journals yet
  // Journals hold the stored number, so that is the one to look up: changing 3 to 7 searches
  // Journals_1 for Curr_id=3. Letting the change through would leave those entries naming a
  // currency that no longer exists.
  const db::Value stored = db_.oldValue("Curr_id");
  if (newNumber == stored) return;
  const db::Value used =
      DbFirst(module().Conn, "Journals_1", "Curr_id", "Curr_id=" + std::to_string(stored.asInt()));
  // Null means no journal row was found, and the new number is accepted.
  if (!used.isNull() && used.asInt() != 0) ShowMsgAndAbort(Msg_.GetItem(100), this);
}
