// TJournalFind: see Journal_Find.h.
#include "ledger/Journal_Find.h"

#include "components/Utils.h"
#include "core/session/ComboFill.h"
#include "core/session/DataHelpers.h"
#include "core/session/FirmYear.h"
#include "core/session/MainModule.h"
#include "core/session/Messages.h"
#include "ledger/ClosingLists.h"
#include "ledger/JournalFind.h"
#include "ledger/Journal_Edit.h"
#include "platform/web/Abandon.h"
#include "shell/AccSelect.h"
#include "shell/DialogKit.h"

#include <initializer_list>

namespace {

// Builds the journal search dialog, fills its lists from the database, turns the chosen criteria
// into one JournalSearch and shows the matching journals in a grid. The lists form a chain: the
// firm decides the years, and firm and year together decide the periods, the cost centres and the
// account name, so a change runs down through cbFirmChange, cbYearChange and edtAccountChange.
// btnRunClick checks the criteria from top to bottom, stops at the first bad one with its message,
// and turns to the result page when rows were found. takeRow then copies the current row into
// Result, which Ok hands to the caller and Edit opens in the editor.
constexpr MsgItem kJournalFindMsg[] = {
    {100, "بيانات الفترة المالية غير صحيحة.", "Incorrect fiscal period."},
    {101, "المجموعة المحددة من قيود اليومية غير صحيحة.", "Incorrect journals group."},
    {102, "البحث في بيان القيد غير صحيح.", "Incorrect notes."},
    {103, "نوع السند غير صحيح.", "Incorrect document type."},
    {104, "رقم الحساب غير صحيح.", "Incorrect account number."},
    {105, "بيانات مركز التكلفة غير صحيحة.", "Incorrect cost center."},
    {106, "لاتوجد سجلات تماثل البحث المطلوب.", "No records satisfies the specified criteria."},
    {107, "اسم المنشأة  غير صحيح.", "Incorrect Firm name."},
    {108, "العام المالي غير صحيح.", "Incorrect Fiscal year."},
    // The year and period lists show their dates.
    {900, "", FirmYearsListSql, MsgTexts::Sql},
    {901, "", "Select Period_id, Date_start From Fiscal_Periods Where Firm_id = @ And Year_id = @ Order By Period_id",
     MsgTexts::Sql},
};

// The name "Msg" is the key the constructor passes to catalogue(), so the two must stay equal.
constexpr CatalogueDecl kJournalFindCatalogues[] = {{"Msg", kJournalFindMsg}};

// The values are the positions of the rgScope_ buttons: 0 all, 1 period, 2 group. VisibilityChange
// and btnRunClick compare itemIndex() with them, so reordering the buttons means reordering these
// too.
enum JournalFindScope { kFindAll, kFindPeriod, kFindGroup };

// Yields the number of the code stored behind the selected line, not the line's position. Callers
// test itemIndex() first, so that "nothing selected" is told apart from a code.
std::int32_t journalFindCode(const web::ComboBox& combo) { return StrToInt0(GetComboCode(combo)); }

}  // namespace

const ScreenDef TJournalFind::Def{
    .formClass = "TJournalFind",
    .proc = "DoFindJournal",
    .right = OpenRight::None,
    .showing = Showing::Modal,
    .catalogues = kJournalFindCatalogues,
};

// Only builds and connects the controls; the lists stay empty until FxOpen fills them. Result and
// EnableFirmYear are therefore read in FxOpen and not here.
TJournalFind::TJournalFind(TUniMainModule& module)
    : ScreenForm(module, Def), Msg_(catalogue("Msg")), db_(addDataSet("db")) {
  setCaption(text("البحث في القيود", "Search Journals"));
  setSize(720, 520);
  pages_ = add<web::PageControl>("pcMain");
  pages_->setAlign(web::Align::Client);
  criteria_ = pages_->addPage("tsCriteria", text("شروط البحث ", "Criteria "));
  result_ = pages_->addPage("tsResult", text("النتيجة ", "Result "));

  web::FieldGrid* head = addFieldGrid(*criteria_, "gridFirm", 2);
  cbFirm_ = addField<web::ComboBox>(*head, "lblFirm", text("المنشأة", "Firm"), "cbFirm");
  cbYear_ = addField<web::ComboBox>(*head, "lblYear", text("العام المالي", "Fiscal year"), "cbYear");
  cbFirm_->changed().connect([this] { cbFirmChange(); });
  cbYear_->changed().connect([this] { cbYearChange(); });
  rgScope_ = criteria_->add<web::RadioGroup>("rgScope");
  rgScope_->setItems({text("كل السجلات", "All records"), text("فترة محددة", "Sepcific period"),
                      text("مجموعة محددة", "Sepcific group")});
  rgScope_->setItemIndex(kFindAll);
  rgScope_->changed().connect([this] { VisibilityChange(); });
  // One criterion a row: its caption or check box, then its inputs side by
  // side. A check box's row keeps its cell while the inputs are hidden, so
  // no caption slides beside another row's inputs.
  web::FieldGrid* inputs = addFieldGrid(*criteria_, "gridInputs", 1);
  // The pointer to the grid is captured by value, and the new panel is returned so that the caller
  // can put several inputs side by side in it.
  auto row = [inputs](std::string name) {
    web::Panel* panel = inputs->add<web::Panel>(std::move(name));
    panel->setFlow(web::Flow::Row);
    return panel;
  };
  lblPeriod_ = inputs->add<web::Label>("lblPeriod", text("الفترة", "Period"));
  pnlPeriod_ = row("pnlPeriod");
  cbPeriod_ = pnlPeriod_->add<web::ComboBox>("cbPeriod");
  cbPeriod_->setWidth(200);
  lblFrom_ = inputs->add<web::Label>("lblFrom", text("من", "From"));
  pnlGroup_ = row("pnlGroup");
  edtFrom_ = pnlGroup_->add<web::Edit>("edtFrom");
  pnlGroup_->add<web::Label>("lblTo", text("إلى", "To"));
  edtTo_ = pnlGroup_->add<web::Edit>("edtTo");
  for (web::Edit* e : {edtFrom_, edtTo_}) {
    // The filter governs typing only. btnRunClick still parses both boxes, because it needs two
    // usable numbers before it can set the range.
    e->setFilter(web::InputFilter::Digits);
    e->setWidth(110);
  }

  C1_ = inputs->add<web::CheckBox>("C1", text("البحث في البيان", "Search notes"));
  edtNotes_ = row("pnlNotes")->add<web::Edit>("edtNotes");
  edtNotes_->setWidth(320);
  C2_ = inputs->add<web::CheckBox>("C2", text("البحث عن مستند", "Find document"));
  web::Panel* doc = row("pnlDoc");
  cbDoc_ = doc->add<web::ComboBox>("cbDoc");
  cbDoc_->setWidth(200);
  lblDocNo_ = doc->add<web::Label>("lblDocNo", text("رقم المستند", "Doc. no."));
  edtDocNo_ = doc->add<web::Edit>("edtDocNo");
  edtDocNo_->setWidth(120);
  C3_ = inputs->add<web::CheckBox>("C3", text("البحث عن حساب", "Find account"));
  web::Panel* account = row("pnlAccount");
  edtAccount_ = account->add<web::Edit>("edtAccount");
  edtAccount_->setFilter(web::InputFilter::Digits);
  edtAccount_->setWidth(140);
  edtAccount_->changed().connect([this] { edtAccountChange(); });
  btnAccount_ = account->add<web::Button>("btnAccount", "...");
  btnAccount_->clicked().connect([this] { btnAccountClick(); });
  lblAccountName_ = account->add<web::Label>("lblAccountName", "");
  C4_ = inputs->add<web::CheckBox>("C4", text("البحث عن مركز تكلفة", "Find cost center"));
  cbCost_ = row("pnlCost")->add<web::ComboBox>("cbCost");
  cbCost_->setWidth(250);
  // One handler serves all four boxes because VisibilityChange works out every control's state
  // afresh instead of reacting to the box that changed.
  for (web::CheckBox* c : {C1_, C2_, C3_, C4_}) c->changed().connect([this] { VisibilityChange(); });

  web::Panel* criteriaButtons = addToolbar(*criteria_, "pnlCriteriaButtons");
  criteriaButtons->setAlign(web::Align::Bottom);
  criteriaButtons->add<web::Button>("btnRun", text("بحث", "Search"))->clicked().connect([this] { btnRunClick(); });

  // The grid is bound to db_, so the rows btnRunClick opens appear here without being copied.
  grid_ = result_->add<web::Grid>("G1", &db_);
  grid_->setAlign(web::Align::Client);
  grid_->setReadOnly(true);
  grid_->addColumn("Period_id", "الفترة", "Period", 70);
  grid_->addColumn("Journal_date", "التاريخ", "Date", 100).displayFormat = "dd/mm/yyyy";
  grid_->addColumn("Journal_id", "رقم", "No.", 80);
  grid_->addColumn("Notes", "البيان", "Notes", 380);
  grid_->doubleClicked().connect([this](int) { btnOkClick(); });
  web::Panel* buttons = addButtonBar();
  buttons->add<web::Button>("btnOk", text("موافق", "Ok"))->clicked().connect([this] { btnOkClick(); });
  buttons->add<web::Button>("btnEdit", text("تعديل", "Edit"))->clicked().connect([this] { btnEditClick(); });
  addCloseButton(*buttons);
}

// Result serves as input as well as output: a firm or year already in it is preselected, and a
// zero falls back to the session's current one. With Result.Firm_id 0 and current firm 3, code "3"
// is selected.
void TJournalFind::FxOpen() {
  // While this is set, cbFirmChange and cbYearChange return at once, so a change raised by filling
  // or selecting here starts no queries for a half-made choice.
  loading_ = true;
  db_.close();
  pages_->setActivePage(criteria_);
  // The join limits the list to firms that have a User_Firms row for the session's user.
  FillCombo(module(), *cbFirm_,
            "SELECT f.Firm_id, f.Name_a FROM User_Firms u JOIN Firms f ON f.Firm_id = u.Firm_id WHERE u.User_id = " +
                std::to_string(module().UserInfo.User_id) + " ORDER BY f.Firm_id",
            "Firm_id", "Name_a", "Name_a");
  FillCombo(module(), *cbDoc_, "SELECT Doc_id, Name_a FROM Table_04 ORDER BY Doc_id", "Doc_id", "Name_a", "Name_a");
  SelectComboCode(*cbFirm_, std::to_string(Result.Firm_id ? Result.Firm_id : module().CurrentFirm()));
  loading_ = false;
  // The year list is filled by this call, so the year can be selected only after it. The later
  // cbYearChange then loads periods and cost centres for the preselected year.
  cbFirmChange();
  SelectComboCode(*cbYear_, std::to_string(Result.Year_id ? Result.Year_id : module().CurrentYear()));
  cbYearChange();
  // Disabled lists are still filled and selected, because chosenFirm and chosenYear read the
  // search's firm and year from them.
  cbFirm_->setEnabled(EnableFirmYear);
  cbYear_->setEnabled(EnableFirmYear);
  VisibilityChange();
}

// Zero stands for "no firm selected"; btnRunClick answers it with message 107, and a zero year
// with 108.
std::int32_t TJournalFind::chosenFirm() const { return cbFirm_->itemIndex() < 0 ? 0 : journalFindCode(*cbFirm_); }
std::int32_t TJournalFind::chosenYear() const { return cbYear_->itemIndex() < 0 ? 0 : journalFindCode(*cbYear_); }

// The years belong to the firm, so they are reloaded first; everything that depends on the year
// follows through cbYearChange.
void TJournalFind::cbFirmChange() {
  if (loading_) return;
  FillYearList(*this, *cbYear_, Msg_.GetSql(900, {chosenFirm()}));
  cbYearChange();
}

// The account number stays typed in when the year changes, but its name is looked up again, since
// accounts are looked up per firm and year.
void TJournalFind::cbYearChange() {
  if (loading_) return;
  const std::string where = FirmYearCriteria(chosenFirm(), chosenYear());
  FillPeriodList(*this, *cbPeriod_, Msg_.GetSql(901, {chosenFirm(), chosenYear()}));
  FillCombo(module(), *cbCost_, "SELECT Cost_id, Name_a FROM Table_02 WHERE " + where + " ORDER BY Cost_id", "Cost_id",
            "Name_a", "Name_a");
  edtAccountChange();
}

// Hiding an input keeps its text. That does no harm to a search, because btnRunClick reads an
// input only when its scope or check box is chosen.
void TJournalFind::VisibilityChange() {
  const int scope = rgScope_->itemIndex();
  // The element type is spelled out because the braces mix labels, panels and inputs, from which
  // the compiler can't deduce a common type.
  for (web::Control* c : std::initializer_list<web::Control*>{lblPeriod_, pnlPeriod_, cbPeriod_})
    c->setVisible(scope == kFindPeriod);
  for (web::Control* c : std::initializer_list<web::Control*>{lblFrom_, pnlGroup_, edtFrom_, edtTo_})
    c->setVisible(scope == kFindGroup);
  edtNotes_->setVisible(C1_->isChecked());
  cbDoc_->setVisible(C2_->isChecked());
  edtDocNo_->setVisible(C2_->isChecked());
  lblDocNo_->setVisible(C2_->isChecked());
  edtAccount_->setVisible(C3_->isChecked());
  btnAccount_->setVisible(C3_->isChecked());
  lblAccountName_->setVisible(C3_->isChecked());
  cbCost_->setVisible(C4_->isChecked());
}

// The name caption is more than display: btnRunClick takes an empty caption as "no such account".
// Typing, picking an account and changing the year all come through here to keep it current.
void TJournalFind::edtAccountChange() {
  const std::string acc = TrimBlanks(edtAccount_->text());
  std::string name;
  // At most 18 digits are looked up, the same limit as in btnRunClick. Eighteen nines still fit a
  // signed 64-bit number, whose maximum has 19 digits.
  if (!acc.empty() && acc.size() < 19) {
    // The lookup answers the number 0 for an account that does not exist:
    // only a text is a name (an empty name refuses the search, check 104).
    const db::Value found =
        DbLookup(module(), "Accounts", "Name_a", FirmYearCriteria(chosenFirm(), chosenYear()) + " And (Acc_id=" + acc + ")");
    if (found.type() == db::FieldType::Text) name = found.asText();
  }
  // Set even when the name is empty, so the name of an earlier account can't remain and pass for
  // the present number.
  lblAccountName_->setCaption(PlainCaption(name));
}

void TJournalFind::btnAccountClick() {
  SelectAccount(
      [this](TAccSelect& accounts, int result) {
        if (result != web::mrOk || accounts.SelectedAccount == 0) return;
        edtAccount_->setText(std::to_string(accounts.SelectedAccount));
        // Called directly so that the name does not depend on setText raising a change.
        edtAccountChange();
      },
      chosenFirm(), chosenYear(), edtAccount_, 0);
}

// Each check relies on ShowMsgAndAbort not returning; otherwise the lines below would use missing
// values, such as an empty *from. Criteria not chosen keep the defaults of JournalSearch.
void TJournalFind::btnRunClick() {
  JournalSearch search;
  search.firm = chosenFirm();
  search.year = chosenYear();
  if (search.firm == 0) ShowMsgAndAbort(Msg_.GetItem(107), this);
  if (search.year == 0) ShowMsgAndAbort(Msg_.GetItem(108), this);
  if (rgScope_->itemIndex() == kFindPeriod) {
    if (cbPeriod_->itemIndex() < 0) ShowMsgAndAbort(Msg_.GetItem(100), this);
    search.period = journalFindCode(*cbPeriod_);
  }
  if (rgScope_->itemIndex() == kFindGroup) {
    const auto from = TryStrToInt(TrimBlanks(edtFrom_->text())), to = TryStrToInt(TrimBlanks(edtTo_->text()));
    if (!from || !to) ShowMsgAndAbort(Msg_.GetItem(101), this);
    search.numbers = {*from, *to};
  }
  if (C1_->isChecked()) {
    if (IsBlank(edtNotes_->text())) ShowMsgAndAbort(Msg_.GetItem(102), this);
    search.notes = TrimBlanks(edtNotes_->text());
  }
  // Only the document type is compulsory. An empty document number is passed on as an empty
  // serial.
  if (C2_->isChecked()) {
    if (cbDoc_->itemIndex() < 0) ShowMsgAndAbort(Msg_.GetItem(103), this);
    search.document = journalFindCode(*cbDoc_);
    search.serial = TrimBlanks(edtDocNo_->text());
  }
  if (C3_->isChecked()) {
    const std::string acc = TrimBlanks(edtAccount_->text());
    // Emptiness and length are tested before std::stoll, which throws on a text without digits and
    // on a number beyond 64 bits.
    if (acc.empty() || acc.size() > 18 || lblAccountName_->caption().empty()) ShowMsgAndAbort(Msg_.GetItem(104), this);
    search.account = std::stoll(acc);
  }
  if (C4_->isChecked()) {
    if (cbCost_->itemIndex() < 0) ShowMsgAndAbort(Msg_.GetItem(105), this);
    search.costCenter = journalFindCode(*cbCost_);
  }
  db_.close();
  // Parameters of the previous search are dropped before JournalSearchSql receives the set to
  // fill, so that statement and parameters belong to the same run.
  db_.params() = db::Params{};
  const std::string sql = JournalSearchSql(module().Conn.Database().dialect(), search, db_.params());
  if (!openDataSet(db_, sql, true)) return;
  // Both this exit and a failed open come before the page switch, which leaves the user on the
  // criteria to change them.
  if (db_.recordCount() == 0) ShowMsgAndAbort(Msg_.GetItem(106), this);
  pages_->setActivePage(result_);
  grid_->setFocus();
}

// The identity comes from the row itself, since the firm and year lists may have been changed
// after the search. Before a successful search there is no row; Result then stays as it was and
// false is returned.
bool TJournalFind::takeRow() {
  if (!db_.isActive() || db_.recordCount() == 0) return false;
  Result = {static_cast<std::int32_t>(FieldAsInt(db_, "Firm_id")), static_cast<std::int32_t>(FieldAsInt(db_, "Year_id")),
            static_cast<std::int32_t>(FieldAsInt(db_, "Period_id")),
            static_cast<std::int32_t>(FieldAsInt(db_, "Journal_id"))};
  return true;
}

// Without a row the dialog simply stays open, for instance when Ok is pressed before any search.
void TJournalFind::btnOkClick() {
  if (takeRow()) close(web::mrOk);
}

// The dialog stays open and the empty callback means nothing is reloaded here when the editor
// closes.
void TJournalFind::btnEditClick() {
  if (takeRow()) OpenJournal({}, Result);
}

// EnableFirmYear is set in the first function because FxOpen reads it. `done` is copied into the
// second, which runs when the dialog closes, after this call's own parameter may be gone.
void FindJournal(std::function<void(TJournalFind&)> done, bool enableFirmYear) {
  OpenDialog<TJournalFind>(
      [&](TJournalFind& find) {
        find.EnableFirmYear = enableFirmYear;
      },
      [done](TJournalFind& f, int result) {
        if (result == web::mrOk && done) done(f);
      });
}
