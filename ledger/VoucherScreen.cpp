// TVoucherScreen: see VoucherScreen.h.
#include "ledger/VoucherScreen.h"

#include "components/IntDate.h"
#include "components/Utils.h"
#include "core/session/DataHelpers.h"
#include "core/session/FormPrep.h"
#include "core/session/MainModule.h"
#include "core/session/Messages.h"
#include "core/session/Registry.h"
#include "core/session/RightsCheck.h"
#include "platform/web/Abandon.h"
#include "platform/web/DataControls.h"
#include "shell/AccSelect.h"
#include "shell/CentersSelect.h"
#include "shell/UniFormCalendar.h"

#include <string>
#include <utility>

namespace {

// A message is looked up by its number, not its position: 9 is absent, yet 10 is still the invalid
// number message. Keep the existing numbers when adding or removing an entry, because the handlers
// below refer to them.
constexpr MsgItem kVoucherMsg[] = {
    {1, "رقم الحساب غير صحيح.", "Incorrect Account number."},
    {2, "المبلغ غير صحيح.", "Incorrect amount of money."},
    {3, "من فضلك أدخل كل بيانات الشيك بصورة صحيحة.", "Please enter all check information correctly."},
    {4, "من فضلك أدخل كل بيانات بطاقة الإئتمان بصورة صحيحة.", "Please, enter all card information correctly."},
    {5, "لا يمكن تعديل أو إلغاء سند ملغي.",
     "Editing or deleteing is not allowed because this transaction is already deleted."},
    {6, "لا يمكن إلغاء أو تعديل سند تم ترحيله لقيود اليومية.",
     "Editing or deleteing is not allowed because this transaction is posted to Journals."},
    {7, "تم ترحيل السند للقيود اليومية بنجاح.", "Transaction is posted to journals successfully."},
    {8, "رقم السند مكرر.", "Trans. ID is duplicated."},
    {10, "رقم السند غير صحيح.", "Invalid Trans. ID."},
    // Our own: why a voucher cannot be posted, and the print not there yet.
    {11, "لا يمكن أن يكون الحساب المحول منه هو نفس الحساب المحول إليه.",
     "The from account and the to account must be different."},
    {12, "يجب أن يكون الحسابان من الحسابات الفرعية للعام المالي الحالي، ولا يسمح بالحسابات الرئيسية.",
     "Both accounts must be sub-accounts of the current fiscal year; main accounts are not allowed."},
    {13, "تاريخ السند لا يقع في أي فترة مالية من العام المالي الحالي.",
     "The voucher's date is not in any fiscal period of the current fiscal year."},
    {14, "لا يمكن ترحيل السند لأن تاريخه يقع في فترة مالية أو عام مالي مقفل.",
     "The voucher can't be posted because its date is in a closed fiscal period or year."},
    {15, "هذا التقرير غير متاح بعد.", "This report is not available yet."},
};

// The lists of the pay method and card type combos.
constexpr std::string_view kVoucherPayMethods = "Select Item_id, Name_a, Name_e From LPayMethod Order By Item_id";
// Item_id is what the voucher stores in Card_type. Both names are read, and the combo shows the
// one for the session's language.
constexpr std::string_view kVoucherCardTypes = "Select Item_id, Name_a, Name_e From LCCard Order By Item_id";

// Pay modes of LPayMethod.
constexpr std::int64_t kPayCheque = 1, kPayCard = 2;

// Today as an integer day number, the form in which the voucher's IntDate fields are set.
db::Value voucherToday() { return db::Value(static_cast<std::int64_t>(IntDate::today().number())); }

}  // namespace

const std::span<const MsgItem> VoucherMessages{kVoucherMsg};

// Builds the dataset with its handlers, then the controls bound to it; no data is read until
// FxOpen. The kit's postedField is given "Deleted", so the kit's own guard concerns cancelled
// vouchers, and the screen has to guard posted ones itself in dbBeforeEdit, dbBeforeDelete and
// claimStoredVoucher. The `type` selects the number series.
TVoucherScreen::TVoucherScreen(TUniMainModule& module, const ScreenDef& def, VoucherType type,
                               std::string_view printProc)
    : ScreenForm(module, def),
      type_(type),
      printProc_(printProc),
      Msg_(catalogue("Msg")),
      Fx_(catalogue("Fx")),
      db_(addDataSet("db", {.postedField = "Deleted",
                            .postedMsgA = "لايمكن تعديل أو إلغاء سند ملغي.",
                            .postedMsgE = "Editing or deleteing is not allowed because this transaction is "
                                          "already deleted.",
                            .onNewRecord = [this] { dbNewRecord(); },
                            .beforeEdit = [this] { dbBeforeEdit(); },
                            .beforePost = [this] { dbBeforePost(); },
                            .afterPost = [this] { showPostedState(); },
                            .afterCancel = [this] { dbAfterCancel(); },
                            .beforeDelete = [this] { dbBeforeDelete(); },
                            .afterDelete = [this] { showPostedState(); },
                            .afterScroll = [this] { dbAfterScroll(); },
                            .onFieldChange = [this](std::string_view field) { dbFieldChange(field); },
                            .before = [this](db::Connection& conn) { dbBeforeWrite(conn); }})),
      Q_(addDataSet("Q")),
      Q2_(addDataSet("Q2")),
      QPay_(addDataSet("QPay")),
      QCard_(addDataSet("QCard")) {
  setCaption(text(def.arabic, def.english));
  setSize(760, 560);

  db_.setUpdateTable("Vouchers");
  // A voucher number is unique only within its type, so each query for a voucher in this file
  // names both columns.
  db_.setKeyFields({"Trans_type", "Trans_id"});
  db_.setFieldTypes({{"Trans_date", db::FieldType::IntDate}, {"Check_date", db::FieldType::IntDate}});
  // Both account names are looked up in the same Q2_, each through its own account column. The
  // lookups are added in the constructor's body, where Q_ and Q2_ already exist.
  db_.addLookupField({"AccName", db::FieldType::Text, {"Acc_id"}, &Q2_, {"Acc_id"}, "Name_a"});
  db_.addLookupField({"AccName2", db::FieldType::Text, {"Acc2_id"}, &Q2_, {"Acc_id"}, "Name_a"});
  db_.addLookupField({"CostName", db::FieldType::Text, {"Cost_id"}, &Q_, {"Cost_id"}, "CostName"});

  web::Panel* toolbar = addToolbar(*this, "pnlTools");
  // The kit knows a navigation button by "btn" + its action + "_" + dataset.
  for (const char* name : {"btnFirst_db", "btnPrior_db", "btnNext_db", "btnLast_db", "btn_Add_db", "btn_Save_db",
                           "btn_Cancel_db", "btn_Del_db"})
    addNavButton(*toolbar, name);
  btnPost_ = toolbar->add<web::Button>("btnPost", text("ترحيل لقيود اليومية", "Post to journals"));
  btnPost_->clicked().connect([this] { btnPostClick(); });
  toolbar->add<web::Button>("btnPrint", text("طباعة", "Print"))->clicked().connect([this] { btnPrintClick(); });

  // ---- the voucher ----
  pnlVoucher_ = addGroupBox(*this, "pnlVoucher", "");
  pnlVoucher_->setAlign(web::Align::Top);
  web::FieldGrid* fields = addFieldGrid(*pnlVoucher_, "gridVoucher", 1);
  auto* number = addField<web::DBEdit>(*fields, "lblTrans_id", text("رقم السند", "Trans. no."), "xTrans_id", &db_,
                                       "Trans_id");
  number->setFilter(web::InputFilter::Integer);
  number->setWidth(110);

  fields->add<web::Label>("lblTrans_date", text("التاريخ", "Trans. Date"));
  web::Panel* dateRow = fields->add<web::Panel>("pnlTrans_date");
  dateRow->setFlow(web::Flow::Row);
  dateRow->add<web::DBEdit>("xTrans_date", &db_, "Trans_date")->setWidth(110);
  dateRow->add<web::Button>("btnCalendar", text("التقويم", "Calendar"))->clicked().connect([this] {
    PickDate(false);
  });

  // An account: its number, its name and the picker.
  auto accountRow = [&](const char* label, std::string caption, const char* edit, const char* field, const char* row,
                        const char* nameLabel, const char* nameField, const char* button, bool second) {
    fields->add<web::Label>(label, std::move(caption));
    web::Panel* line = fields->add<web::Panel>(row);
    line->setFlow(web::Flow::Row);
    auto* acc = line->add<web::DBEdit>(edit, &db_, field);
    acc->setFilter(web::InputFilter::Integer);
    acc->setWidth(130);
    // The handler outlives this constructor, so it holds `second` by value; accountRow's own
    // reference captures would be dangling by the time of a click.
    line->add<web::Button>(button, "...")->clicked().connect([this, second] { PickAccount(second); });
    line->add<web::DBLabel>(nameLabel, &db_, nameField);
    return acc;
  };
  // Both captioned alike in English; the names beside them tell them apart.
  xAcc_id_ = accountRow("lblAcc_id", text("من حساب", "Account ID"), "xAcc_id", "Acc_id", "pnlAcc_id", "lblAccName",
                        "AccName", "btnAcc_id", false);
  xAcc2_id_ = accountRow("lblAcc2_id", text("الى حساب", "Account ID"), "xAcc2_id", "Acc2_id", "pnlAcc2_id",
                         "lblAccName2", "AccName2", "btnAcc2_id", true);

  // The column is named by amountField(), which the checks in dbBeforePost and btnPostClick use
  // too, so that the amount shown is the amount tested.
  auto* amount = addField<web::DBEdit>(*fields, "lblAmount", text("المبلغ", "Amount"), "xAmount", &db_,
                                       std::string(amountField()));
  // At least two decimals and at most four: 1234.5 shows as 1,234.50 and 1.2345 in full.
  amount->setDisplayFormat("#,##0.00##");
  amount->setWidth(130);

  fields->add<web::Label>("lblCost_id", text("مركز التكلفة", "Cost ID"));
  web::Panel* costRow = fields->add<web::Panel>("pnlCost_id");
  costRow->setFlow(web::Flow::Row);
  auto* cost = costRow->add<web::DBEdit>("xCost_id", &db_, "Cost_id");
  cost->setFilter(web::InputFilter::Integer);
  cost->setWidth(80);
  costRow->add<web::Button>("btnCost_id", "...")->clicked().connect([this] { PickCostCenter(); });
  addField<web::DBEdit>(*fields, "lblCostName", text("اسم مركز التكلفة", "Cost name"), "xCostName", &db_, "CostName")
      ->setReadOnly(true);

  auto* pay = addField<web::DBLookupComboBox>(*fields, "lblPay_mode", text("طريقة الدفع", "Pay method"), "xPay_mode",
                                              &db_, "Pay_mode");
  pay->setList(&QPay_, "Item_id", isArabic() ? "Name_a" : "Name_e");
  pay->setWidth(200);

  // ---- cheque and card ----
  pnlCheck_ = addGroupBox(*this, "pnlCheck", text("بيانات الشيك", "Cheque"));
  pnlCheck_->setAlign(web::Align::Top);
  web::FieldGrid* check = addFieldGrid(*pnlCheck_, "gridCheck", 3);
  // Check_id serves two purposes: the cheque number here and the card number in xCard_id below.
  // Pay_mode tells which is meant, and changing it does not clear what was typed.
  addField<web::DBEdit>(*check, "lblCheck_id", text("رقم الشيك", "Check no."), "xCheck_id", &db_, "Check_id")
      ->setMaxLength(20);
  check->add<web::Label>("lblCheck_date", text("تاريخ الاستحقاق", "Maturity date"));
  web::Panel* maturity = check->add<web::Panel>("pnlCheck_date");
  maturity->setFlow(web::Flow::Row);
  maturity->add<web::DBEdit>("xCheck_date", &db_, "Check_date")->setWidth(110);
  maturity->add<web::Button>("btnCheckCalendar", text("التقويم", "Calendar"))->clicked().connect([this] {
    PickDate(true);
  });
  addField<web::DBEdit>(*check, "lblCheck_bank", text("اسم البنك", "Bank name"), "xCheck_bank", &db_, "Check_bank")
      ->setMaxLength(50);

  pnlCard_ = addGroupBox(*this, "pnlCard", text("بيانات بطاقة الإئتمان", "Credit card"));
  pnlCard_->setAlign(web::Align::Top);
  web::FieldGrid* card = addFieldGrid(*pnlCard_, "gridCard", 2);
  auto* cardType = addField<web::DBLookupComboBox>(*card, "lblCard_type", text("نوع البطاقة", "Card type"),
                                                   "xCard_type", &db_, "Card_type");
  cardType->setList(&QCard_, "Item_id", isArabic() ? "Name_a" : "Name_e");
  cardType->setWidth(200);
  // The same column as the cheque number, with the same limit of 20 characters.
  addField<web::DBEdit>(*card, "lblCard_id", text("رقم البطاقة", "Card number"), "xCard_id", &db_, "Check_id")
      ->setMaxLength(20);

  pnlNotes_ = addGroupBox(*this, "pnlNotes", text("ملاحظات", "Notes"));
  pnlNotes_->setAlign(web::Align::Client);
  pnlNotes_->add<web::DBMemo>("xRemarks", &db_, "Remarks")->setMaxLength(100);

  addCloseButton(*addButtonBar());

  // Space in a date edit opens its calendar; a character typed in the cost
  // centre's number or name opens the cost-centre picker.
  for (auto [edit, cheque] : {std::pair{"xTrans_date", false}, std::pair{"xCheck_date", true}}) {
    // The edits are found by the names given above and cast without a test, so renaming one of
    // them means changing this list as well, and the component must be a web::Edit.
    auto* date = static_cast<web::Edit*>(FindFormComponent(*this, edit));
    date->setSentKeys({" "});
    date->keyPressed().connect([this, cheque](web::KeyEvent&) { PickDate(cheque); });
  }
  for (const char* edit : {"xCost_id", "xCostName"}) {
    auto* costEdit = static_cast<web::Edit*>(FindFormComponent(*this, edit));
    // Any character opens the picker, so the centre is chosen there rather than typed. This
    // includes xCostName, which is read-only.
    costEdit->setSentKeys({std::string(web::Edit::AnyCharacter)});
    costEdit->keyPressed().connect([this](web::KeyEvent&) { PickCostCenter(); });
  }
  activated().connect([this] { FormActivate(); });
}

// ---- loading -----------------------------------------------------------------------

void TVoucherScreen::openLookups() {
  const db::Params firmYear{{"Firm_id", module().CurrentFirm()}, {"Year_id", module().CurrentYear()}};
  // Closed before the parameters are replaced, then opened again, so that the list follows the
  // current firm and year.
  Q_.close();
  Q_.params() = firmYear;
  openDataSet(Q_, Fx_.GetStrE(2), true);
  Q2_.close();
  Q2_.params() = firmYear;
  openDataSet(Q2_, Fx_.GetStrE(3), true);
}

void TVoucherScreen::FxOpen() {
  // The lookups are opened before the vouchers, because the account and cost centre names of the
  // first voucher shown come from them.
  openLookups();
  openDataSet(QPay_, kVoucherPayMethods, true);
  openDataSet(QCard_, kVoucherCardTypes, true);
  // Starts on the last voucher. When the list does not open or is empty, showPostedState still
  // runs and sets the buttons and panels for having no record.
  if (openDataSet(db_, Fx_.GetStrE(1)) && db_.recordCount() > 0) db_.last();
  showPostedState();
}

void TVoucherScreen::FormActivate() {
  // Back from another window, which may have changed accounts, cost centres
  // or vouchers: the lookups are read again, and the list while browsing.
  openLookups();
  // A voucher being typed is left alone: only the lookups are renewed, and the list waits until
  // the screen is browsing again.
  if (!db_.isActive() || db_.state() != db::DataSetState::Browse) return;
  // Kept before the refresh so that the same voucher can be found again afterwards. It is null on
  // an empty list, and then there is nothing to locate.
  const db::Value number = db_.field("Trans_id");
  db_.refresh();
  if (!number.isNull()) db_.locate("Trans_id", number);
  showPostedState();
}

// Derives the state of the buttons and panels from the current record alone, so the handlers can
// call it after any change of record, state or pay method.
void TVoucherScreen::showPostedState() {
  // A first voucher being inserted into an empty list counts as a record, although recordCount()
  // may still be 0.
  const bool any = db_.isActive() && (db_.recordCount() > 0 || db_.state() == db::DataSetState::Insert);
  const bool open = any && !FieldAsBool(db_, "Posted");
  const std::int64_t mode = any ? FieldAsInt(db_, "Pay_mode") : 0;
  btnPost_->setEnabled(open);
  // A posted voucher has its panels disabled. With no record at all they stay enabled, so that a
  // picker can start the first voucher through editVoucher.
  for (web::Panel* p : {pnlVoucher_, pnlCheck_, pnlCard_, pnlNotes_}) p->setEnabled(open || !any);
  // At most one of the two panels shows: mode 1 gives the cheque, mode 2 the card, and another
  // mode, such as the 0 of a new voucher, neither.
  pnlCheck_->setVisible(mode == kPayCheque);
  pnlCard_->setVisible(mode == kPayCard);
}

// ---- the voucher dataset ----------------------------------------------------------

void TVoucherScreen::dbNewRecord() {
  db::Connection& conn = module().Conn.Database();
  // Only an offer, since no lock is held here and another session may be offered the same number.
  // It is remembered in autoNumber_ so that dbBeforePost and dbBeforeWrite can tell it from a
  // number the user typed.
  autoNumber_ = NextVoucherNumber(conn, type_);
  db_.setField("Trans_type", static_cast<std::int32_t>(type_));
  db_.setField("Trans_id", autoNumber_);
  db_.setField("Trans_date", voucherToday());
  db_.setField("User_id", module().UserInfo.User_id);
  db_.setField("Pay_mode", 0);
  db_.setField("Cost_id", 0);
  // Deleted and Posted are set explicitly because claimStoredVoucher matches rows where both are
  // 0; a null would not match, and the voucher could then never be edited.
  db_.setField("Deleted", false);
  db_.setField("Posted", false);
  // Both amount columns start at zero, so the one that the screen does not edit is not stored as
  // null.
  db_.setField("Credits", db::Money());
  db_.setField("Debits", db::Money());
}

void TVoucherScreen::dbBeforeEdit() {
  // Judges by the record as loaded. A post made by another session since then is caught at the
  // save, by claimStoredVoucher.
  if (FieldAsBool(db_, "Posted")) ShowMsgAndAbort(Msg_.GetItem(6), this);
}

// Checks the typed voucher before the write starts and stops at the first problem, each
// ShowMsgAndAbort ending the event. Its test for a duplicate number is an early answer only;
// dbBeforeWrite repeats it under the lock.
void TVoucherScreen::dbBeforePost() {
  const bool inserting = db_.state() == db::DataSetState::Insert;
  const db::Value number = db_.field("Trans_id");
  // The number offered to a new voucher is taken afresh at the write.
  const bool offered = inserting && !number.isNull() && number.asInt() == autoNumber_;
  // An edit that keeps its number is skipped, since the query would find the voucher itself. A
  // null number is skipped too and refused further down with message 10.
  if ((inserting || !(number == db_.oldValue("Trans_id"))) && !offered && !number.isNull() &&
      !module()
           .Conn.Database()
           .query("SELECT 1 AS Taken FROM Vouchers WHERE Trans_type = :T AND Trans_id = :I",
                  {{"T", static_cast<std::int32_t>(type_)}, {"I", number}})
           .empty())
    ShowMsgAndAbort(Msg_.GetItem(8), this);
  if (FieldAsInt(db_, "Acc_id") <= 0) ShowMsgAndAbort(Msg_.GetItem(1), this);
  // A number the column cannot hold, or one that can never be posted.
  if (number.isNull() || number.asInt() <= 0 || number.asInt() > MaxVoucherNumber)
    ShowMsgAndAbort(Msg_.GetItem(10), this);
  if (FieldAsInt(db_, "Acc2_id") <= 0) ShowMsgAndAbort(Msg_.GetItem(1), this);
  // Zero is refused as well as a negative amount, so the zeros set by dbNewRecord cannot be saved
  // unchanged.
  if (FieldAsCurr(db_, amountField()) <= db::Money()) ShowMsgAndAbort(Msg_.GetItem(2), this);
  const std::int64_t mode = FieldAsInt(db_, "Pay_mode");
  // Check_id and Check_bank are required only when paying by cheque; the panel is hidden for other
  // modes, and so is not tested then.
  if (mode == kPayCheque && (IsFieldBlank(db_.field("Check_id")) || IsFieldBlank(db_.field("Check_bank"))))
    ShowMsgAndAbort(Msg_.GetItem(3), this);
  // A Card_type of 0 means that no card was chosen. The card number is the one in Check_id.
  if (mode == kPayCard && (FieldAsInt(db_, "Card_type") == 0 || IsFieldBlank(db_.field("Check_id"))))
    ShowMsgAndAbort(Msg_.GetItem(4), this);
}

void TVoucherScreen::dbBeforeDelete() {
  // Tested before Posted, so a voucher that is both cancelled and posted gives the message about
  // cancellation.
  if (FieldAsBool(db_, "Deleted")) ShowMsgAndAbort(Msg_.GetItem(5), this);
  if (FieldAsBool(db_, "Posted")) ShowMsgAndAbort(Msg_.GetItem(6), this);
}

void TVoucherScreen::claimStoredVoucher() {
  // Holds the stored row (a row lock on PostgreSQL) until the save commits,
  // so a post by another session waits and then reads what was saved.
  const std::int64_t claimed = module().Conn.Database().exec(
      "UPDATE Vouchers SET Posted = 0 WHERE Trans_type = :T AND Trans_id = :I AND Deleted = 0 AND Posted = 0",
      {{"T", static_cast<std::int32_t>(type_)}, {"I", FieldAsInt(db_, "Trans_id", true)}});
  // No row matched means that the voucher was posted, cancelled or removed after this screen
  // loaded it. The abort stops the save before it overwrites anything.
  if (claimed != 1) ShowMsgAndAbort(Msg_.GetItem(6), this);
}

// The last checks, made within the save itself. An edit first claims its stored row and needs
// nothing more if its number is unchanged; a new or changed number goes on to the lock, where it
// is either taken afresh or tested for a duplicate.
void TVoucherScreen::dbBeforeWrite(db::Connection& conn) {
  const bool inserting = db_.state() == db::DataSetState::Insert;
  if (!inserting) claimStoredVoucher();
  const db::Value number = db_.field("Trans_id");
  if (!inserting && number == db_.oldValue("Trans_id")) return;
  // Numbers are taken and checked under the type's lock inside the save, so
  // two sessions saving at once never meet at the table's unique key.
  LockVoucherNumbers(conn, type_);
  // With 57 offered and 57 and 58 saved by others since, the voucher is stored as 59. A user who
  // types the offered number is treated as having accepted the offer.
  if (inserting && FieldAsInt(db_, "Trans_id") == autoNumber_) {
    const std::int32_t next = NextVoucherNumber(conn, type_);
    // Checked again because dbBeforePost tested the offered number, not this one.
    if (next > MaxVoucherNumber) ShowMsgAndAbort(Msg_.GetItem(10), this);
    db_.setField("Trans_id", next);
    autoNumber_ = next;  // a failed save numbers afresh when it is saved again
    return;
  }
  // Another session could have saved this number between the query in dbBeforePost and the lock;
  // from here on the lock keeps it from being taken.
  if (!conn.query("SELECT 1 AS Taken FROM Vouchers WHERE Trans_type = :T AND Trans_id = :I",
                  {{"T", static_cast<std::int32_t>(type_)}, {"I", number}})
           .empty())
    ShowMsgAndAbort(Msg_.GetItem(8), this);
}

void TVoucherScreen::dbAfterScroll() { showPostedState(); }

void TVoucherScreen::dbAfterCancel() {
  // After a cancelled edit too, the screen goes to the last voucher and not to the one that was
  // being edited.
  if (db_.recordCount() > 0) db_.last();
  showPostedState();
}

void TVoucherScreen::dbFieldChange(std::string_view field) {
  // Swaps the cheque and card panels as soon as the method is chosen, before the voucher is saved.
  if (db::equalsIgnoreCase(field, "Pay_mode")) showPostedState();
}

// Makes the voucher writable for a picker's result and tells whether it is. An empty list gets a
// new voucher, with the defaults of dbNewRecord; an existing one goes into edit, where
// dbBeforeEdit ends the event if it is posted. A voucher already being typed is left as it is.
bool TVoucherScreen::editVoucher() {
  if (!db_.isActive()) return false;
  if (db_.state() == db::DataSetState::Browse) {
    if (db_.recordCount() == 0) db_.append();
    else db_.edit();
  }
  return db_.state() != db::DataSetState::Browse;
}

// ---- posting and printing ------------------------------------------------------------

void TVoucherScreen::btnPostClick() {
  if (!db_.isActive()) return;
  // Asked before the save, so a user without the right to edit does not store anything by pressing
  // this button.
  if (!CheckCanEdit(module(), def().key)) throw web::Abandon();
  // Posting reads the stored voucher: what is being typed is saved first.
  if (db_.state() != db::DataSetState::Browse) db_.post();
  if (db_.recordCount() == 0) return;
  // These repeat checks of dbBeforePost, which runs only when something was being typed; a voucher
  // merely browsed comes here without having passed them on this screen.
  if (FieldAsInt(db_, "Trans_id") <= 0) ShowMsgAndAbort(Msg_.GetItem(10), this);
  if (FieldAsInt(db_, "Acc_id") <= 0) ShowMsgAndAbort(Msg_.GetItem(1), this);
  if (FieldAsInt(db_, "Acc2_id") <= 0) ShowMsgAndAbort(Msg_.GetItem(1), this);
  if (FieldAsCurr(db_, amountField()) <= db::Money()) ShowMsgAndAbort(Msg_.GetItem(2), this);

  // Read after the save, which may have given a new voucher another number than the one it showed.
  const db::Value number = db_.field("Trans_id");
  HelperSink sink = SessionSink(module());
  const CheckOutRules rules{module().CurrentFirm(), module().CurrentYear(), module().UserInfo.User_id,
                            JournalNumbering::PerPeriod, BalanceUpkeep::Recompute};
  CheckOutResult result;
  const bool posted =
      PostVoucher(module().Conn.Database(), rules, type_, static_cast<std::int32_t>(number.asInt()), sink, &result);
  // Whatever happened, the screen shows the stored voucher again.
  db_.refresh();
  db_.locate("Trans_id", number);
  showPostedState();
  // Does not return, so the switch below is reached only when nothing was posted.
  if (posted) ShowInfoAndAbort(Msg_.GetItem(7), this);
  // The cases that show a message need no break because ShowMsgAndAbort does not return. A new
  // case must likewise leave the method or break, or it runs into the next one.
  switch (result.outcome) {
    case CheckOutOutcome::NotPostable: return;  // posted meanwhile: the screen shows it so now
    case CheckOutOutcome::BadAmount: ShowMsgAndAbort(Msg_.GetItem(2), this);
    case CheckOutOutcome::SameAccount: ShowMsgAndAbort(Msg_.GetItem(11), this);
    case CheckOutOutcome::NotLeafAccount: ShowMsgAndAbort(Msg_.GetItem(12), this);
    case CheckOutOutcome::NoPeriod: ShowMsgAndAbort(Msg_.GetItem(13), this);
    case CheckOutOutcome::ClosedPeriod: ShowMsgAndAbort(Msg_.GetItem(14), this);
    // No specific message fits these two, so they go on to the general one with the session's last
    // error text.
    case CheckOutOutcome::Written:
    case CheckOutOutcome::Failed: break;
  }
  ShowMsgAndAbort("CheckOutJournal: " + GetLastError(module()), this);
}

void TVoucherScreen::btnPrintClick() {
  if (!db_.isActive()) return;
  // The print procedure is handed only the voucher's number, so what is being typed is saved
  // first, with all the checks of a save.
  if (db_.state() != db::DataSetState::Browse) db_.post();
  if (db_.recordCount() == 0) return;
  const bool shown = CallProcV(printProc_, db_.field("Trans_id"), db::Value(0), [](const std::string&) {});
  // A plain message rather than an abort: nothing follows that would have to be stopped.
  if (!shown) ShowMsg(this, Msg_.GetItem(15));
}

// ---- pickers ------------------------------------------------------------------------------

void TVoucherScreen::PickAccount(bool second) {
  if (!db_.isActive()) return;
  const char* field = second ? "Acc2_id" : "Acc_id";
  // The lambda runs when the picker closes, after this method has returned, so it holds `field` by
  // value; the pointer stays valid because it refers to a string literal.
  SelectAccount(
      [this, field](TAccSelect& accounts, int result) {
        // editVoucher stands last in the condition, so a cancelled or empty choice does not put
        // the voucher into edit or start a new one.
        if (result != web::mrOk || accounts.SelectedAccount == 0 || !editVoucher()) return;
        db_.setField(field, accounts.SelectedAccount);
      },
      module().CurrentFirm(), module().CurrentYear(), second ? xAcc2_id_ : xAcc_id_, FieldAsInt(db_, field));
}

void TVoucherScreen::PickCostCenter() {
  if (!db_.isActive()) return;
  SelectCostCenter(
      [this](TCentersSelect& centers, int result) {
        // The picker gives the centre as text, so an empty choice is tested as blank here and the
        // number is converted below.
        if (result != web::mrOk || IsBlank(centers.SelectedCost) || !editVoucher()) return;
        db_.setField("Cost_id", StrToInt0(centers.SelectedCost));
      },
      module().CurrentFirm(), module().CurrentYear());
}

// Serves both date fields, for the calendar buttons as well as for the space key in either edit;
// `cheque` selects the maturity date.
void TVoucherScreen::PickDate(bool cheque) {
  const char* field = cheque ? "Check_date" : "Trans_date";
  ShowCalendar([this, field](TTUniFormCalendar& calendar, int result) {
    // A CalDate of 0 means that no day was chosen, and the field keeps its value.
    if (result != web::mrOk || calendar.CalDate == 0 || !editVoucher()) return;
    db_.setField(field, static_cast<std::int64_t>(calendar.CalDate));
  });
}
