// The journals range of Rep_402 and Rep_411; see JournalRangeForm.h.
#include "reports/JournalRangeForm.h"

#include "components/IntDate.h"
#include "core/session/MainModule.h"
#include "platform/db/DateTime.h"

// Builds the range criteria, checks the user's choice, and turns it into an SQL condition with its
// bound values. The radio index drives every step: Radio_Click shows the matching row, Checks
// validates it, and RangeCondition and RangeParams each add the part for that index. Checks has to
// pass before WithRange or RangeParams is used, because it stores the journal numbers and makes
// sure the dates can be dereferenced.
JournalRangeForm::JournalRangeForm(TUniMainModule& module, const ScreenDef& def, std::string templateName,
                                   bool datesToday, bool unfinalizedOnly)
    : ReportForm(module, def, {.templateName = std::move(templateName), .firmMessage = 100, .yearMessage = 101}),
      unfinalizedOnly_(unfinalizedOnly) {
  web::Panel* range = addGroupBox(criteriaPanel(), "grpRange", text("  مجال القيود  ", "  Journals range  "));
  R = range->add<web::RadioGroup>("R");
  R->setItems({text("كل القيود", "All journals"), text("فترة مالية محددة", "Specific fiscal period"),
               text("قيود محددة", "Specific journals"), text("فترة زمنية", "Date range")});
  R->setItemIndex(0);
  R->changed().connect([this] { Radio_Click(); });
  periodRow_ = addFieldGrid(*range, "pnlF2");
  F2 = addField<web::ComboBox>(*periodRow_, "lblF2", text("الفترة المالية", "Fiscal period"), "F2");
  journalRows_ = addFieldGrid(*range, "pnlF3");
  F3a = addField<web::Edit>(*journalRows_, "lblF3a", text("من قيد رقم", "From journal"), "F3a");
  F3b = addField<web::Edit>(*journalRows_, "lblF3b", text("إلى قيد رقم", "To journal"), "F3b");
  dateRows_ = addFieldGrid(*range, "pnlF4");
  F4a = &addDatePick(*dateRows_, "F4a", text("من تاريخ", "From date"));
  F4b = &addDatePick(*dateRows_, "F4b", text("إلى تاريخ", "To date"));
  if (!datesToday) {
    setPickedDate(*F4a, IntDate());
    setPickedDate(*F4b, IntDate());
  }
  // The handler was connected after setItemIndex(0), so the first visibility of the rows is set by
  // hand here.
  Radio_Click();
}

void JournalRangeForm::Radio_Click() {
  periodRow_->setVisible(Range() == 1);
  journalRows_->setVisible(Range() == 2);
  dateRows_->setVisible(Range() == 3);
}

void JournalRangeForm::FillCriteria() { fillPeriods(*F2, true); }

void JournalRangeForm::YearChanged() {
  // Emptied first because fillPeriods is skipped while the firm or year is 0; the previous year's
  // periods would otherwise stay selectable.
  F2->clearItems();
  if (FirmCode() != 0 && YearCode() != 0) fillPeriods(*F2, true);
}

void JournalRangeForm::Checks() {
  if (Range() == 1 && F2->itemIndex() < 0) Fail(102);
  if (Range() == 2) {
    const auto from = TypedInteger(F3a->text()), to = TypedInteger(F3b->text());
    if (!from || !to) Fail(103);
    // RangeParams binds these parsed copies, not the edit texts.
    from_ = *from;
    to_ = *to;
  }
  if (Range() == 3 && (!F4a->date.toDbDate() || !F4b->date.toDbDate())) Fail(104);
}

// The markers named here must match those RangeParams sets for the same index; a new range choice
// needs a case in both.
std::string JournalRangeForm::RangeCondition() const {
  std::string c = "(Journals_1.Firm_id = :Firm_id) And (Journals_1.Year_id = :Year_id)";
  if (unfinalizedOnly_) c += " And (Journals_1.Posted = 0)";
  switch (Range()) {
    case 1: c += " And (Journals_1.Period_id = :Period_id)"; break;
    case 2: c += " And (Journals_1.Journal_id Between :Journal1 And :Journal2)"; break;
    // The upper bound is exclusive because :Date2 is the day after the last one. For 1 to 31 March
    // it is 1 April, so a journal of 31 March at 18:00 is still included.
    case 3: c += " And (Journals_1.Journal_date >= :Date1) And (Journals_1.Journal_date < :Date2)"; break;
    default: break;
  }
  return c;
}

CatalogueSql JournalRangeForm::WithRange(std::int32_t id) {
  std::string sql = Msg().GetStrE(id);
  // Replaces the first "@" only. An item without one makes find return npos, and replace then
  // throws std::out_of_range.
  sql.replace(sql.find('@'), 1, RangeCondition());
  return {std::move(sql), RangeParams()};
}

db::Params JournalRangeForm::RangeParams() const {
  db::Params p{{"Firm_id", FirmCode()}, {"Year_id", YearCode()}};
  if (Range() == 1) p.set("Period_id", static_cast<std::int64_t>(F2->itemCode(F2->itemIndex())));
  if (Range() == 2) {
    p.set("Journal1", from_);
    p.set("Journal2", to_);
  }
  if (Range() == 3) {
    p.set("Date1", *F4a->date.toDbDate());
    p.set("Date2", *F4b->date.nextDay().toDbDate());
  }
  return p;
}
