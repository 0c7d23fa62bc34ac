// TBSDesign: see BS_Design.h.
#include "ledger/BS_Design.h"

#include <algorithm>

#include "components/Utils.h"
#include "core/session/DataHelpers.h"
#include "core/session/FirmYear.h"
#include "core/session/FirmYearDb.h"
#include "core/session/MainModule.h"
#include "core/session/Messages.h"
#include "core/session/RightsCheck.h"
#include "ledger/BalanceSheetItems.h"
#include "platform/web/Abandon.h"
#include "platform/web/Session.h"
#include "shell/UniFormAskForFirmYear.h"

namespace {
namespace bsdesign {

// Each @ is a place that the handlers fill in order. Texts 10 and 11 are not shown alone: they
// name the side in the second place of 101.
constexpr MsgItem kMsg[] = {
    {10, "الأصول", "Assets"},
    {11, "الخصوم", "Liabilities"},
    {101, "سيتم إلغاء الحساب (@) من بند (@).", "Account (@) will be removed from (@)."},
    {102, "هذا البند يحتوي على حسابات ، هل تريد الإستمرار ؟", "This item contain accounts, do you want to continue ?"},
    {103, "سيتم إلغاء جميع الحسابات من بند (@).", "Attempt to delete all acounts from (@)."},
    {104, "رقم البند مستخدم لبند آخر.", "The item number is already used by another item."},
};

// The list of an item's accounts shows leaves only (Acc_main = 0), while the list of unassigned
// accounts holds main accounts too. In that list Item_id 0 means the account has no item, so
// taking an account out of an item means writing 0 there.
constexpr MsgItem kFx[] = {
    {1, "BS_Designdb1",
     "Select * From Table_03 Where Firm_id = :Firm_id And Year_id = :Year_id And Acc_type = :Acc_type "
     "Order By Item_id",
     MsgTexts::Sql},
    {2, "BS_Designdb2",
     "Select Acc_id, Acc_code, Name_a From Accounts Where Firm_id = :Firm_id And Year_id = :Year_id "
     "And Acc_type = :Acc_type And Acc_main = 0 And Item_id = :Item_id Order By Acc_code",
     MsgTexts::Sql},
    {3, "BS_DesignQ1",
     "Select Acc_id, Name_a, Acc_level, Acc_main From Accounts Where Firm_id = :Firm_id And Year_id = :Year_id "
     "And Acc_type = :Acc_type And Item_id = 0 Order By Acc_code",
     MsgTexts::Sql},
};

constexpr CatalogueDecl kCatalogues[] = {{"Msg", kMsg}, {"Fx", kFx}};

// Nulls read as 0, the value that stands for "no item" throughout this form.
std::int64_t intOf(const db::Value& v) { return v.isNull() ? 0 : v.asInt(); }

}  // namespace bsdesign
}  // namespace

const ScreenDef TBSDesign::Def{
    .formClass = "TBSDesign",
    .key = "BS_Design",
    .english = "Balance Sheet Design",
    .arabic = "تصميم بنود الميزانية",
    .proc = "BSDesign",
    .right = OpenRight::OpenSilent,
    .firmYear = true,
    .catalogues = bsdesign::kCatalogues,
};

// The items in db1 drive the other two datasets: both a scroll and a post reopen the account
// lists. A delete or renumbering passes through db1BeforeDelete or db1BeforePost, where it can
// still be stopped, and then through db1Write, which moves the accounts in the row's transaction.
TBSDesign::TBSDesign(TUniMainModule& module)
    : ScreenForm(module, Def),
      Msg_(catalogue("Msg")),
      Fx_(catalogue("Fx")),
      db1_(addDataSet("db1", {.confirmFieldA = "Name_a",
                              .confirmFieldE = "Name_e",
                              .onNewRecord = [this] { db1NewRecord(); },
                              .beforeEdit = [this] { db1BeforeEdit(); },
                              .beforePost = [this] { db1BeforePost(); },
                              .afterPost = [this] { openAccounts(); },
                              .beforeDelete = [this] { db1BeforeDelete(); },
                              .afterScroll = [this] { db1AfterScroll(); },
                              .before = [this](db::Connection& conn) { db1Write(conn); }})),
      db2_(addDataSet("db2")),
      Q1_(addDataSet("Q1", {.onCalcFields = [this] { Q1CalcFields(); }})) {
  setCaption(text(Def.arabic, Def.english));
  setSize(900, 640);
  // AccName is not in the query: Q1CalcFields fills it for each row, and G2 shows it in place of
  // the plain name.
  Q1_.addCalculatedField("AccName", db::FieldType::Text);

  web::Panel* toolbar = addToolbar(*this, "pnlTools");
  toolbar->add<web::Button>("btn_Acc1", text("الأصول", "Assets"))->clicked().connect([this] { btn_AccClick(1); });
  toolbar->add<web::Button>("btn_Acc2", text("الخصوم", "Liabilities"))->clicked().connect([this] {
    btn_AccClick(2);
  });
  btn_Firm_ = toolbar->add<web::Button>("btn_Firm", text("الشركة والعام المالي", "Firm and year"));
  btn_Firm_->clicked().connect([this] { btn_FirmClick(); });
  FirmName_ = toolbar->add<web::Label>("FirmName");

  web::Panel* items = addGroupBox(*this, "grpItems", text("بنود الميزانية", "Balance-sheet items"));
  items->setAlign(web::Align::Top);
  items->setHeight(240);
  web::Panel* itemsBar = addToolbar(*items, "pnlItems");
  // These buttons get no click handler here, unlike the assign and remove buttons further down,
  // which call this form's own methods.
  for (const char* name : {"btn_Add_db1", "btn_Save_db1", "btn_Cancel_db1", "btn_Del_db1"})
    addNavButton(*itemsBar, name);
  auto* g1 = items->add<web::Grid>("G1", &db1_);
  g1->setAlign(web::Align::Client);
  g1->setAllowInsert(true);
  g1->addColumn("Item_id", "رقم البند", "Item no.", 90);
  g1->addColumn("Name_a", "اسم البند", "Item name", 300);
  g1->addColumn("Name_e", "الاسم بالإنجليزية", "English name", 300);

  web::Panel* area = addWorkArea(*this, "pnlAccounts");
  web::Panel* free = addGroupBox(*area, "grpFree", text("حسابات بدون بند", "Accounts without an item"));
  free->setAlign(web::Align::Start);
  free->setWidth(420);
  btn_Add2_db1_ = addToolbar(*free, "pnlFree")->add<web::Button>("btn_Add2_db1", text("إضافة", "Add"));
  btn_Add2_db1_->clicked().connect([this] { btn_Add2_db1Click(); });
  auto* g2 = free->add<web::Grid>("G2", &Q1_);
  g2->setAlign(web::Align::Client);
  g2->setReadOnly(true);
  g2->addColumn("Acc_id", "رقم الحساب", "Account no.", 110);
  g2->addColumn("AccName", "اسم الحساب", "Account name", 280);
  g2->keyPressed().connect([this](web::KeyEvent& key, int) { G2KeyDown(key); });
  g2->doubleClicked().connect([this](int) { btn_Add2_db1Click(); });

  web::Panel* assigned = addGroupBox(*area, "grpAssigned", text("حسابات البند", "Accounts of the item"));
  assigned->setAlign(web::Align::Client);
  web::Panel* assignedBar = addToolbar(*assigned, "pnlAssigned");
  btn_Del_db2_ = assignedBar->add<web::Button>("btn_Del_db2", text("حذف", "Delete"));
  btn_Del_db2_->clicked().connect([this] { btn_Del_db2Click(); });
  btn_DelAll_db2_ = assignedBar->add<web::Button>("btn_DelAll_db2", text("حذف الكل", "Delete all"));
  btn_DelAll_db2_->clicked().connect([this] { btn_DelAll_db2Click(); });
  auto* g3 = assigned->add<web::Grid>("G3", &db2_);
  g3->setAlign(web::Align::Client);
  g3->setReadOnly(true);
  g3->addColumn("Acc_code", "رقم الحساب", "Account no.", 110);
  g3->addColumn("Name_a", "اسم الحساب", "Account name", 280);

  addCloseButton(*addButtonBar());
}

// The key is built at each call, so it follows a change of side, firm or year. Do not keep a copy
// across such a change.
ItemKey TBSDesign::key() const { return {module().CurrentFirm(), module().CurrentYear(), side_}; }

std::int32_t TBSDesign::currentItem() const {
  // A row being inserted already carries a proposed number but is not stored yet, so it counts as
  // no item. The assign and delete-all handlers stop on 0.
  if (!db1_.isActive() || db1_.isEmpty() || db1_.state() == db::DataSetState::Insert) return 0;
  return static_cast<std::int32_t>(bsdesign::intOf(db1_.field("Item_id")));
}

void TBSDesign::FxOpen() { loadData(); }

void TBSDesign::loadData() {
  // With a valid year the button would do nothing: it shows so.
  btn_Firm_->setEnabled(!IsValidCurrentFiscalYear(module()));
  const db::Value firmName = DbLookup(module(), "Firms", "Name_a", "Firm_id=" + std::to_string(module().CurrentFirm()));
  FirmName_->setCaption(PlainCaption(firmName.toText()));
  // These values must be in place before the open, which runs the query for this firm, year and
  // side.
  db1_.params() = db::Params{{"Firm_id", module().CurrentFirm()}, {"Year_id", module().CurrentYear()},
                             {"Acc_type", side_}};
  // When the items cannot be opened there is no current item to list accounts for, so the account
  // lists are left alone.
  if (!openDataSet(db1_, Fx_.GetStrE(1))) return;
  openAccounts();
}

void TBSDesign::openAccounts() {
  db::Params p{{"Firm_id", module().CurrentFirm()}, {"Year_id", module().CurrentYear()}, {"Acc_type", side_}};
  // Q1 takes the parameters before Item_id is added, because its query has no such parameter. The
  // query of db2 needs it.
  Q1_.params() = p;
  p.set("Item_id", currentItem());
  db2_.params() = p;
  openDataSet(db2_, Fx_.GetStrE(2), true);
  openDataSet(Q1_, Fx_.GetStrE(3), true);
}

void TBSDesign::syncBeforeRender() {
  // The base class goes first because it applies the navigator rule by button name. The settings
  // below must come last to win over it.
  ScreenForm::syncBeforeRender();
  const bool hasAccounts = db2_.isActive() && !db2_.isEmpty();
  btn_Del_db2_->setEnabled(hasAccounts);
  btn_DelAll_db2_->setEnabled(hasAccounts);
  // Assigning waits until the item is saved: with 7 typed over a stored 3, currentItem would give
  // 7, a number the item does not have yet.
  btn_Add2_db1_->setEnabled(db1_.isActive() && db1_.state() == db::DataSetState::Browse && currentItem() != 0 &&
                            Q1_.isActive() && !Q1_.isEmpty());
}

void TBSDesign::btn_AccClick(std::int32_t side) {
  if (side == side_) return;
  // An unsaved item belongs to the side being left, so it is dropped, without a question, before
  // side_ changes. Otherwise key() would pair that row with the other side.
  if (db1_.isActive() && db1_.state() != db::DataSetState::Browse) db1_.cancel();
  side_ = side;
  loadData();
}

void TBSDesign::btn_FirmClick() {
  if (IsValidCurrentFiscalYear(module())) return;
  SelectCurrentFirmYear([this](TUniFormAskForFirmYear&, int result) {
    // The reload runs when the dialog closes, not when this method returns. Any result but OK
    // keeps the data as shown.
    if (result == web::mrOk) loadData();
  });
}

// ---- items ---------------------------------------------------------------------

void TBSDesign::db1NewRecord() {
  // Zero marks a row that has no earlier number, so neither db1BeforePost nor db1Write takes it
  // for a renumbering.
  itemBeforeEdit_ = 0;
  db1_.setField("Firm_id", module().CurrentFirm());
  db1_.setField("Year_id", module().CurrentYear());
  db1_.setField("Acc_type", side_);
  // Numbers are drawn within one firm, year and side, so assets and liabilities can each have an
  // item 1. The user may type over the proposal.
  db1_.setField("Item_id", DbNextID(module(), "Table_03", "Item_id",
                                    FirmYearCriteria(module().CurrentFirm(), module().CurrentYear()) +
                                        " And (Acc_type=" + std::to_string(side_) + ")"));
}

// The number must be kept before typing starts: afterwards the field holds the new one, and the
// accounts still carry the old one.
void TBSDesign::db1BeforeEdit() { itemBeforeEdit_ = static_cast<std::int32_t>(bsdesign::intOf(db1_.field("Item_id"))); }

void TBSDesign::db1BeforePost() {
  // An empty, zero or negative number is replaced by the next one. It would otherwise clash with 0
  // as "no item". In an edit this counts as a renumbering: clearing item 4 gives it a new number,
  // which goes through the check below.
  if (bsdesign::intOf(db1_.field("Item_id")) < 1)
    db1_.setField("Item_id", DbNextID(module(), "Table_03", "Item_id",
                                      FirmYearCriteria(module().CurrentFirm(), module().CurrentYear()) +
                                          " And (Acc_type=" + std::to_string(side_) + ")"));
  const std::int32_t item = static_cast<std::int32_t>(bsdesign::intOf(db1_.field("Item_id")));
  // Only an edit that changes the number goes on. An unchanged 3 would find its own row and be
  // refused as taken.
  if (db1_.state() != db::DataSetState::Edit || itemBeforeEdit_ == 0 || item == itemBeforeEdit_) return;
  db::Connection& conn = module().Conn.Database();
  // Checked before anything moves: the accounts would otherwise join
  // another item's.
  if (ItemExists(conn, key(), item)) ShowMsgAndAbort(Msg_.GetItem(104), this);
}

void TBSDesign::db1BeforeDelete() {
  const std::int32_t item = static_cast<std::int32_t>(bsdesign::intOf(db1_.field("Item_id")));
  // A lookup that fails must stop the delete, not read as "no accounts".
  if (!ItemHasAccounts(module().Conn.Database(), key(), item)) return;
  // Any answer but Yes abandons the delete here, before accounts or row are touched. An item
  // without accounts has already returned and gets no question from this handler.
  if (session().ask(YesNoQuestion(Msg_.GetItem(102), module().IsArabic)) != web::BoxResult::Yes)
    throw web::Abandon();
}

void TBSDesign::db1Write(db::Connection& conn) {
  const std::int32_t item = static_cast<std::int32_t>(bsdesign::intOf(db1_.field("Item_id")));
  // The dataset's state tells which statement is about to run. A delete arrives in Browse, with
  // the doomed row still current, so its number can be read.
  switch (db1_.state()) {
    case db::DataSetState::Browse:  // a delete frees the item's accounts (102 answered)
      // Moving to item 0 puts the accounts back among the unassigned ones instead of leaving them
      // with the number of a deleted item.
      MoveItemAccounts(conn, key(), item, 0);
      break;
    case db::DataSetState::Edit:  // a renumbering takes its accounts along
      // Renumbering 3 to 7 moves the accounts from 3 to 7. An edit of the names alone moves
      // nothing.
      if (itemBeforeEdit_ != 0 && item != itemBeforeEdit_) MoveItemAccounts(conn, key(), itemBeforeEdit_, item);
      break;
    // A new item has no accounts to bring along.
    default: break;
  }
}

void TBSDesign::db1AfterScroll() { openAccounts(); }

void TBSDesign::Q1CalcFields() {
  const std::int64_t level = bsdesign::intOf(Q1_.field("Acc_level"));
  const db::Value name = Q1_.field("Name_a");
  // No-break blanks: the page drops ordinary leading blanks, and with them
  // the levels.
  std::string indent;
  // Five blanks for each level below the first: level 1 gets none, level 3 gets 10. A null level
  // reads as 0 and gets none either.
  for (std::int64_t i = 0; i < (level > 1 ? 5 * (level - 1) : 0); ++i) indent += "\u00A0";
  Q1_.setField("AccName", indent + name.toText());
}

// ---- assigning -----------------------------------------------------------------

void TBSDesign::G2KeyDown(web::KeyEvent& key) {
  // Enter alone is left to the grid. Only with Shift, Ctrl or Alt does it assign the current
  // account.
  if (key.key != "Enter" || !(key.shift || key.ctrl || key.alt)) return;
  key.handled = true;
  btn_Add2_db1Click();
}

void TBSDesign::btn_Add2_db1Click() {
  if (!CheckCanAdd(module(), Def.key)) return;
  const std::int32_t item = currentItem();
  if (item == 0 || !Q1_.isActive() || Q1_.isEmpty()) return;
  // The list holds main accounts as well as leaves, so the call is told which kind this one is.
  AssignToItem(module().Conn.Database(), key(), item, bsdesign::intOf(Q1_.field("Acc_id")),
               bsdesign::intOf(Q1_.field("Acc_main")) != 0);
  // The free list stays where the user was working down it, not at its top.
  const std::size_t row = Q1_.recNo();
  openAccounts();
  // The assigned account has left the list, so the same position now holds the next one. Positions
  // count from 0: after the last of five rows, min(4, 3) selects the new last row. The empty test
  // comes first because recordCount() - 1 would wrap round at zero.
  if (Q1_.isActive() && !Q1_.isEmpty()) Q1_.moveTo(std::min(row, Q1_.recordCount() - 1));
}

void TBSDesign::btn_Del_db2Click() {
  if (!CheckCanDelete(module(), Def.key)) return;
  if (!db2_.isActive() || db2_.isEmpty()) return;
  const std::int64_t account = bsdesign::intOf(db2_.field("Acc_id"));
  // Each call fills one @, so the order matters: first the account, then the side. The result
  // reads like "Account (1101: Cash) will be removed from (Assets)."
  std::string question = StrReplace(Msg_.GetItem(101), "@",
                                    std::to_string(account) + ": " + db2_.field("Name_a").toText(), ReplaceFlags::None);
  question = StrReplace(question, "@", Msg_.GetItem(side_ == 1 ? 10 : 11), ReplaceFlags::None);
  if (session().ask(YesNoQuestion(question, module().IsArabic)) != web::BoxResult::Yes) return;
  // The account goes back to the unassigned ones, and reopening both lists shows it there.
  RemoveFromItem(module().Conn.Database(), key(), account);
  openAccounts();
}

void TBSDesign::btn_DelAll_db2Click() {
  if (!CheckCanDelete(module(), Def.key)) return;
  const std::int32_t item = currentItem();
  // Without a stored current item there is nothing to empty, and the move below would start from
  // 0, the unassigned accounts themselves.
  if (item == 0) return;
  const std::string question = StrReplace(
      Msg_.GetItem(103), "@", std::to_string(item) + ": " + db1_.field("Name_a").toText(), ReplaceFlags::None);
  if (session().ask(YesNoQuestion(question, module().IsArabic)) != web::BoxResult::Yes) return;
  // This is the same move that deleting an item makes, but here the item's row stays and can be
  // given accounts again.
  MoveItemAccounts(module().Conn.Database(), key(), item, 0);
  openAccounts();
}
