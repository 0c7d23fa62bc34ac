// The party forms' shared frame: see PartyForm.h.
#include "integration/PartyForm.h"

#include "components/Utils.h"
#include "components/X11AdoConnection.h"
#include "core/session/MainModule.h"
#include "core/session/Messages.h"
#include "core/session/Registry.h"
#include "core/session/RightsCheck.h"
#include "platform/db/Connection.h"
#include "platform/web/Abandon.h"
#include "platform/web/Controls.h"
#include "platform/web/DataControls.h"
#include "platform/web/Session.h"
#include "shell/AccSelect.h"
#include "shell/UniFormAskFor.h"

namespace {
namespace partyform {

// Fx_.GetItem looks these texts up by number. BankTable and VendorTable name no items of their
// own, so both run on the default PartyItems numbers. Items 1 to 13 must therefore keep the same
// meaning in both catalogues.
constexpr MsgItem kBankFx[] = {
    {1, "رقم السجل المحدد غير موجود.", "The specified record number not found."},
    {2, "اسم البنك غير صحيح.", "Incorrect Bank name."},
    {3, "كود البنك غير صحيح.", "Incorrect bank code."},
    {4, "هذا السجل مكرر.", "Duplicated record."},
    {5, "اسم البنك موجود بالفعل في سجل مختلف.", "Bank name already exists in another record."},
    {6, "لايمكن إلغاء هذا السجل لأنه مستخدم في البيانات الأخرى.",
     "Can't delete this record because it is already deployed."},
    {7, "سيتم حذف سجل البنك رقم (@).", "Attempt to delete bank code (@)."},
    {8, "سجل محدد", "Specific record"},
    {9, "كود البنك", "Bank Code"},
    {10, "اسم البنك", "Bank name"},
    {11, "كود البنك مكرر .", "Duplicated bank code."},
    {12, "لا يوجد كود للموظف", "There Is No Vendor Code"},
    {13, "من فضلك راجع (خيارات الربط بالمحاسبة) في شاشة خيارات التشغيل", "Please check [link to accounts] options"},
};
// The name "Fx" must match the one the constructor passes to catalogue().
constexpr CatalogueDecl kBankCatalogues[] = {{"Fx", kBankFx}};

constexpr MsgItem kVendorFx[] = {
    {1, "رقم السجل المحدد غير موجود.", "The specified record number not found."},
    {2, "اسم المورد غير صحيح.", "Incorrect vendor name."},
    {3, "كود المورد غير صحيح.", "Incorrect vendor code."},
    {4, "هذا السجل مكرر.", "Duplicated record."},
    {5, "اسم المورد موجود بالفعل في سجل مختلف.", "Vendor name already exists in another record."},
    {6, "لايمكن إلغاء هذا السجل لأنه مستخدم في البيانات الأخرى.",
     "Can't delete this record because it is already deployed."},
    {7, "سيتم حذف سجل المورد رقم (@).", "Attempt to delete vendor code (@)."},
    {8, "سجل محدد", "Specific record"},
    {9, "كود المورد", "Vendor Code"},
    {10, "اسم المورد", "Vendor name"},
    {11, "كود المورد مكرر .", "Duplicated Vendor code."},
    {12, "لا يوجد كود للموظف", "There Is No Vendor Code"},
    {13, "من فضلك راجع (خيارات الربط بالمحاسبة) في شاشة خيارات التشغيل", "Please check [link to accounts] options"},
    {14, "لا يمكنك تعديل أو حذف المورد العام.", "You can't edit or delete general customer."},
};
constexpr CatalogueDecl kVendorCatalogues[] = {{"Fx", kVendorFx}};

// The numbering differs from the bank and vendor lists: the in-use text is 8 here and 6 there, the
// delete question 9 and not 7. A customer table must therefore bring its own PartyItems.
constexpr MsgItem kCustomerFx[] = {
    {1, "رقم السجل المحدد غير موجود.", "The specified record number not found."},
    {2, "اسم العميل غير صحيح.", "Incorrect customer name."},
    {3, "رقم العميل مكرر.", "Duplicated customer number."},
    {4, "اسم العميل موجود بالفعل في سجل مختلف.", "Customer name already exists in another record."},
    {5, "رقم المدينة أو المنطقة غير صحيح.", "incorrect city/zone number."},
    {6, "تحديد", "Go to"},
    {7, "كود العميل", "Cust. Code"},
    {8, "لايمكن إلغاء هذا السجل لأنه مستخدم في البيانات الأخرى.",
     "Can't delete this record because it is already deployed."},
    {9, "سيتم حذف سجل العميل رقم (@)", "Attempt to delete customer record number (@)"},
    {10, "من فضلك راجع (خيارات الربط بالمحاسبة) في شاشة خيارات التشغيل", "Please check [link to accounts] options"},
    {77, "اسم العميل", "Customer name"},
    {78, "كود العميل مكرر.", "Duplicated customer Code."},
    {79, "لا يوجد كود للموظف ", "There Is no Customer Code ."},
    {80, "لا يمكنك حذف او تعديل العميل النقدى. ", "You can't delete or edit cash customer."},
};
constexpr CatalogueDecl kCustomerCatalogues[] = {{"Fx", kCustomerFx}};

// The Arabic letters (and the few Latin ones) that the sister systems' code
// page places from 0xC1 to 0xED, as UTF-8.
constexpr std::string_view kCodeLetters = "ءآأؤإئابةتثجحخدذرزسشصض×طظعغـفقكàلâمنهوçèéêëىي";
// Neither set holds a blank, so "AB 12" is refused as a code while "AB-12" passes. Outer blanks
// are trimmed before the save's check.
constexpr std::string_view kCodeAscii = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz()-/:_";
// Digits and "-" only: "0100-555" passes, a leading "+" or an inner blank does not.
constexpr std::string_view kPhoneChars = "0123456789-";

// Tells whether the accounting setup links this sister system. Pharmacy leaves the switch for the
// last return, so every path returns a value.
bool linkOn(const TSetupDataRec& s, SisterSystem system) {
  switch (system) {
    case SisterSystem::Hotel: return s.ISLinkToHotel;
    case SisterSystem::Stock: return s.ISLinkToStock;
    case SisterSystem::Pharmacy: break;
  }
  return s.ISLinkToPharmacy;
}

// Gives the firm and year of the accounts that this system is linked to. The account picker and
// checkAccount both take them from here, so an account offered by one is looked up in the same
// books by the other.
void linkFirmYear(const TSetupDataRec& s, SisterSystem system, std::int32_t& firm, std::int32_t& year) {
  switch (system) {
    case SisterSystem::Hotel: firm = s.AccHFirm_id, year = s.AccHYear_id; return;
    case SisterSystem::Stock: firm = s.AccSTFirm_id, year = s.AccSTYear_id; return;
    case SisterSystem::Pharmacy: firm = s.AccPhFirm_id, year = s.AccPhYear_id; return;
  }
}

// NULL and a text of blanks both become the empty string, so the callers need only one test for
// "nothing entered".
std::string trimmed(const db::Value& v) { return v.isNull() ? std::string() : TrimBlanks(v.toText()); }

}  // namespace partyform
}  // namespace

// The spans point at constant arrays of static storage, so they stay valid for the whole run and
// can be kept without a copy.
std::span<const CatalogueDecl> BankCatalogues() { return partyform::kBankCatalogues; }
std::span<const CatalogueDecl> VendorCatalogues() { return partyform::kVendorCatalogues; }
std::span<const CatalogueDecl> CustomerCatalogues() { return partyform::kCustomerCatalogues; }

// The hotel system names its two bank name columns differently; everything else is shared. A bank
// named by a voucher counts as in use.
PartyTableDef BankTable(SisterSystem system) {
  const bool hotel = system == SisterSystem::Hotel;
  return PartyTableDef{.system = system,
                       .table = "Banks",
                       .number = "Bank_id",
                       .code = "Bank_Code",
                       .nameA = hotel ? "Name_a" : "Bank_name",
                       .nameE = hotel ? "Name_e" : "Bank_nameE",
                       .account = "Acc_Bank_ID",
                       .accountButton = "BtnAccBank",
                       .uses = {{"Vouchers", "Bank_id"}}};
}

// A vendor's number and code are given by the save: with 41 as the highest number, a new vendor
// typed with code "ABC" is stored as number 42 and code "42". Vendor 0 can be neither edited nor
// deleted. The clean-up statements may use only the parameter :V, the one dbBeforeDelete binds.
PartyTableDef VendorTable(SisterSystem system) {
  return PartyTableDef{.system = system,
                       .table = "Vendors",
                       .number = "Vendor_id",
                       .code = "Vendor_Code",
                       .nameA = "Vendor_name",
                       .nameE = "Vendor_nameE",
                       .account = "Acc_Vendor_ID",
                       .accountButton = "BtnAccVendor",
                       .uses = {{"Purchase_a", "Vendor_id"},
                                {"Purchase_Offers_Vend_Req", "Vendor_id"},
                                {"Trans_a", "Vendor_id"},
                                {"Vouchers", "Vendor_id"}},
                       .cleanUp = {"DELETE FROM Vendors_ledger WHERE Vendor_id = :V",
                                   "UPDATE Items SET Vendor_id = NULL WHERE Vendor_id = :V"},
                       .protectedNumber = 0,
                       .protectedItem = 14,
                       .numberEveryNew = true,
                       .userOnNew = true,
                       .zeroOnNew = {"Debits", "Credits"}};
}

// The same two character sets feed the browser filter in addEdit, so what can be typed and what
// can be saved stay in step.
bool TPartyForm::IsValidCode(std::string_view code) {
  return web::onlyAllowedChars(code, std::string(partyform::kCodeAscii) + std::string(partyform::kCodeLetters));
}

bool TPartyForm::IsValidPhone(std::string_view phone) { return web::onlyAllowedChars(phone, partyform::kPhoneChars); }

// Sets up the dataset and its keys but makes no controls, for forms that lay themselves out. The
// OwnLayout argument only selects this overload. The body must read table_, because the parameter
// has been moved from by then.
TPartyForm::TPartyForm(TUniMainModule& module, const ScreenDef& def, PartyTableDef table, OwnLayout,
                       std::string_view dataSet, std::string_view hotel)
    : ScreenForm(module, def),
      Fx_(catalogue("Fx")),
      db_(addDataSet(std::string(dataSet), partyDataSet())),
      table_(std::move(table)),
      hotel_(hotel) {
  setCaption(text(def.arabic, def.english));
  db_.setUpdateTable(std::string(table_.table));
  // A table of several hotels is keyed by the hotel as well: an update
  // never reaches the same number in another hotel.
  if (hotel_.empty())
    db_.setKeyFields({std::string(table_.number)});
  else
    db_.setKeyFields({hotel_, std::string(table_.number)});
}

// Wires the dataset's moments to the form. A save passes dbBeforePost first, then dbBeforeWrite
// inside the transaction, then either dbAfterScroll or, on failure, dbPostError. The lambdas hold
// this, so the dataset must not outlive the form.
DataSetDesc TPartyForm::partyDataSet() {
  // Called before the members are made: every piece reads them only when
  // the dataset's moment comes.
  return {
      // The form's own sister connection, never the session's: the save's
      // and the delete's checks, clean-up and row are one transaction of it.
      .connection = [this]() -> db::Connection& {
        // conn_ is empty until openRows has connected and again after a failed connect; the throw
        // stands in for using a null pointer.
        if (!conn_) throw db::Error(db::ErrorKind::Usage, "no sister database is connected");
        return conn_->Database();
      },
      .onNewRecord = [this] { dbNewRecord(); },
      .beforeEdit =
          [this] {
            // A negative protectedNumber means that the table protects no row. The abort leaves
            // the dataset out of edit, so the row's controls cannot change it.
            if (table_.protectedNumber >= 0 && FieldAsInt(db_, table_.number) == table_.protectedNumber)
              ShowMsgAndAbort(Fx_.GetItem(table_.protectedItem), this);
          },
      .beforePost = [this] { dbBeforePost(); },
      .afterPost = [this] { dbAfterScroll(); },
      .afterScroll = [this] { dbAfterScroll(); },
      .onPostError = [this] { dbPostError(); },
      .onFieldChange = [this](std::string_view field) { dbFieldChange(field); },
      // In a delete the dataset is in Browse on the row being deleted.
      .before =
          [this](db::Connection&) {
            // Insert and Edit both go to dbBeforeWrite, which tells them apart by the state
            // itself.
            if (db_.state() == db::DataSetState::Browse)
              dbBeforeDelete();
            else
              dbBeforeWrite();
          },
  };
}

// Builds the database choice that each layout needs. Filling comes last because fillDBList writes
// into the combo made here; no database is opened before the button is pressed.
void TPartyForm::buildConnectPanel() {
  web::Panel* connect = addToolbar(*this, "pnlConnect");
  connect->add<web::Label>("lblConnect", text("اختر الاتصال", "Select Connection "));
  DBList_ = connect->add<web::ComboBox>("DBList");
  web::Button* go = connect->add<web::Button>("x11SpeedButton1", text("اتصال", "Connect Db"));
  go->setHint("الاتصال بقاعدة البيانات");
  go->clicked().connect([this] { x11SpeedButton1Click(); });
  fillDBList();
}

// Adds the standard toolbar and field grid to the frame made by the delegated constructor.
TPartyForm::TPartyForm(TUniMainModule& module, const ScreenDef& def, PartyTableDef table)
    : TPartyForm(module, def, std::move(table), OwnLayout::Yes) {
  setSize(760, 560);
  buildConnectPanel();
  web::Panel* toolbar = addToolbar(*this, "pnlTools");
  for (const char* name : {"btnFirst_db", "btnPrior_db", "btnNext_db", "btnLast_db", "btnAdd_db", "btnSave_db",
                           "btnCancel_db"})
    addNavButton(*toolbar, name);
  // Follows the rights and the row like the other navigator buttons, with
  // the form's own delete flow behind it.
  addNavButton(*toolbar, "btnDel_db", [this](web::Button&) { btnDel_dbClick(); });
  web::Button* refresh = toolbar->add<web::Button>("btnRefresh", text("تحديث", "Refresh"));
  refresh->setHint("تحديث   [CTR+F5]");
  refresh->clicked().connect([this] { btnRefreshClick(); });
  web::Button* byCode = toolbar->add<web::Button>("mID", text("الكود", "Code"));
  byCode->clicked().connect([this] { btnGotoCodeClick(); });
  web::Button* byName = toolbar->add<web::Button>("mName", text("الاسم", "Name"));
  byName->clicked().connect([this] { btnGotoNameClick(); });

  // The grid must exist before addEdit and addAccountField run, since both place their controls in
  // it.
  grid_ = addFieldGrid(*addWorkArea(*this, "pnlWork"), "grdFields", 2);
  // With ownFields the grid stays empty here, and the form fills it through addEdit and
  // addAccountField.
  if (!table_.ownFields) {
    addEdit(table_.code, text("الكود", "Code"));
    addEdit(table_.nameA, text("الاسم عربي", "Arabic  name "));
    addEdit(table_.nameE, text("الاسم انجليزي", "English name"));
    addEdit("Contact", text("الشخص المسئول", "Contact "));
    addEdit("Phone_1", text("أرقام التليفونات", "Phone Numbers "));
    addEdit("Phone_2", text("أرقام التليفونات", "Phone Numbers "));
    addEdit("Fax", text("فاكس", "Fax "));
    addEdit("Mobile", text("محمول", "Mobile "));
    addEdit("EMail", text("البريد الالكتروني", "EMail "));
    addEdit("WEB", text("الموقع", "Web "));
    grid_->add<web::Label>("lblAddress", text("العنوان", "Address "));
    grid_->add<web::DBMemo>("Address", &db_, "Address");
    grid_->add<web::Label>("lblRemarks", text("ملاحظات", "Remarks "));
    grid_->add<web::DBMemo>("Remarks", &db_, "Remarks");
    // The grid has two columns, caption and control; the empty label takes the caption cell so
    // that the check box lands in the control column.
    grid_->add<web::Label>("lblActive", "");
    grid_->add<web::DBCheckBox>("Is_active", text("نشط", "Enabled"), &db_, "Is_active");
    addAccountField(text("الحساب", "Account"));
  }

  addCloseButton(*addButtonBar(), "btnClose");
}

// Binds an edit to a dataset column and names it after that column, with "lbl" before the name for
// its label. A maxLength of 0 or less sets no limit. Code and phone columns get their key filter
// by column name, so a form adding its own fields gets it too.
web::DBEdit* TPartyForm::addEdit(std::string_view field, std::string caption, int maxLength) {
  auto* edit = addField<web::DBEdit>(*grid_, "lbl" + std::string(field), std::move(caption), std::string(field),
                                     &db_, std::string(field));
  if (maxLength > 0) edit->setMaxLength(maxLength);
  // The key filters: the code's characters and the phones' digits and "-".
  if (field == table_.code)
    edit->setAllowedChars(std::string(partyform::kCodeAscii) + std::string(partyform::kCodeLetters));
  else if (field == "Phone_1" || field == "Phone_2" || field == "Fax" || field == "Mobile")
    edit->setAllowedChars(std::string(partyform::kPhoneChars));
  return edit;
}

// The picker button writes through SetAccount into the dataset and not into this edit, so it works
// even when the edit is read-only.
void TPartyForm::addAccountField(std::string caption) {
  // The account and its picker button side by side on the account's row.
  const std::string field(table_.account);
  web::Panel* row = addField<web::Panel>(*grid_, "lbl" + field, std::move(caption), "pnl" + field);
  row->setFlow(web::Flow::Row);
  // A typed account is not cut to its few typable characters: a picked one
  // is longer and must show whole (and come back whole).
  auto* account = row->add<web::DBEdit>(field, &db_, field);
  account->setWidth(180);
  // Without accountTyped the account can come only from the picker; with it, digits may be typed,
  // and checkAccount judges the result at the save.
  if (table_.accountTyped)
    account->setFilter(web::InputFilter::Digits);
  else
    account->setReadOnly(true);
  web::Button* pick = row->add<web::Button>(std::string(table_.accountButton), "...");
  pick->clicked().connect([this] { BtnAccClick(); });
}

TPartyForm::~TPartyForm() = default;

const TSetupDataRec& TPartyForm::setup() const { return module().Setup; }

// The full connection entries stay in entries_ on the server. The combo gets the entry's ID as its
// code, by which the connect button finds the entry again.
void TPartyForm::fillDBList() {
  const ConnListRead read = ReadConnList(LinkListText(setup(), table_.system));
  entries_ = read.list;
  // Only the number and the name reach the browser.
  for (const TdbConnectionList& e : entries_.ConList) DBList_->addItem(e.ID, e.ConnName);
  // Nothing is preselected, so the form itself shows when no choice has been made yet.
  DBList_->setItemIndex(-1);
  // A failed read only shows a box and does not abort, because this runs while the form is being
  // constructed. Entries that were read remain usable.
  if (!read.ok) {
    if (web::Session* s = web::Session::current())
      s->showBox(ErrorMessageBox(std::string(name()) + ": " + read.error, isArabic()));
  }
}

// Connects to the chosen entry, or to the last one in the list when none is chosen.
void TPartyForm::x11SpeedButton1Click() {
  if (entries_.ConList.empty()) return;
  const int index = DBList_->itemIndex();
  // No selection gives code 0. With entries 3, 5 and 9 and nothing chosen, no ID matches 0, so the
  // last entry, 9, stays picked.
  const std::int32_t code = index < 0 ? 0 : static_cast<std::int32_t>(DBList_->itemCode(index));
  const TdbConnectionList* entry = &entries_.ConList.back();
  for (const TdbConnectionList& e : entries_.ConList)
    if (e.ID == code) entry = &e;
  // Only the ID and the hotel are remembered; openRows looks the entry up again by ID, which lets
  // Refresh use the same path.
  connId_ = entry->ID;
  hotelId_ = entry->Hotel_ID;
  // The combo names the database the rows come from, also when none was chosen.
  for (std::size_t i = 0; i < entries_.ConList.size(); ++i)
    if (entries_.ConList[i].ID == connId_) DBList_->setItemIndex(static_cast<int>(i));
  openRows();
}

void TPartyForm::btnRefreshClick() {
  // 0 means that no database has been connected yet, so there is nothing to read again.
  if (connId_ != 0) openRows();
}

// Opens the rows of the database in connId_, for a first connect and for a refresh alike. A
// refresh therefore also asks for the connection anew.
void TPartyForm::openRows() {
  // The dataset is closed before OpenLinkConnection may replace conn_, because it reads through
  // that connection.
  db_.close();
  const TdbConnectionList* entry = nullptr;
  for (const TdbConnectionList& e : entries_.ConList)
    if (e.ID == connId_) entry = &e;
  if (!entry) return;
  if (!OpenLinkConnection(module(), *entry, conn_)) {
    // The form stays empty rather than on the database before.
    conn_.reset();
    ShowMsgAndAbort(module().LastError, this);
  }
  // Ordering by the number keeps the navigator and the window read in the same sequence. For a
  // table kept per hotel the text gains a Where on the hotel column with :Hotel_ID.
  const std::string number(table_.number);
  const std::string where = hotel_.empty() ? std::string() : " Where " + hotel_ + " = :Hotel_ID";
  const std::string statement = "Select * From " + std::string(table_.table) + where + " Order By " + number;
  // On the form's own connection, never the session's.
  db_.setConnectionSource([this]() -> db::Connection& { return conn_->Database(); });
  db_.setCommandText(statement);
  // A hotel may keep a hundred thousand guests and the grid shows a few:
  // the numbers are read at once, a row's fields when it is shown.
  db_.setWindowRead(number, "Select " + number + " From " + std::string(table_.table) + where + " Order By " + number);
  // The row statement and the number statement share this parameter, and it appears in them under
  // the same condition.
  if (!hotel_.empty()) db_.params().set("Hotel_ID", hotelId_);
  try {
    // The lookups come first, so when one fails the party rows are not opened, and both failures
    // end in the same handler.
    openLookups();
    db_.open();
  } catch (const db::Error& e) {
    // Closed before the message, because the abort leaves this method and the form would otherwise
    // keep a half-opened dataset.
    db_.close();
    AppendLog("GetVelmoDB:" + std::string(e.what()));
    ShowMsgAndAbort(std::string(e.what()) + "\r\n" + statement, this);
  }
  updateNavButtons();
}

// Number 0 and code "0" are placeholders meaning "not numbered yet"; dbBeforeWrite replaces them
// during the save, so cancelling a new row uses up no number. The hotel is set because it is part
// of the row's key.
void TPartyForm::dbNewRecord() {
  if (!hotel_.empty()) db_.setField(hotel_, hotelId_);
  db_.setField(table_.number, 0);
  db_.setField(table_.code, "0");
  db_.setField("Is_active", true);
  // Written as Money so that the new row starts with a zero amount and not with NULL.
  for (std::string_view money : table_.zeroOnNew) db_.setField(money, db::Money::fromUnits(0));
  // userOnNew records only who created the row; with userOnSave, dbBeforePost writes the user
  // again at each later save.
  if (table_.userOnNew || table_.userOnSave) db_.setField("User_id", module().UserInfo.User_id);
}

// Makes the checks that need only the row and the accounts database. Whatever must be compared
// with other rows of the sister database waits for dbBeforeWrite, where the table is locked.
void TPartyForm::dbBeforePost() {
  const bool isNew = db_.state() == db::DataSetState::Insert;
  const std::string nameA = partyform::trimmed(db_.field(table_.nameA));
  const std::string nameE = partyform::trimmed(db_.field(table_.nameE));
  const PartyItems& items = table_.items;
  // One name is enough; the missing one is copied from the other further down.
  if (nameA.empty() && nameE.empty()) ShowMsgAndAbort(Fx_.GetItem(items.badName), this);
  // A badNumber of 0 means the table has no text for this case, and negative numbers are then not
  // checked here.
  if (items.badNumber > 0 && FieldAsInt(db_, std::string(table_.number)) < 0)
    ShowMsgAndAbort(Fx_.GetItem(items.badNumber), this);
  const std::string code = partyform::trimmed(db_.field(table_.code));
  // An existing row gets its old code back on screen before the refusal. A new row may have an
  // empty code, since dbBeforeWrite then assigns one.
  if (code.empty() && !isNew) {
    db_.setField(table_.code, db_.oldValue(table_.code));
    ShowMsgAndAbort(Fx_.GetItem(items.noCode), this);
  }
  // The browser's key filters are a help only: a forged value is refused here.
  if (!IsValidCode(code))
    ShowMsgAndAbort(items.badCode > 0 ? Fx_.GetItem(items.badCode) : text("الكود غير صحيح.", "Incorrect code."),
                    this);
  // The hasField test comes first because not every party table need have all four columns.
  for (const char* phone : {"Phone_1", "Phone_2", "Fax", "Mobile"})
    if (db_.hasField(phone) && !IsValidPhone(partyform::trimmed(db_.field(phone))))
      ShowMsgAndAbort(text("رقم التليفون غير صحيح.", "Incorrect phone number."), this);
  // Each copy runs only when its own name is empty, and both being empty was refused above, so the
  // source always holds text.
  if (nameA.empty()) db_.setField(table_.nameA, db_.field(table_.nameE));
  if (nameE.empty()) db_.setField(table_.nameE, db_.field(table_.nameA));
  checkAccount();
  // NULL stays NULL. Money is tested and replaced as Money, other columns as integers, so a limit
  // of -5 becomes 0 in the column's own type.
  for (std::string_view column : table_.notNegative) {
    const db::Value v = db_.field(column);
    if (v.isNull()) continue;
    if (v.type() == db::FieldType::Money) {
      if (v.asMoney().isNegative()) db_.setField(column, db::Money::fromUnits(0));
    } else if (v.asInt() < 0) {
      db_.setField(column, 0);
    }
  }
  if (table_.userOnSave) db_.setField("User_id", module().UserInfo.User_id);
  // Cleared at the start of each save, so that dbPostError takes back only a number given by this
  // very attempt.
  numbered_ = false;
  codeFromNumber_ = false;
}

// NULL and 0 both mean "no account" and pass. The query runs on the session's accounting
// connection, not on the sister database that holds the party.
void TPartyForm::checkAccount() {
  // A typed or forged account must be a posting account of the link's firm and year.
  const db::Value account = db_.field(table_.account);
  if (!account.isNull() && account.asInt() != 0) {
    std::int32_t firm = 0, year = 0;
    partyform::linkFirmYear(setup(), table_.system, firm, year);
    db::Connection& books = module().Conn.Database();
    // A posting account is one that no other account names as its parent. If 1201 has parent 12,
    // then 12 counts 0 and is refused, while 1201 without children counts 1 and passes. Firm and
    // year are compared in the inner query as well, since another year can use the same account
    // numbers.
    const db::Value leaf = books
                               .query("SELECT COUNT(*) FROM Accounts a WHERE a.Firm_id = :F AND a.Year_id = :Y AND "
                                      "a.Acc_id = :A AND NOT EXISTS (SELECT 1 FROM Accounts c WHERE c.Firm_id = "
                                      "a.Firm_id AND c.Year_id = a.Year_id AND c.Parent_id = a.Acc_id)",
                                      {{"F", firm}, {"Y", year}, {"A", account.asInt()}})
                               .scalar();
    if (leaf.isNull() || leaf.asInt() == 0)
      ShowMsgAndAbort(text("الحساب غير صحيح.", "Incorrect account."), this);
  }
}

// Must come before nextNumber and the duplicate counts. Without it two savers could both read 41
// as the highest number and both take 42.
void TPartyForm::lockTable() {
  db::Connection& c = conn_->Database();
  // SQLite's write transaction already holds the database; PostgreSQL
  // serialises the savers of one table until the transaction ends.
  // The hotel forms lock their own hotel's parties only.
  std::string key = "party:" + std::string(table_.table);
  // Gives a key such as "party:Vendors", or with ":3" added for hotel 3, so savers in different
  // hotels do not wait for each other.
  if (!hotel_.empty()) key += ":" + std::to_string(hotelId_);
  // The lock ends with the transaction, so no release is needed on any path. Two keys that hash
  // alike only make their savers wait for each other. The outer count turns the function's void
  // result into an ordinary row.
  if (c.engine() == db::Engine::PostgreSQL)
    c.query("SELECT COUNT(*) FROM (SELECT pg_advisory_xact_lock(hashtext(CAST(:T AS TEXT)))) AS l", {{"T", key}});
}

// The highest number plus one: 1 for an empty table, 42 after 41. Gaps are not filled, but the
// number of a deleted last row is given again. Call it only after lockTable.
std::int64_t TPartyForm::nextNumber() {
  std::string sql = "SELECT MAX(" + std::string(table_.number) + ") FROM " + std::string(table_.table);
  db::Params params;
  if (!hotel_.empty()) {
    sql += " WHERE " + hotel_ + " = :H";
    params.set("H", hotelId_);
  }
  const db::Value top = conn_->Database().query(sql, params).scalar();
  return (top.isNull() ? 0 : top.asInt()) + 1;
}

// Counts the rows whose column equals the value. A non-NULL `except` leaves out the row with that
// party number, so a row is not its own duplicate; it works only on tables that have the party's
// number column. Table and column names become part of the statement and must come from the table
// definition, while values are bound.
std::int64_t TPartyForm::countWhere(std::string_view table, std::string_view column, const db::Value& value,
                                    const db::Value& except, bool perHotel) {
  std::string sql = "SELECT COUNT(*) FROM " + std::string(table) + " WHERE " + std::string(column) + " = :V";
  db::Params params{{"V", value}};
  if (perHotel) {
    sql += " AND Hotel_ID = :H";
    params.set("H", hotelId_);
  }
  if (!except.isNull()) {
    sql += " AND " + std::string(table_.number) + " <> :X";
    params.set("X", except);
  }
  // A failure throws: the save or the delete is refused with its error.
  const db::Value n = conn_->Database().query(sql, params).scalar();
  return n.isNull() ? 0 : n.asInt();
}

// Order matters: lock, assign a number where the code depends on it, compare with other rows, and
// last number a row that still has none. An abort here happens before the row is written.
void TPartyForm::dbBeforeWrite() {
  lockTable();
  const bool isNew = db_.state() == db::DataSetState::Insert;
  const std::string number(table_.number);
  std::string code = partyform::trimmed(db_.field(table_.code));
  // An empty code, or a table that numbers every new row, gets number and code together; the local
  // code is updated too, as the checks below read it.
  if (isNew && (code.empty() || table_.numberEveryNew)) {
    const std::int64_t n = nextNumber();
    db_.setField(table_.number, n);
    db_.setField(table_.code, std::to_string(n));
    code = std::to_string(n);
    numbered_ = codeFromNumber_ = true;
  }
  const PartyItems& items = table_.items;
  // An unchanged code is not counted, so a row can still be saved when its old code is shared. "0"
  // is the placeholder and may occur on several unsaved rows. For an existing row its old number
  // is left out of the count.
  auto checkCode = [&] {
    const bool codeChanged = isNew || db_.field(table_.code) != db_.oldValue(table_.code);
    if (codeChanged && code != "0" &&
        countWhere(table_.table, table_.code, code, isNew ? db::Value() : db_.oldValue(number)) > 0)
      ShowMsgAndAbort(Fx_.GetItem(items.dupCode), this);
  };
  // A new row with number 0 is skipped because it has not been numbered yet. A changed number must
  // be free, and the old one must not be named elsewhere, since those rows would lose their party.
  auto checkNumber = [&] {
    const db::Value num = db_.field(number);
    if ((isNew && num.asInt() != 0) || (!isNew && num != db_.oldValue(number))) {
      if (countWhere(table_.table, number, num) > 0) ShowMsgAndAbort(Fx_.GetItem(items.dupNumber), this);
      // A party in use keeps its number.
      if (!isNew && inUse(db_.oldValue(number))) ShowMsgAndAbort(Fx_.GetItem(items.inUse), this);
    }
  };
  // The order only decides which message is shown when both code and number are taken.
  if (table_.numberBeforeCode) {
    checkNumber();
    checkCode();
  } else {
    checkCode();
    checkNumber();
  }
  // Only the Arabic name column is compared. dbBeforePost has already filled it from the English
  // name if it was left empty.
  const bool nameChanged = isNew || db_.field(table_.nameA) != db_.oldValue(table_.nameA);
  if (nameChanged && countWhere(table_.table, table_.nameA, db_.field(table_.nameA),
                                isNew ? db::Value() : db_.oldValue(number)) > 0)
    ShowInfoAndAbort(Fx_.GetItem(items.dupName), this);
  // NULL, 0 and negative values mean "no reference" and pass; a value above 0 must match a row of
  // the referenced table.
  if (!table_.ref.table.empty()) {
    const db::Value ref = db_.field(table_.ref.column);
    if (!ref.isNull() && ref.asInt() > 0 && countWhere(table_.ref.table, table_.ref.column, ref) == 0)
      ShowMsgAndAbort(Fx_.GetItem(table_.ref.item), this);
  }
  // Reached with number 0 when the user gave a code or left the placeholder. With 41 as the
  // highest number, code "AB7" is kept and the row becomes 42; code "0" becomes "42" as well.
  if (isNew && db_.field(number).asInt() == 0) {
    const std::int64_t n = nextNumber();
    db_.setField(number, n);
    numbered_ = true;
    if (code == "0") {
      db_.setField(table_.code, std::to_string(n));
      codeFromNumber_ = true;
    }
  }
}

// The row stays on screen for another try, so its number and code go back to the placeholders. A
// code the user typed and the save kept is left alone, because codeFromNumber_ is then false.
void TPartyForm::dbPostError() {
  // A save that failed gives its number back: the next one counts again.
  if (numbered_) db_.setField(table_.number, 0);
  if (codeFromNumber_) db_.setField(table_.code, "0");
  numbered_ = codeFromNumber_ = false;
}

// Stops at the first table that names the party. Tables kept per hotel are searched within the
// current hotel only, as the same number may belong to another party elsewhere.
bool TPartyForm::inUse(const db::Value& number) {
  for (const PartyUse& use : table_.uses)
    if (countWhere(use.table, use.column, number, {}, !hotel_.empty()) > 0) return true;
  return false;
}

// Asks first and deletes in the answer's callback. The state test keeps a row that is being
// entered or edited out of the delete.
void TPartyForm::btnDel_dbClick() {
  CheckCanDelete(module(), def().key);
  if (!db_.isActive() || db_.isEmpty() || db_.state() != db::DataSetState::Browse) return;
  const db::Value number = db_.field(table_.number);
  if (table_.protectedNumber >= 0 && number.asInt() == table_.protectedNumber)
    ShowMsgAndAbort(Fx_.GetItem(table_.protectedItem), this);
  try {
    // This early look only spares the user a pointless question; dbBeforeDelete repeats it under
    // the lock, and that result decides.
    if (inUse(number)) ShowMsgAndAbort(inUseText(), this);
  } catch (const db::Error& e) {
    ShowMsgAndAbort(e.what(), this);
  }
  // The answer arrives in a later call, when the user may have moved to another row. The number is
  // therefore captured by value and located again.
  web::Session::current()->showBox(YesNoQuestion(deleteQuestion(), isArabic()), [this, number](web::BoxResult answer) {
    if (answer != web::BoxResult::Yes) return;
    // After a failed reconnect conn_ is empty, and after a refresh the row may be gone; in both
    // cases nothing is deleted.
    if (!conn_ || !db_.locate(table_.number, number)) return;
    try {
      db_.remove();  // dbBeforeDelete, then the row, in one transaction
    } catch (const db::Error& e) {
      ShowMsgAndAbort(e.what(), this);
    }
    updateNavButtons();
  });
}

// A voucher may have been written between the question and the answer, so usage is counted again
// here.
void TPartyForm::dbBeforeDelete() {
  lockTable();
  // In use and clean-up again inside the transaction that deletes.
  const db::Value number = db_.field(table_.number);
  if (inUse(number)) ShowMsgAndAbort(inUseText(), this);
  // The statements run in the listed order with the number as :V. One that fails throws before the
  // row itself is deleted.
  for (std::string_view statement : table_.cleanUp) conn_->Database().exec(statement, {{"V", number}});
}

// Puts code and name in place of the "@": code 42 and name Foods turn "(@)" into "(42: Foods)".
// With askByNumber the number stands in for the code. A text without "@" is shown unchanged.
std::string TPartyForm::deleteQuestion() {
  std::string question = Fx_.GetItem(table_.items.askDelete);
  const std::string label = (table_.askByNumber ? db_.field(table_.number).toText() : partyform::trimmed(db_.field(table_.code))) +
                            ": " + partyform::trimmed(db_.field(table_.nameA));
  if (const auto at = question.find('@'); at != std::string::npos) question.replace(at, 1, label);
  return question;
}

// Returns at once; the search runs when the dialog is closed with OK, and any other result leaves
// the current row as it is.
void TPartyForm::askSearch(bool byName) {
  AskForText(
      [this, byName](TUniFormAskFor& ask, int result) {
        if (result == web::mrOk) Search(byName, ask.Text());
      },
      Fx_.GetItem(table_.items.searchTitle), Fx_.GetItem(byName ? table_.items.namePrompt : table_.items.codePrompt),
      true, "");
}

// Finds a party by the beginning of its code or name. The database does the matching because the
// dataset holds just the numbers of rows not yet shown; locate then moves to the number found.
void TPartyForm::Search(bool byName, const std::string& typed) {
  if (!conn_ || !db_.isActive()) ShowMsgAndAbort(Fx_.GetItem(table_.items.notFound), this);
  // "*" is the only wildcard: the database's own are taken as they stand.
  std::string pattern;
  // Typing "*ab_" gives "%ab\_%": the star becomes the wildcard and the underscore is escaped. The
  // final "%" makes every search a prefix search, and empty input matches any text that is not
  // NULL.
  for (char ch : typed) {
    if (ch == '\\' || ch == '%' || ch == '_') pattern += '\\';
    pattern += ch == '*' ? '%' : ch;
  }
  pattern += '%';
  // A name search uses the name column of the current language, so what is typed is compared with
  // that language's names.
  const std::string column(byName ? (isArabic() ? table_.nameA : table_.nameE) : table_.code);
  db::Value found;
  try {
    found = conn_->Database()
                .query("SELECT " + std::string(table_.number) + " FROM " + std::string(table_.table) + " WHERE " +
                           column + " LIKE :P ESCAPE '\\'",
                       {{"P", pattern}})
                .scalar();
  } catch (const db::Error& e) {
    ShowMsgAndAbort(e.what(), this);
  }
  // The number may be found in the table and yet be absent from the opened rows, for example when
  // it was added since the last refresh; that also counts as not found.
  if (found.isNull() || !db_.locate(table_.number, found)) ShowMsgAndAbort(Fx_.GetItem(table_.items.notFound), this);
}

// The picker is limited to the link's firm and year, the same pair checkAccount uses at the save.
void TPartyForm::BtnAccClick() {
  std::int32_t firm = 0, year = 0;
  partyform::linkFirmYear(setup(), table_.system, firm, year);
  SelectAccount(
      [this](TAccSelect& accounts, int result) {
        if (result == web::mrOk) SetAccount(accounts.SelectedAccount);
      },
      firm, year, nullptr, 0);
}

// Ignores a zero or negative account and a closed dataset. From Browse it goes through edit(), so
// the protected row is refused by beforeEdit; a row already being entered or edited is written
// directly. The account itself is checked at the save.
void TPartyForm::SetAccount(std::int64_t account) {
  if (account <= 0 || !db_.isActive()) return;
  if (db_.state() == db::DataSetState::Browse) db_.edit();
  db_.setField(table_.account, account);
  updateNavButtons();
}

// Registers an opener that checks the link and the rights each time the screen is opened, so a
// change of setup or rights takes effect without registering again.
void RegisterPartyScreen(TRegistries& registries, const ScreenDef& def, SisterSystem system,
                         std::function<void()> open) {
  // The definition is captured by address, so the caller's ScreenDef must live as long as the
  // registries; the open function is moved in.
  RegisterScreenDef(registries, def, [system, def = &def, open = std::move(open)] {
    TUniMainModule* module = UniMainModule();
    if (!module || !partyform::linkOn(module->Setup, system))
      ShowInfoAndAbort(LangText("من فضلك قم بالاتصال اولا بنظام المحاسبة", "Please check [link to accounts] options"));
    // The customer forms open with the Edit right, refused with the rights
    // message of the other party forms.
    if (def->right == OpenRight::EditSilent && !ModuleHasRight(*module, def->key, "Edit"))
      ShowMsgAndAbort(LangText("ليس لديك الصلاحية لعمل هذه الوظيفة", "You do not have permission to do this task"));
    // Reached only when the link is on and the right, where asked for, is held: the refusals above
    // abort and do not come back here.
    open();
  });
}
