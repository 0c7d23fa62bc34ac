// TAccTree: see Acc_Tree.h.
#include "ledger/Acc_Tree.h"

#include "components/Utils.h"
#include "core/session/DataHelpers.h"
#include "core/session/FormPrep.h"
#include "core/session/MainModule.h"
#include "core/session/Messages.h"
#include "core/session/Registry.h"
#include "core/session/RightsCheck.h"
#include "ledger/Accounts.h"
#include "ledger/Chart.h"
#include "platform/db/Error.h"
#include "platform/web/Abandon.h"
#include "platform/web/Session.h"
#include "shell/UniFormAskForFirmYear.h"

#include <array>

namespace {
namespace acctree {

// Keeps a tree of accounts and a panel of fields on the same account while accounts are added,
// edited, deleted or imported. Choosing a node moves db_; dbAfterScroll then copies the row into
// curAcc_, curType_, curLevel_ and curCost_, sets up the fields and selects the matching node. A
// new account takes its parent from these copies. A save passes through dbBeforePost, dbWrite and
// dbAfterPost, with previousNumber_ carrying a changed number between them. Whatever alters the
// shape of the tree ends in loadChart.
constexpr MsgItem kMsg[] = {
    {1, "الأصول", "Assets"},
    {2, "الخصوم", "Liabilities"},
    {3, "المصروفات", "Expenses"},
    {4, "الإيرادات", "Income"},
    {5, "حقوق الملكية", "Rights"},
    {11, "رقم الحساب غير صحيح حيث يجب أن يبدأ برقم الحساب الرئيسي.",
     "Incorrect account number. Account number must begins with the main account number."},
    {12, "اسم الحساب غير صحيح.", "Incorrect account name."},
    {13, "الرصيد الإفتتاحي غير صحيح حيث يجب إدخال الرصيد المدين أو الدائن فقط وليس كليهما.",
     "Incorrect starting balance. You must enter the debits or credits amount only but not both."},
    {14, "لايمكن إلغاء هذا الحساب لأنه مستخدم في قيود اليومية.",
     "Can't delete this account because it is already used in journals."},
    {15, "لايمكن إلغاء حساب رئيسي ، حاول إلغاء الحسابات الفرعية التابعة له أولاً.",
     "Can't delete main account. Try to delete all sub-accounts first."},
    {16, "لايمكن إضافة حساب فرعي لهذا الحساب لأن عليه قيود يومية أو رصيد إفتتاحي.",
     "Can't add a sub-account to this account because it has journal lines or a starting balance."},
    {17, "رقم الحساب مستخدم لحساب آخر ، من فضلك أدخل رقماً آخر.",
     "This account number is already used by another account. Please type another number."},
    {18, "لايمكن تغيير رقم حساب رئيسي أو حساب مستخدم في قيود اليومية من هنا.",
     "The number of a main account or of an account used in journals can't be changed here."},
    {19, "سيتم إلغاء سجل الحساب رقم (@).", "Attempting to delete account number (@)."},
    {20, "رقم بند الميزانية غير صحيح.", "Invalid item ID."},
    {21, "تقرير دليل الحسابات غير متاح بعد.", "The accounts list report is not available yet."},
    {91, "يجب أن تكون شجرة الحسابات فارغة.", "Chart of accounts must contains no accounts."},
};

// Ordering by number puts a parent ahead of its sub-accounts, because a child's number begins with
// the parent's and is longer: 12 comes before 1201.
constexpr MsgItem kFx[] = {
    {1, "Acc_Treedb", "Select * From Accounts Where Firm_id = :Firm_id And Year_id = :Year_id Order By Acc_id",
     MsgTexts::Sql},
};

constexpr CatalogueDecl kCatalogues[] = {{"Msg", kMsg}, {"Fx", kFx}};

// Null reads as 0, so callers treat a missing value and a stored zero alike.
std::int64_t intField(const Tx60ADODataSet& ds, std::string_view field) {
  const db::Value v = ds.field(field);
  return v.isNull() ? 0 : v.asInt();
}

db::Money moneyField(const Tx60ADODataSet& ds, std::string_view field) {
  const db::Value v = ds.field(field);
  return v.isNull() ? db::Money() : v.asMoney();
}

// Account 1201 named Cash becomes 1201:Cash. dbAfterPost uses this to relabel a node without
// rebuilding the tree.
std::string nodeText(std::int64_t account, const db::Value& name) {
  return std::to_string(account) + ":" + name.toText();
}

}  // namespace acctree
}  // namespace

const ScreenDef TAccTree::Def{
    .formClass = "TAccTree",
    .key = "Acc_Tree",
    .english = "Setup Accounts Directory",
    .arabic = "إعداد دليل الحسابات",
    .proc = "AccTree",
    .right = OpenRight::OpenSilent,
    .firmYear = true,
    .catalogues = acctree::kCatalogues,
};

// A constraint error raised by the database during a save is shown as message 17. dbBeforePost
// makes no query for a duplicate number, so this mapping is what tells the user about one.
TAccTree::TAccTree(TUniMainModule& module)
    : ScreenForm(module, Def),
      Msg_(catalogue("Msg")),
      db_(addDataSet("db", {.beforeInsert = [this] { dbBeforeInsert(); },
                            .onNewRecord = [this] { dbNewRecord(); },
                            .beforeEdit = [this] { dbBeforeEdit(); },
                            .beforePost = [this] { dbBeforePost(); },
                            .afterPost = [this] { dbAfterPost(); },
                            .afterCancel = [this] { dbAfterCancel(); },
                            .afterScroll = [this] { dbAfterScroll(); },
                            .after = [this](db::Connection& conn) { dbWrite(conn); },
                            .messages = {{db::ErrorKind::Constraint, 17}}})) {
  setCaption(text(Def.arabic, Def.english));
  setSize(940, 620);

  web::Panel* toolbar = addToolbar(*this, "pnlTools");
  btnAdd_ = addNavButton(*toolbar, "btn_Add_db");
  btnSave_ = addNavButton(*toolbar, "btn_Save_db");
  btnCancel_ = addNavButton(*toolbar, "btn_Cancel_db");
  // Delete has a handler of its own because an account has to go through the checks and the
  // DeleteAccount call in btn_Del_dbClick.
  addNavButton(*toolbar, "btn_Del_db", [this](web::Button&) { btn_Del_dbClick(); });
  toolbar->add<web::Button>("btn_Import", text("استيراد", "Import"))->clicked().connect([this] { btn_ImportClick(); });
  toolbar->add<web::Button>("btn_Print", text("طباعة", "Print"))->clicked().connect([this] { btn_PrintClick(); });
  toolbar->add<web::Button>("btn_Firm", text("الشركة والعام المالي", "Firm and year"))->clicked().connect([this] {
    btn_FirmClick();
  });
  FirmName_ = toolbar->add<web::Label>("FirmName");

  web::Panel* area = addWorkArea(*this, "pnlWork");
  Tree_ = area->add<web::TreeView>("Tree");
  Tree_->setAlign(web::Align::Start);
  Tree_->setWidth(440);
  Tree_->setPaged(true);
  Tree_->selectionChanged().connect([this] { TreeChange(); });
  Tree_->keyPressed().connect([this](web::KeyEvent& key) { TreeKeyDown(key); });
  keyPressed().connect([this](web::KeyEvent& key) { FormKeyDown(key); });

  web::Panel* fields = area->add<web::Panel>("pnlFields");
  fields->setAlign(web::Align::Client);
  web::FieldGrid* grid = addFieldGrid(*fields, "pnlAccount");
  xAcc_id_ = addField<web::DBEdit>(*grid, "labAcc_id", text("رقم الحساب", "Account no."), "xAcc_id", &db_, "Acc_id");
  xName_a_ =
      addField<web::DBEdit>(*grid, "labName_a", text("اسم الحساب", "Account name"), "xName_a", &db_, "Name_a");
  // The opening amounts are for display here; the opening balances screen is where they are typed.
  addField<web::DBEdit>(*grid, "labDebits", text("الرصيد الإفتتاحي المدين", "Starting debits"), "xDebits", &db_,
                        "Debits")
      ->setReadOnly(true);
  addField<web::DBEdit>(*grid, "labCredits", text("الرصيد الإفتتاحي الدائن", "Starting credits"), "xCredits", &db_,
                        "Credits")
      ->setReadOnly(true);
  grid->add<web::Label>("labAcc_cost", "");
  xAcc_cost_ = grid->add<web::DBCheckBox>(
      "xAcc_cost", text("استخدام مراكز التكلفة في القيود", "Use cost center in journals"), &db_, "Acc_cost");
  xAcc_close_ = addField<web::DBEdit>(*grid, "labAcc_close", text("حساب الإقفال", "Closing account"), "xAcc_close",
                                      &db_, "Acc_close");
  xAcc_close_->changed().connect([this] { showCloseName(); });
  grid->add<web::Label>("labAccCloseName", "");
  xAccCloseName_ = grid->add<web::Label>("xAccCloseName");
  xlab_ = grid->add<web::Label>("xlab", text("رقم بند الميزانية", "Balance-sheet item"));
  xItem_id_ = grid->add<web::DBEdit>("xItem_id", &db_, "Item_id");

  // The nature and the notes are rows of the same grid, so that their
  // captions line up with the others in both directions.
  AccountType_ = addField<web::RadioGroup>(*grid, "labAccountType", text("طبيعة الحساب", "Account type"),
                                           "grpAccountType");
  AccountType_->setItems({text("مدين", "Debits"), text("دائن", "Credits")});
  AccountType_->setColumns(2);
  // The radio group is not bound to db_: its choice reaches Account_type in dbBeforePost. A row
  // already being inserted or edited is left as it is.
  AccountType_->changed().connect([this] {
    // Choosing the nature edits the account like typing in a field does.
    if (db_.isActive() && !db_.isEmpty() && db_.state() == db::DataSetState::Browse) db_.edit();
  });
  addField<web::DBMemo>(*grid, "labNotes", text("ملاحظات", "Notes"), "DBMemo1", &db_, "Notes");

  addCloseButton(*addButtonBar());
}

// ---- loading -------------------------------------------------------------------

void TAccTree::FxOpen() { loadChart(); }

// Rebuilds rows, tree and panel for the module's current firm and year, then moves to the account
// given in select; 0 asks for no particular account. The root accounts are created before the
// query runs, so that its rows include them.
void TAccTree::loadChart(std::int64_t select) {
  const std::int32_t firm = module().CurrentFirm();
  const std::int32_t year = module().CurrentYear();
  const db::Value firmName = DbLookup(module(), "Firms", "Name_a", "Firm_id=" + std::to_string(firm));
  FirmName_->setCaption(PlainCaption(firmName.toText()));
  try {
    std::array<std::string, 5> names;
    // Messages 1 to 5 serve as the names of the root accounts, message i in slot i - 1, so their
    // numbers and order must not change.
    for (int i = 1; i <= 5; ++i) names[static_cast<std::size_t>(i - 1)] = Msg_.GetItem(i);
    CreateRootAccounts(module().Conn.Database(), {firm, year}, names);
  } catch (const std::exception& e) {
    // A failure to create the roots is reported but does not stop the loading, so accounts that
    // already exist can still be seen.
    ShowMsg(this, e.what());
  }
  // An unfinished insert or edit belongs to the old rows and is dropped before the parameters
  // change.
  if (db_.isActive() && db_.state() != db::DataSetState::Browse) db_.cancel();
  db_.params() = db::Params{{"Firm_id", firm}, {"Year_id", year}};
  if (!openDataSet(db_, catalogue("Fx").GetStrE(1))) return;
  fillTree();
  if (select != 0) db_.locate("Acc_id", db::Value(select));
  // Called directly, so that the panel and the cur fields are set for the current row without
  // depending on a scroll event.
  dbAfterScroll();
}

void TAccTree::fillTree() {
  // nodeByAccount_ is filled together with the tree. NodeOf relies on the two matching, so neither
  // may be refilled alone.
  FillAccountTreeView(*Tree_, db_, nodeByAccount_);
  // Expanded like the account picker: the rows travel in windows.
  Tree_->expandAll();
}

web::TreeView::NodeId TAccTree::NodeOf(std::int64_t account) const { return AccountNodeOf(nodeByAccount_, account); }

void TAccTree::TreeChange() { LocateSelectedAccount(*Tree_, db_); }

void TAccTree::selectNodeOfCurrent() {
  const web::TreeView::NodeId node = NodeOf(acctree::intField(db_, "Acc_id"));
  // Selecting a node leads to TreeChange, which moves db_ and can bring control back here;
  // comparing with the present selection ends that circle. An account without a node, such as one
  // not yet saved, leaves the selection unchanged.
  if (node != web::TreeView::kNoNode && node != Tree_->selected()) Tree_->setSelected(node);
}

// ---- the current account -------------------------------------------------------

void TAccTree::dbAfterScroll() {
  if (!db_.isActive() || db_.isEmpty()) return;
  const std::int32_t type = static_cast<std::int32_t>(acctree::intField(db_, "Acc_type"));
  // Either sign is enough to make an account a main one. dbBeforePost, dbWrite and the delete
  // apply the same rule and should change together with this line.
  const bool isMain = acctree::intField(db_, "Acc_main") != 0 || acctree::intField(db_, "Acc_count") > 0;
  const std::int32_t level = static_cast<std::int32_t>(acctree::intField(db_, "Acc_level"));
  const bool balanceSheet = type == 1 || type == 2;
  // The item number is shown on accounts of type 5, main or leaf, and on leaves of types 1 and 2.
  // A main account of type 1 hides it, and so do types 3 and 4.
  const bool showItem = type != 3 && type != 4 && !(balanceSheet && isMain);
  xItem_id_->setVisible(showItem);
  xlab_->setVisible(showItem);

  // These copies describe the account a new one would go under. dbNewRecord needs them because by
  // then db_ stands on the new, still empty row.
  curAcc_ = acctree::intField(db_, "Acc_id");
  curType_ = type;
  curLevel_ = level;
  curCost_ = acctree::intField(db_, "Acc_cost") != 0;

  // A type 4 leaf at level 3 can have a closing account and cost centers; the type 4 root at level
  // 1 can't, even while it has no sub-accounts.
  const bool closes = !isMain && type >= 3 && level > 1;
  xAcc_cost_->setEnabled(closes);
  xAcc_close_->setEnabled(closes);
  xName_a_->setEnabled(level > 1);
  // A number that journal lines name moves only with them (the account
  // number change screen).
  const bool numberFixed =
      isMain || level <= 1 ||
      IsAccountUsedInJournals(module().Conn.Database(), {module().CurrentFirm(), module().CurrentYear()}, curAcc_);
  // The cheap tests stand first in the condition, so the journals are queried just for leaves
  // below level 1.
  xAcc_id_->setEnabled(!numberFixed);
  xAcc_id_->setReadOnly(numberFixed);
  xItem_id_->setEnabled(!isMain);
  xItem_id_->setReadOnly(isMain);

  const std::int64_t nature = acctree::intField(db_, "Account_type");
  // Account_type 1 is the first button and 2 the second; another value leaves both unchosen.
  // dbBeforePost adds 1 to turn the index back into the stored value, and writes nothing when no
  // button is chosen.
  AccountType_->setItemIndex(nature == 1 ? 0 : nature == 2 ? 1 : -1);
  showCloseName();
  selectNodeOfCurrent();
}

void TAccTree::showCloseName() {
  std::string name;
  // The name is looked up in the rows already loaded, without a query. A closing account of 0, a
  // number not in the chart or a null name gives an empty caption.
  const std::int64_t closing = db_.isActive() && !db_.isEmpty() ? acctree::intField(db_, "Acc_close") : 0;
  if (closing != 0)
    if (const auto row = db_.findRow({"Acc_id"}, {db::Value(closing)}))
      if (const db::Value v = db_.valueAt(*row, "Name_a"); !v.isNull()) name = v.toText();
  xAccCloseName_->setCaption(PlainCaption(name));
}

// ---- adding and editing --------------------------------------------------------

void TAccTree::dbBeforeInsert() {
  // Without a current account there is no parent for the new one, so the insert is dropped without
  // a message.
  if (curAcc_ == 0) throw web::Abandon();
  if (!CanHaveSubAccounts(module().Conn.Database(), {module().CurrentFirm(), module().CurrentYear()}, curAcc_))
    ShowMsgAndAbort(Msg_.GetItem(16), this);
}

void TAccTree::dbNewRecord() {
  const std::int64_t number =
      ProposeAccountNumber(module().Conn, {module().CurrentFirm(), module().CurrentYear()}, curAcc_);
  db_.setField("Firm_id", module().CurrentFirm());
  db_.setField("Year_id", module().CurrentYear());
  // A result of 0 means there is no proposal; the number is then left for the user to type, and
  // dbBeforePost refuses the row if it is still missing.
  if (number != 0) db_.setField("Acc_id", number);
  db_.setField("Parent_id", curAcc_);
  db_.setField("Acc_main", 0);
  // Cost setting and type are taken from the parent, and the level is one deeper: under a type 3
  // account of level 2 the new row gets type 3 and level 3.
  db_.setField("Acc_cost", curCost_ ? 1 : 0);
  db_.setField("Acc_type", curType_);
  db_.setField("Acc_level", curLevel_ + 1);
  db_.setField("Acc_count", 0);
  db_.setField("Acc_close", 0);
  db_.setField("Item_id", 0);
  db_.setField("Debits", db::Money());
  db_.setField("Credits", db::Money());
  // Tells dbAfterPost that the tree lacks a node for this row. dbBeforeEdit and dbAfterCancel
  // clear it, so that it doesn't leak into a later save.
  isNewAccount_ = true;
  // The new account is a leaf under the current one.
  xAcc_id_->setEnabled(true);
  // dbAfterScroll set these fields up for the parent, whose number may be locked, so they are
  // opened again for the new leaf.
  xAcc_id_->setReadOnly(false);
  xName_a_->setEnabled(true);
  xItem_id_->setEnabled(true);
  xItem_id_->setReadOnly(false);
  const bool showItem = curType_ != 3 && curType_ != 4;
  xItem_id_->setVisible(showItem);
  xlab_->setVisible(showItem);
  xAcc_cost_->setEnabled(curType_ >= 3);
  xAcc_close_->setEnabled(curType_ >= 3);
  AccountType_->setItemIndex(-1);
  xAccCloseName_->setCaption("");
  xName_a_->setFocus();
}

void TAccTree::dbBeforeEdit() { isNewAccount_ = false; }

// Checks and completes the row before it is written. Each ShowMsgAndAbort ends the method and
// stops the post, so the steps below it can rely on the ones above.
void TAccTree::dbBeforePost() {
  const std::int64_t number = acctree::intField(db_, "Acc_id");
  const std::int64_t parent = acctree::intField(db_, "Parent_id");
  if (number <= 0) ShowMsgAndAbort(Msg_.GetItem(11), this);
  // The code is derived from the number on each save, so the two can't drift apart. As text, 1201
  // sorts between 12 and 13, which keeps sub-accounts next to their parent in the lists ordered by
  // Acc_code.
  db_.setField("Acc_code", std::to_string(number));
  const std::int32_t type = static_cast<std::int32_t>(acctree::intField(db_, "Acc_type"));
  // Only types 1 and 2 are tested; 0 or an empty item number passes and stands for no item.
  if ((type == 1 || type == 2) && acctree::intField(db_, "Item_id") < 0) ShowMsgAndAbort(Msg_.GetItem(20), this);
  // A negative amount becomes zero without a message. This comes before the test for two amounts,
  // which therefore sees values of zero or more.
  for (const char* amount : {"Debits", "Credits"})
    if (acctree::moneyField(db_, amount).isNegative()) db_.setField(amount, db::Money());
  // Under parent 12 the number 1205 passes and 1305 raises message 11. A parent of 0 marks a root,
  // which has no prefix to keep.
  if (parent != 0 && !NumberBeginsWithParent(number, parent)) ShowMsgAndAbort(Msg_.GetItem(11), this);
  if (IsFieldBlank(db_.field("Name_a"))) ShowMsgAndAbort(Msg_.GetItem(12), this);
  auto above0 = [this](const char* amount) {
    const db::Money m = acctree::moneyField(db_, amount);
    return !m.isZero() && !m.isNegative();
  };
  if (above0("Debits") && above0("Credits"))
    ShowMsgAndAbort(Msg_.GetItem(13), this);
  if (AccountType_->itemIndex() >= 0) db_.setField("Account_type", AccountType_->itemIndex() + 1);

  db::Connection& conn = module().Conn.Database();
  // Reset on each post, so that a number left by an earlier renumbering isn't taken for a new one.
  // It stays 0 for inserts and for edits that keep the number.
  previousNumber_ = 0;
  if (db_.state() == db::DataSetState::Edit) {
    // The field already holds the typed number, so the stored one comes from oldValue. The
    // journals are asked about the old number, since that is the one existing lines name.
    const db::Value old = db_.oldValue("Acc_id");
    const std::int64_t oldNumber = old.isNull() ? 0 : old.asInt();
    if (oldNumber != number) {
      // The edit is disabled for these; a typed request is checked again here.
      auto oldInt = [this](const char* field) {
        const db::Value v = db_.oldValue(field);
        return v.isNull() ? 0 : v.asInt();
      };
      const bool wasMain = oldInt("Acc_main") != 0 || oldInt("Acc_count") > 0;
      if (wasMain || IsAccountUsedInJournals(conn, {module().CurrentFirm(), module().CurrentYear()}, oldNumber))
        ShowMsgAndAbort(Msg_.GetItem(18), this);
      previousNumber_ = oldNumber;
    }
  }
}

void TAccTree::dbWrite(db::Connection& conn) {
  if (db_.state() == db::DataSetState::Browse) return;  // deletes go through DeleteAccount
  // The dataset is still in Insert or Edit at this point, so its fields hold the values of the row
  // being saved. A previousNumber other than 0 tells AccountSaved that the account moved from that
  // number.
  SavedAccount saved;
  saved.firm = module().CurrentFirm();
  saved.year = module().CurrentYear();
  saved.account = acctree::intField(db_, "Acc_id");
  saved.previousNumber = previousNumber_;
  saved.parent = acctree::intField(db_, "Parent_id");
  saved.type = static_cast<std::int32_t>(acctree::intField(db_, "Acc_type"));
  saved.isMain = acctree::intField(db_, "Acc_main") != 0 || acctree::intField(db_, "Acc_count") > 0;
  saved.item = static_cast<std::int32_t>(acctree::intField(db_, "Item_id"));
  AccountSaved(conn, saved);
}

void TAccTree::dbAfterPost() {
  const std::int64_t account = acctree::intField(db_, "Acc_id");
  // A new or renumbered account needs a new node and map entry, so everything is reloaded and the
  // account selected again. Other edits change at most the caption, which is replaced in place.
  if (isNewAccount_ || previousNumber_ != 0) {
    isNewAccount_ = false;
    loadChart(account);
    return;
  }
  if (const web::TreeView::NodeId node = NodeOf(account); node != web::TreeView::kNoNode)
    Tree_->setText(node, acctree::nodeText(account, db_.field("Name_a")));
  dbAfterScroll();
}

void TAccTree::dbAfterCancel() {
  isNewAccount_ = false;
  // The row is an existing account again, so the fields opened for a new leaf must go back to that
  // account's own state.
  dbAfterScroll();
}

// ---- keys ----------------------------------------------------------------------

void TAccTree::TreeKeyDown(web::KeyEvent& key) {
  if (key.is("Insert")) {
    key.handled = true;
    btnAdd_->click();  // refused while disabled, like the button
  } else if (key.is("Delete")) {
    key.handled = true;
    // The key does nothing while a row is being inserted or edited, whereas the toolbar button
    // cancels the pending change and goes on.
    if (db_.state() == db::DataSetState::Browse) btn_Del_dbClick();
  }
}

void TAccTree::FormKeyDown(web::KeyEvent& key) {
  const bool editing = db_.state() == db::DataSetState::Insert || db_.state() == db::DataSetState::Edit;
  // Escape without a pending change closes the screen as usual.
  if (!editing || !(key.is("Enter") || key.is("Escape"))) return;
  key.handled = true;
  (key.is("Enter") ? btnSave_ : btnCancel_)->click();
  // Focus returns to the tree once the row is no longer open; a refused save keeps the user in the
  // fields.
  if (db_.state() == db::DataSetState::Browse) Tree_->setFocus();
}

// ---- delete, import, print, firm -----------------------------------------------

void TAccTree::btn_Del_dbClick() {
  // The right is checked here because both the toolbar button and the Delete key lead to this
  // method.
  if (!CheckCanDelete(module(), Def.key)) return;
  if (!db_.isActive() || db_.isEmpty()) return;
  // After the cancel db_ no longer holds an unsaved row or a typed number, so the account read
  // next is a stored one.
  if (db_.state() != db::DataSetState::Browse) db_.cancel();
  const std::int64_t account = acctree::intField(db_, "Acc_id");
  const std::int64_t parent = acctree::intField(db_, "Parent_id");
  // An account of level 1 is refused like a main account even when it has no sub-accounts.
  if (acctree::intField(db_, "Acc_count") >= 1 || acctree::intField(db_, "Acc_main") != 0 || acctree::intField(db_, "Acc_level") <= 1)
    ShowMsgAndAbort(Msg_.GetItem(15), this);
  if (IsAccountUsedInJournals(module().Conn.Database(), {module().CurrentFirm(), module().CurrentYear()}, account))
    ShowMsgAndAbort(Msg_.GetItem(14), this);
  const std::string question = StrReplace(Msg_.GetItem(19), "@", std::to_string(account), ReplaceFlags::None);
  if (session().ask(YesNoQuestion(question, module().IsArabic)) != web::BoxResult::Yes) return;
  // Checked again inside the delete's transaction: the answer took time.
  switch (DeleteAccount(module().Conn.Database(), {module().CurrentFirm(), module().CurrentYear()}, account)) {
    // ShowMsgAndAbort does not return, so these cases don't run on into the next one.
    case DeleteAccountResult::MainAccount: ShowMsgAndAbort(Msg_.GetItem(15), this);
    case DeleteAccountResult::UsedInJournals: ShowMsgAndAbort(Msg_.GetItem(14), this);
    // An account that is already gone is treated like one just deleted: the reload removes it from
    // the tree.
    case DeleteAccountResult::NotFound:
    case DeleteAccountResult::Deleted: break;
  }
  // The deleted account has no row left to select, so its parent is chosen. If that was its last
  // sub-account, the reload also sets the fields to the parent's new state.
  loadChart(parent);
}

void TAccTree::btn_ImportClick() {
  if (!CheckCanAdd(module(), Def.key)) return;
  // Tested before the dialog to spare the user a useless choice. Accounts may still appear while
  // it is open, which is why the result of ImportChart is examined too.
  if (!IsChartEmpty(module().Conn.Database(), {module().CurrentFirm(), module().CurrentYear()}))
    ShowMsgAndAbort(Msg_.GetItem(91), this);
  AskForFirmYear([this](TUniFormAskForFirmYear& ask, int result) {
    if (result != web::mrOk) return;
    // The current firm and year receive the accounts; the ones chosen in the dialog are the
    // source.
    const ImportChartResult imported = ImportChart(module().Conn.Database(), {module().CurrentFirm(), module().CurrentYear()},
                                                   ask.FirmCode(), ask.YearCode());
    // Reloaded before the message, because the abort would skip it; if the chart was no longer
    // empty, the user then sees the accounts that are there.
    loadChart();
    if (imported == ImportChartResult::NotEmpty) ShowMsgAndAbort(Msg_.GetItem(91), this);
  });
}

void TAccTree::btn_PrintClick() {
  // A false result from CallProc means the report did not run, and message 21 is shown.
  if (!CallProc("Rep400", [](const std::string&) {})) ShowMsg(this, Msg_.GetItem(21));
}

void TAccTree::btn_FirmClick() {
  SelectCurrentFirmYear([this](TUniFormAskForFirmYear&, int result) {
    // The module already holds the new choice when the dialog ends with OK, and loadChart reads it
    // from there; any other result keeps the present chart.
    if (result == web::mrOk) loadChart();
  });
}

void ShowAccTree(std::function<void(TAccTree*, int)> done) { OpenScreenModal<TAccTree>(std::move(done)); }
