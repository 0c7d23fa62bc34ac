// TJournalList: see Journal_List.h.
#include "ledger/Journal_List.h"

#include "components/Dialogs.h"
#include "components/Utils.h"
#include "core/session/DataHelpers.h"
#include "core/session/FirmYear.h"
#include "core/session/FirmYearDb.h"
#include "core/session/MainModule.h"
#include "core/session/Messages.h"
#include "core/session/Registry.h"
#include "core/session/RightsCheck.h"
#include "ledger/Balances.h"
#include "ledger/JournalWrite.h"
#include "ledger/Journal_Edit.h"
#include "ledger/Journal_Find.h"
#include "ledger/Journal_Post.h"
#include "ledger/Periods.h"
#include "platform/web/Abandon.h"
#include "shell/UniFormAskFor.h"
#include "shell/UniFormAskForFirmYear.h"

namespace {

// Shows the journals of one fiscal period in a grid and starts adding, editing, deleting,
// searching and posting from it. loadPeriodRange finds the first and last period and the one to
// start on; loadPeriod then reads all that is shown for current_, so each move to another period
// sets current_ first and calls loadPeriod next. The other dialogs answer through callbacks, which
// reload the list and, where a journal is known, find it again by its number. closed_ is renewed
// by each load and guards adding and deleting.
constexpr MsgItem kJournalListMsg[] = {
    {20, "الذهاب لقيد محدد", "Jump to specific journal"},
    {21, "رقم القيد (@)", "Journal no. (@)"},
    {100, "لايمكن إلغاء هذا القيد لأنه تم ترحيله.", "Can't delete specified journal because it has been posted."},
    {101, "سيتم إلغاء القيد رقم (@).", "Attempting to delete journal number (@)."},
    {102, "لايمكن إضافة أو إلغاء قيود لأنه تم إقفال هذه الفترة المالية.",
     "Can't allow adding or deleteing journals because this fiscal period is closed."},
    {103, "القيد غير متزن.", "Unbalanced journal."},
    // Our own: a screen or report that is not part of the program yet.
    {104, "هذه الشاشة غير متاحة بعد.", "This screen is not available yet."},
};

// Both statements must keep the same conditions and the same order: the second gives the sequence
// of journal numbers, the first the fields of those journals. The left join keeps a journal whose
// currency has no row in Table_01.
constexpr MsgItem kJournalListFx[] = {
    {1, "Journal_Listdb",
     "Select j.*, c.Name_a As CurrName From Journals_1 j Left Join Table_01 c On c.Curr_id = j.Curr_id "
     "Where j.Firm_id = :Firm_id And j.Year_id = :Year_id And j.Period_id = :Period_id "
     "Order By j.Journal_date, j.Journal_id",
     MsgTexts::Sql},
    // Our own: the numbers of the list's journals, in its order (read by window).
    {2, "Journal_Listdb_Keys",
     "Select j.Journal_id From Journals_1 j "
     "Where j.Firm_id = :Firm_id And j.Year_id = :Year_id And j.Period_id = :Period_id "
     "Order By j.Journal_date, j.Journal_id",
     MsgTexts::Sql},
};

// The constructor fetches the two catalogues by these names: "Msg" for the messages, "Fx" for the
// statements.
constexpr CatalogueDecl kJournalListCatalogues[] = {{"Msg", kJournalListMsg}, {"Fx", kJournalListFx}};

// The first `count` characters of a UTF-8 text.
std::string journalNotesPrefix(const std::string& text, std::size_t count) {
  // Counts characters begun, while the loop index counts bytes; an Arabic letter takes two bytes.
  // For two such letters and a count of 1, the second letter starts at byte 2 with chars already
  // 1, so the first two bytes are returned.
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // In UTF-8 a byte of the form 10xxxxxx continues a character, so it is not counted.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    // The cut falls just before the lead byte of the first surplus character, so no character is
    // split.
    if (chars++ == count) return text.substr(0, i);
  }
  // Reached when the text has no more than `count` characters; it is returned whole.
  return text;
}

}  // namespace

const ScreenDef TJournalList::Def{
    .formClass = "TJournalList",
    .key = "Journal_List",
    .english = "Journals List for Specific Fiscal Period",
    .arabic = "قيود اليومية لفترة مالية محددة",
    .proc = "JournalList",
    .right = OpenRight::Open,
    .firmYear = true,
    .instances = Instances::Single,
    .catalogues = kJournalListCatalogues,
};

TJournalList::TJournalList(TUniMainModule& module)
    : ScreenForm(module, Def),
      Msg_(catalogue("Msg")),
      Fx_(catalogue("Fx")),
      db_(addDataSet("db", {.onCalcFields = [this] { dbCalcFields(); }})) {
  setCaption(text(Def.arabic, Def.english));
  setSize(980, 600);
  // Neither field comes from the statement. dbCalcFields fills both, and the grid columns refer to
  // them by these names.
  db_.addCalculatedField("Balanced", db::FieldType::Flag);
  db_.addCalculatedField("NotesText", db::FieldType::Text);
  // A period may hold tens of thousands of journals and the grid shows a
  // few: the numbers are read at once, a journal's fields when it is shown.
  // Every open list held every journal's fields before (some 800 bytes a
  // journal), so many sessions typing into one period grew the server by
  // that much per journal and session.
  db_.setWindowRead("Journal_id", Fx_.GetStrE(2));

  web::Panel* top = addToolbar(*this, "pnlTop");
  top->add<web::Button>("btnPrev", text("الفترة السابقة", "Previous period"))->clicked().connect([this] {
    btnPrevClick();
  });
  Info_ = top->add<web::Label>("Info", "");
  Info_->setBold(true);
  top->add<web::Button>("btnNext", text("الفترة التالية", "Next period"))->clicked().connect([this] {
    btnNextClick();
  });
  Count_ = top->add<web::Label>("Count", "");

  grid_ = addWorkArea(*this, "pnlGrid")->add<web::Grid>("G1", &db_);
  grid_->setAlign(web::Align::Client);
  grid_->setReadOnly(true);
  // The columns share the grid's width 8 : 10 : 40 : 10 : 10 : 10 : 8 : 8
  // (the grid stretches these widths to its own).
  grid_->addColumn("Journal_id", "رقم القيد", "Journal #", 48);
  grid_->addColumn("Journal_date", "التاريخ", "Date", 60).displayFormat = "dd/mm/yyyy";
  grid_->addColumn("NotesText", "البيان", "Notes", 240);
  grid_->addColumn("CurrName", "العملة", "Currency", 60);
  grid_->addColumn("FDebits", "مدين", "Debits", 60).displayFormat = "#,#.####";
  grid_->addColumn("FCredits", "دائن", "Credits", 60).displayFormat = "#,#.####";
  grid_->addColumn("Balanced", "غ.م.", "U.B.", 48).toggle = true;
  grid_->addColumn("Posted", "نهائي", "Final", 48).toggle = true;
  grid_->setCellColors([](const web::Grid::CellInfo& cell) {
    web::CellColors colors;
    // Indexes count from 0 in the order the columns were added: 6 is Balanced, 7 is Posted.
    // Inserting a column before them means changing these numbers.
    if (cell.columnIndex == 6 || cell.columnIndex == 7) colors.text = "#c00000";
    return colors;
  });
  // Enter acts like a double click. Marking the key as handled keeps it from being processed
  // further once the editor is asked for.
  grid_->keyPressed().connect([this](web::KeyEvent& key, int) {
    if (!key.is("Enter")) return;
    key.handled = true;
    btnEditClick();
  });
  grid_->doubleClicked().connect([this](int) { btnEditClick(); });

  web::Panel* buttons = addButtonBar();
  struct ButtonDef {
    const char* name;
    const char* arabic;
    const char* english;
    void (TJournalList::*handler)();
  };
  // Each row ties a button's name and captions to the method it calls, and the buttons are added
  // in this order.
  const ButtonDef defs[] = {
      {"btnAdd", "إضافة جديد", "Add new", &TJournalList::btnAddClick},
      {"btnEdit", "تعديل", "Edit", &TJournalList::btnEditClick},
      {"btnDelete", "إلغاء", "Delete", &TJournalList::btnDeleteClick},
      {"btnSearch", "بحث", "Search", &TJournalList::btnSearchClick},
      {"btnJump", "الذهاب لقيد", "Jump", &TJournalList::btnJumpClick},
      {"btnPrint", "طباعة", "Print", &TJournalList::btnPrintClick},
      {"btnFirmYear", "المنشأة والعام", "Firm && Year", &TJournalList::btnFirmYearClick},
      {"btnPosted", "المراجعة", "Posted", &TJournalList::btnPostedClick},
  };
  for (const ButtonDef& d : defs) {
    // The member pointer is copied because the click comes long after `defs`, a local array, has
    // gone.
    auto handler = d.handler;
    buttons->add<web::Button>(d.name, text(d.arabic, d.english))->clicked().connect([this, handler] {
      (this->*handler)();
    });
  }
  addCloseButton(*buttons);
}

// The range comes first, because loadPeriod reads the current_ that loadPeriodRange sets.
void TJournalList::FxOpen() {
  loadPeriodRange();
  loadPeriod();
}

// Starts on the latest period that has journals. With periods 1 to 12 and the highest journal in
// period 7, current_ becomes 7; in a year without journals MAX gives null and current_ becomes
// first_. std::max keeps a lower number from starting before the range.
void TJournalList::loadPeriodRange() {
  db::Connection& conn = module().Conn.Database();
  const std::int32_t firm = module().CurrentFirm(), year = module().CurrentYear();
  first_ = GetFirstPeriodId(conn, {firm, year});
  last_ = GetLastPeriodId(conn, {firm, year});
  const db::Value top = conn.query("SELECT MAX(Period_id) FROM Journals_1 WHERE Firm_id = :F AND Year_id = :Y",
                                   {{"F", firm}, {"Y", year}})
                            .scalar();
  current_ = top.isNull() ? first_ : std::max(first_, static_cast<std::int32_t>(top.asInt()));
}

// The one place that fills the caption, closed_, the rows and the count, so the four agree. The
// row position is not kept; callers that need it locate the journal afterwards.
void TJournalList::loadPeriod() {
  const std::int32_t firm = module().CurrentFirm(), year = module().CurrentYear();
  Info_->setCaption(PlainCaption(GetFiscalPeriodText(module(), firm, year, current_) + "  -  " +
                                 GetFiscalYearText(module(), firm, year)));
  // A snapshot taken at loading time. The period may be closed from elsewhere later, which is why
  // btnDeleteClick also handles a refusal by DeleteJournalEntry.
  closed_ = IsJournalPeriodClosed(module().Conn.Database(), {firm, year, current_});
  db_.close();
  // The names must match the :Firm_id, :Year_id and :Period_id of both list statements.
  db_.params() = db::Params{{"Firm_id", firm}, {"Year_id", year}, {"Period_id", current_}};
  openDataSet(db_, Fx_.GetStrE(1), true);
  // If the list could not be opened, the count shows 0.
  Count_->setCaption(std::to_string(db_.isActive() ? db_.recordCount() : 0));
}

void TJournalList::dbCalcFields() {
  // Despite its name the field is true when the journal does not balance: debits 100 and credits
  // 90 give true, 100 and 100 give false. This suits the column's caption "U.B.".
  db_.setField("Balanced", !(FieldAsCurr(db_, "Debits") == FieldAsCurr(db_, "Credits")));
  // The grid shows the first 25 characters; the Notes field itself is unchanged.
  db_.setField("NotesText", journalNotesPrefix(db_.field("Notes").toText(), 25));
}

// Runs after both adding and editing. A number of 0 means there is no journal to return to, so the
// list is only reloaded.
void TJournalList::editorClosed(TJournalEdit& editor) {
  const std::int32_t saved = editor.Journal.Journal_id;
  loadPeriod();
  if (saved != 0) db_.locate("Journal_id", saved);
}

// The closed period is refused before the right to add is checked. The identity passed on has
// journal number 0, as a new journal has no number yet.
void TJournalList::btnAddClick() {
  if (closed_) ShowMsgAndAbort(Msg_.GetItem(102), this);
  if (!CheckCanAdd(module(), Def.key)) return;
  OpenJournal([this](TJournalEdit& editor) { editorClosed(editor); },
              {module().CurrentFirm(), module().CurrentYear(), current_, 0});
}

// An empty list or a missing right ends the click before the editor opens. The period is taken
// from current_, since the list holds that period only.
void TJournalList::btnEditClick() {
  if (!db_.isActive() || db_.recordCount() == 0 || !CheckCanEdit(module(), Def.key)) return;
  OpenJournal([this](TJournalEdit& editor) { editorClosed(editor); },
              {static_cast<std::int32_t>(FieldAsInt(db_, "Firm_id")), static_cast<std::int32_t>(FieldAsInt(db_, "Year_id")),
               current_, static_cast<std::int32_t>(FieldAsInt(db_, "Journal_id"))});
}

// The right is checked first, then that a row exists, that the period is open and that the journal
// is not posted; only then is the user asked to confirm.
void TJournalList::btnDeleteClick() {
  if (!CheckCanDelete(module(), Def.key)) return;
  if (!db_.isActive() || db_.recordCount() == 0) return;
  if (closed_) ShowMsgAndAbort(Msg_.GetItem(102), this);
  if (FieldAsBool(db_, "Posted")) ShowMsgAndAbort(Msg_.GetItem(100), this);
  // The identity is fixed before the question, so the journal deleted is the one whose number the
  // question shows.
  const JournalRecType journal{module().CurrentFirm(), module().CurrentYear(), current_,
                               static_cast<std::int32_t>(FieldAsInt(db_, "Journal_id"))};
  if (!SelectYes(Msg_.GetItem(101, {std::to_string(journal.Journal_id)}), false)) return;
  db::Connection& conn = module().Conn.Database();
  try {
    DeleteJournalEntry(conn, journal);
  } catch (const JournalRefused& refused) {
    // Reloaded before the message because ShowMsgAndAbort leaves the method. A refusal means the
    // list was out of date, for example when another session posted the journal; the user then
    // sees its present state.
    loadPeriod();
    ShowMsgAndAbort(Msg_.GetItem(refused.closedPeriod ? 102 : 100), this);
  } catch (const std::exception& e) {
    ShowMsgAndAbort(e.what(), this);
  }
  // Brings the list and the count up to date after the deletion.
  loadPeriod();
}

// The false keeps the search in the current firm and year, so only period and number are taken
// from its Result. The callback runs when the search closes with Ok.
void TJournalList::btnSearchClick() {
  FindJournal(
      [this](TJournalFind& find) {
        current_ = std::clamp(find.Result.Period_id, first_, last_);
        loadPeriod();
        if (db_.isActive()) db_.locate("Journal_id", find.Result.Journal_id);
      },
      false);
}

// The range offered covers the whole year, not just the period shown, so a jump can change the
// period.
void TJournalList::btnJumpClick() {
  db::Connection& conn = module().Conn.Database();
  const std::int32_t firm = module().CurrentFirm(), year = module().CurrentYear();
  const db::RecordSet range = conn.query(
      "SELECT MIN(Journal_id), MAX(Journal_id) FROM Journals_1 WHERE Firm_id = :F AND Year_id = :Y",
      {{"F", firm}, {"Y", year}});
  // MIN over no rows still returns one row, holding null. A year without journals therefore offers
  // 0 as both limits.
  const std::int32_t low = range.empty() || range.value(0, 0).isNull() ? 0 : static_cast<std::int32_t>(range.value(0, 0).asInt());
  const std::int32_t high = range.empty() || range.value(0, 1).isNull() ? 0 : static_cast<std::int32_t>(range.value(0, 1).asInt());
  AskForInteger(
      [this, firm, year](TUniFormAskFor& ask, int result) {
        if (result != web::mrOk) return;
        const auto number = static_cast<std::int32_t>(ask.IntegerValue);
        // The period is looked up by number. MIN settles on the earliest one if several periods
        // hold that number.
        const db::Value period = module().Conn.Database()
                                     .query("SELECT MIN(Period_id) FROM Journals_1 WHERE Firm_id = :F AND Year_id = :Y "
                                            "AND Journal_id = :J",
                                            {{"F", firm}, {"Y", year}, {"J", number}})
                                     .scalar();
        const std::int32_t p = period.isNull() ? 0 : static_cast<std::int32_t>(period.asInt());
        // A number that does not exist gives p = 0, which the clamp turns into the first period.
        // With periods 1 to 12, a journal in period 4 opens 4, and a missing number opens 1.
        // std::clamp requires that first_ is not above last_.
        current_ = std::clamp(p, first_, last_);
        loadPeriod();
        if (db_.isActive()) db_.locate("Journal_id", number);
      },
      Msg_.GetItem(20), Msg_.GetItem(21, {std::to_string(low) + " - " + std::to_string(high)}), low, low, high);
}

// A false answer from CallProc leads to message 104 instead of a report.
void TJournalList::btnPrintClick() {
  if (!CallProc("Rep402", [](const std::string&) {})) ShowMsg(this, Msg_.GetItem(104));
}

// first_, last_ and current_ belong to the old firm and year, so the range is found anew before
// loading. Cancelling keeps the list as it is.
void TJournalList::btnFirmYearClick() {
  SelectCurrentFirmYear([this](TUniFormAskForFirmYear&, int result) {
    if (result != web::mrOk) return;
    loadPeriodRange();
    loadPeriod();
  });
}

void TJournalList::btnPostedClick() {
  ShowJournalPost([this](bool changed) {
    if (!changed) return;
    // The number is copied out first, because loadPeriod closes db_ and the current row with it.
    // An empty list gives a null value, and nothing is located.
    const db::Value journal = db_.isActive() && db_.recordCount() > 0 ? db_.field("Journal_id") : db::Value();
    loadPeriod();
    if (!journal.isNull()) db_.locate("Journal_id", journal);
  });
}

// Periods are stepped by one number at a time, and at the first period the click does nothing.
void TJournalList::btnPrevClick() {
  if (current_ <= first_) return;
  --current_;
  loadPeriod();
}

// The counterpart of btnPrevClick: it stops at last_, even if the periods in between hold no
// journals.
void TJournalList::btnNextClick() {
  if (current_ >= last_) return;
  ++current_;
  loadPeriod();
}
