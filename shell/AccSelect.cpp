// TAccSelect: see AccSelect.h.
#include "shell/AccSelect.h"

#include <algorithm>
#include <cctype>

#include "components/Utils.h"
#include "core/session/DataHelpers.h"
#include "core/session/FirmYearDb.h"
#include "core/session/MainModule.h"
#include "core/session/Messages.h"
#include "platform/db/Connection.h"
#include "shell/UniFormAskFor.h"
#include "shell/UniFormAskForFirmYear.h"

namespace {
namespace accselect {

// Shows a firm's accounts as a tree in a modal dialog and hands the chosen account back in
// SelectedAccount. The Select functions pass the firm, year, type range and wanted kind, which
// must be in place before FxOpen reads them. FxOpen settles the firm and year, then loadAccounts
// fills db_, the tree and the account-to-node map from one query. TreeChange keeps the row of db_
// in step with the selected node. Find and Space share FindText and both go through findNext.
constexpr MsgItem kMsg[] = {
    {1, "الأصـــول", "Assets"},
    {2, "الخصــوم", "Liabilities"},
    {3, "المصروفــات", "Expenses"},
    {4, "الإيرادات", "Income"},
    {5, "حقوق الملكية", "Rights"},
    {10, "اسم الحساب", "Account name"},
    {11, "البحث عن حساب", "Find Account"},
    {100, "لايمكن إختيار حساب رئيسي ، من فضلك إختر حساب فرعي.",
     "Selecting a main account is not allowed. Please select another account."},
    {101, "لايوجد حساب يماثل البحث المطلوب.", "No matched name for the specified account."},
};
constexpr CatalogueDecl kCatalogues[] = {{"Fx", {}}, {"Msg", kMsg}};

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char matters: std::tolower is undefined for negative values, which bytes
  // of Arabic UTF-8 text can be where char is signed.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  return out;
}

std::string trimmedText(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  // For "  cash " the first kept index is 2 and the last is 5, so 5 - 2 + 1 = 4 characters are
  // copied.
  return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

}  // namespace accselect
}  // namespace

const ScreenDef TAccSelect::Def{
    .formClass = "TAccSelect",
    .right = OpenRight::None,
    .showing = Showing::Modal,
    .catalogues = accselect::kCatalogues,
};

TAccSelect::TAccSelect(TUniMainModule& module)
    : ScreenForm(module, Def), Msg_(catalogue("Msg")), db_(addDataSet("db")) {
  setCaption(text("عرض شجرة الحسابات واختيار حساب", "View Accounts Tree And Select Account"));
  setSize(560, 600);
  Tree_ = addWorkArea(*this, "pnlTree")->add<web::TreeView>("Tree");
  Tree_->setAlign(web::Align::Client);
  Tree_->setPaged(true);
  Tree_->selectionChanged().connect([this] { TreeChange(); });
  Tree_->doubleClicked().connect([this] { btn_OkClick(); });
  Tree_->keyPressed().connect([this](web::KeyEvent& key) { TreeKeyDown(key); });
  const DialogButtons buttons = AddOkCancelButtons(*this, "btn_Ok", text("موافق", "Ok"), "btn_Cancel",
                                                   text("إهمال", "Cancel"), [this] { btn_OkClick(); });
  auto* find = static_cast<web::Button*>(
      buttons.bar->insertChild(std::make_unique<web::Button>("btn_Find", text("بحث", "Find")), 0));
  find->setSpeed(true);
  find->clicked().connect([this] { btn_FindClick(); });
}

void TAccSelect::FxOpen() {
  // A firm given by the caller is used together with AccYear as it stands; the session's firm and
  // year are not consulted.
  if (AccFirm != 0) {
    loadAccounts();
    return;
  }
  if (IsValidCurrentFiscalYear(module())) {
    AccFirm = module().CurrentFirm();
    AccYear = module().CurrentYear();
    loadAccounts();
    return;
  }
  // The accounts are loaded inside the callback because the firm and year are known only once that
  // dialog has ended with OK.
  SelectCurrentFirmYear([this](TUniFormAskForFirmYear&, int result) {
    if (result != web::mrOk) return;  // the tree stays empty
    AccFirm = module().CurrentFirm();
    AccYear = module().CurrentYear();
    loadAccounts();
  });
}

void TAccSelect::loadAccounts() {
  Tree_->clear();
  // The map holds node ids of the tree just cleared, so both are emptied together, and before the
  // early returns, which then leave no old accounts behind.
  nodeByAccount_.clear();
  if (!IsSessionConnected(module())) return;
  const db::Dialect& dialect = module().Conn.Database().dialect();
  const std::string statement =
      "Select * From Accounts Where Firm_id = :Firm_id And Year_id = :Year_id And Acc_type Between :AccType1 And "
      ":AccType2 Order By " +
      dialect.orderTerm("Acc_code", db::SortOrder::Ascending, db::NullsOrder::First) + ", Acc_id";
  // AccType1 and AccType2 are both inclusive: 3 and 4 load exactly those two types. Acc_id at the
  // end of the ordering gives accounts with equal codes a fixed order.
  db_.params().set("Firm_id", AccFirm);
  db_.params().set("Year_id", AccYear);
  db_.params().set("AccType1", AccType1);
  db_.params().set("AccType2", AccType2);
  if (!openDataSet(db_, statement, true)) return;

  FillAccountTreeView(*Tree_, db_, nodeByAccount_);
  Tree_->expandAll();
  // A preset the tree does not hold, such as one outside the type range, is skipped without a
  // message.
  if (const auto preset = NodeOf(SelectedAccount); preset != web::TreeView::kNoNode) {
    Tree_->setSelected(preset);
    TreeChange();
  }
  Tree_->setFocus();
}

web::TreeView::NodeId TAccSelect::NodeOf(std::int64_t account) const {
  return AccountNodeOf(nodeByAccount_, account);
}

void TAccSelect::TreeChange() { LocateSelectedAccount(*Tree_, db_); }

void TAccSelect::btn_OkClick() {
  const web::TreeView::NodeId node = Tree_->selected();
  const TAccTreeNode* account = Tree_->payloadAs<TAccTreeNode>(node);
  // Without a selected account there is nothing to return, so the dialog stays open.
  if (account == nullptr) return;
  // The kind is judged by the loaded tree: an account is a main one when it has child nodes here.
  // With MainOnly false, an account with children gives true != false and OK does nothing; a leaf
  // passes. With MainOnly true it is the reverse.
  const bool isMain = !Tree_->childrenOf(node).empty();
  if (isMain != MainOnly) return;
  SelectedAccount = account->Acc_id;
  close(web::mrOk);
}

void TAccSelect::btn_FindClick() {
  AskForText(
      [this](TUniFormAskFor& ask, int result) {
        if (result != web::mrOk) return;
        // Kept in the field so that Space can repeat the search and the next Find starts with the
        // same text.
        FindText = ask.Text();
        // findNext looks only through the displayed nodes, so collapsed branches are opened first.
        Tree_->expandAll();
        findNext();
      },
      Msg_.GetItem(10), Msg_.GetItem(11), false, FindText);
}

void TAccSelect::TreeKeyDown(web::KeyEvent& key) {
  // Until a search text exists, Space is left unhandled here.
  if (!key.is(" ") || IsBlank(FindText)) return;
  key.handled = true;
  findNext();
}

void TAccSelect::findNext() {
  const std::string wanted = accselect::lowerAscii(accselect::trimmedText(FindText));
  const auto& rows = Tree_->displayedNodes();
  const long long start = Tree_->displayRow(Tree_->selected());
  const std::size_t n = rows.size();
  // Blank search text or an empty tree skips the loop and ends at the message; with n at 0 the
  // modulo below is never reached.
  for (std::size_t k = 1; k <= n && !wanted.empty(); ++k) {
    // Starts one row after the selection and wraps round. With n = 5 and start = 3 the rows tried
    // are 4, 0, 1, 2, 3, so the selected row comes last and is found again when it is the only
    // match.
    const std::size_t i = static_cast<std::size_t>((start + static_cast<long long>(k)) % static_cast<long long>(n));
    if (accselect::lowerAscii(Tree_->text(rows[i])).find(wanted) == std::string::npos) continue;
    Tree_->setSelected(rows[i]);
    // Moves db_ to the found account, as a selection made by the user does.
    TreeChange();
    return;
  }
  ShowMsg(this, Msg_.GetItem(101));
}

namespace {

void openAccounts(AccSelectDone done, std::int32_t firm, std::int32_t year, std::int32_t type1, std::int32_t type2,
                  bool mainOnly, web::Control* target, std::int64_t preset) {
  // The setup lambda captures this function's parameters by reference, so it is valid only during
  // this call; `done` is moved because it is passed on for good.
  OpenDialog<TAccSelect>(
      [&](TAccSelect& accounts) {
        accounts.AccFirm = firm;
        accounts.AccYear = year;
        accounts.AccType1 = type1;
        accounts.AccType2 = type2;
        accounts.MainOnly = mainOnly;
        accounts.TargetControl = target;
        accounts.SelectedAccount = preset;
      },
      std::move(done));
}

}  // namespace

// With a firm of 0 the `year` argument has no effect: FxOpen takes both values from the session.
void SelectAccount(AccSelectDone done, std::int32_t firm, std::int32_t year, web::Control* target,
                   std::int64_t preset) {
  openAccounts(std::move(done), firm, year, 1, 5, false, target, preset);
}

void SelectMainAccount(AccSelectDone done, std::int32_t firm, std::int32_t year) {
  openAccounts(std::move(done), firm, year, 1, 5, true, nullptr, 0);
}

void SelectResultAccount(AccSelectDone done, std::int32_t firm, std::int32_t year) {
  openAccounts(std::move(done), firm, year, 3, 4, false, nullptr, 0);
}
