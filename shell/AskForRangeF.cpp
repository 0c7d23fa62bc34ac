// TAskForRangeF: see AskForRangeF.h.
#include "shell/AskForRangeF.h"

#include "components/IntDate.h"
#include "components/Utils.h"
#include "shell/UniFormCalendar.h"

// Lets the user choose a from date and a to date and hands both to the caller as date numbers. The
// constructor builds two read-only edits, each with a button that opens the calendar, and starts
// both dates at today. A chosen day goes through SetDates, which stores the pair and rewrites both
// edits together. OK only closes the dialog with mrOk; the continuation then reads DateFrom and
// DateTo from it.
const ScreenDef TAskForRangeF::Def{
    .formClass = "TAskForRangeF",
    .right = OpenRight::None,
    .showing = Showing::Modal,
};

TAskForRangeF::TAskForRangeF(TUniMainModule& module) : ScreenForm(module, Def) {
  setCaption(text("الفترة", "Date range"));
  FormCap_ = add<web::Panel>("FormCap", text("الفترة", "Date range"));
  FormCap_->setAlign(web::Align::Top);
  web::FieldGrid* fields = addFieldGrid(*this, "pnlDates");
  fields->add<web::Label>("lblFrom", text("من :", "From"));
  auto* from = fields->add<web::Panel>("pnlFrom");
  xDateFrom_ = from->add<web::Edit>("xDateFrom");
  // Nothing reads this text back, so a typed date would show here without changing DateFrom; only
  // the calendar button sets it.
  xDateFrom_->setReadOnly(true);
  from->add<web::Button>("btnDateFrom", "...")->clicked().connect([this] { btnDateFromClick(); });
  fields->add<web::Label>("lblTo", text("إلى", "To"));
  auto* to = fields->add<web::Panel>("pnlTo");
  xDateTo_ = to->add<web::Edit>("xDateTo");
  xDateTo_->setReadOnly(true);
  to->add<web::Button>("BtnDateTo", "...")->clicked().connect([this] { BtnDateToClick(); });

  AddOkCancelButtons(*this, "btnOk", text("موافق", "OK"), "btnCancel", text("اهمال", "Cancel"),
                     [this] { close(web::mrOk); });

  // The day is read once, so both ends agree even around midnight. SetDates writes to the two
  // edits and has to come after they are created.
  const std::int32_t today = IntDate::today().number();
  SetDates(today, today);
}

std::string SessionDateText(bool isArabic, std::int32_t dateNumber) {
  int year = 0, month = 0, day = 0;
  DecodeDateNum(dateNumber, year, month, day);
  const std::string y = IntToStrPadZ(4, year), m = IntToStrPadZ(2, month), d = IntToStrPadZ(2, day);
  // For 5 March 2024 an Arabic session shows 2024/03/05 and any other 05/03/2024.
  return isArabic ? y + "/" + m + "/" + d : d + "/" + m + "/" + y;
}

std::string TAskForRangeF::DateText(std::int32_t dateNumber) const { return SessionDateText(isArabic(), dateNumber); }

void TAskForRangeF::SetDates(std::int32_t from, std::int32_t to) {
  DateFrom = from;
  DateTo = to;
  xDateFrom_->setText(DateText(from));
  xDateTo_->setText(DateText(to));
}

void TAskForRangeF::btnDateFromClick() {
  ShowCalendar([this](TTUniFormCalendar& calendar, int result) {
    // Cancel or a calendar date of 0 leaves the range as it was. DateTo is read when the calendar
    // closes, so the other end keeps its current value.
    if (result == web::mrOk && calendar.CalDate != 0) SetDates(calendar.CalDate, DateTo);
  });
}

void TAskForRangeF::BtnDateToClick() {
  ShowCalendar([this](TTUniFormCalendar& calendar, int result) {
    if (result == web::mrOk && calendar.CalDate != 0) SetDates(DateFrom, calendar.CalDate);
  });
}

void AskForDateRange(DateRangeDone done) {
  OpenDialog<TAskForRangeF>({}, std::move(done));
}
