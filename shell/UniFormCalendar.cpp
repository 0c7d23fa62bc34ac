// TTUniFormCalendar: see UniFormCalendar.h.
#include "shell/UniFormCalendar.h"

#include <chrono>
#include <optional>
#include <vector>

#include "components/IntDate.h"
#include "components/Utils.h"
#include "core/session/MainModule.h"
#include "core/session/Messages.h"

namespace {
namespace calendar {

// Shows a month page on which the user picks a date in the Gregorian or Hijri calendar. CalDate
// holds the date as one number, CalYear, CalMonth and CalDay hold its parts, and CalHijri tells
// which calendar the page uses; these have to change together. Clicks, steps and a calendar switch
// go through setDate, which rewrites the edits and the page, while typing goes through
// takeTypedParts, which leaves the edits alone. OK reads the edits again and closes only with a
// real day of the shown calendar.
struct Pair {
  std::string_view arabic;
  std::string_view english;
};

// Column 1 is Saturday.
constexpr Pair kWeekdays[] = {
    {"السبت", "Saturday"},   {"الأحد", "Sunday"},   {"الإثنين", "Monday"}, {"الثلاثاء", "Tuesday"},
    {"الأربعاء", "Wednesday"}, {"الخميس", "Thursday"}, {"الجمعة", "Friday"},
};
constexpr Pair kCaption{" التقويم", "Calendar"};
constexpr Pair kTypeCaption{" نوع التقويم ", " Calendar type "};
constexpr Pair kGregorian{"ميلادي", "Gregorian"};
constexpr Pair kHijri{"هجري", "Hijri"};
constexpr Pair kOk{"موافق", "OK"};
constexpr Pair kCancel{"إهمال", "Cancel"};
constexpr Pair kMonthPrior{"الشهر السابق", "Previous month"};
constexpr Pair kMonthNext{"الشهر التالي", "Next month"};
constexpr Pair kYearPrior{"العام السابق", "Previous year"};
constexpr Pair kYearNext{"العام التالي", "Next year"};
constexpr Pair kInvalidDate{"قيمة التاريخ غير صحيحة.", "Invalid date value."};

// The page column of a weekday: Saturday 1, Sunday 2, ..., Friday 7.
int columnOf(std::chrono::weekday day) { return static_cast<int>((day.c_encoding() + 1) % 7) + 1; }

// The maximum length must equal the width that checkFullPart gets for the same edit: 2 for day and
// month, 4 for the year. A shorter limit would mean the part never counts as full.
web::Edit* addPartEdit(web::Container& parent, std::string name, int digits, int width) {
  auto* edit = parent.add<web::Edit>(std::move(name));
  edit->setFilter(web::InputFilter::Digits);
  edit->setMaxLength(digits);
  edit->setSubmitWhenFull(true);
  edit->setWidth(width);
  edit->setTextAlign(web::TextAlign::Center);
  return edit;
}

web::Button* addStepButton(web::Container& parent, std::string name, std::string caption, std::string hint) {
  auto* button = parent.add<web::Button>(std::move(name), std::move(caption));
  button->setHint(std::move(hint));
  return button;
}

}  // namespace calendar
}  // namespace

const ScreenDef TTUniFormCalendar::Def{
    .formClass = "TTUniFormCalendar",
    .right = OpenRight::Anyone,
    .showing = Showing::Modal,
};

TTUniFormCalendar::TTUniFormCalendar(TUniMainModule& module) : ScreenForm(module, Def) {
  using namespace calendar;
  auto t = [this](const Pair& p) { return text(p.arabic, p.english); };
  setCaption(t(kCaption));

  ToolBar_ = add<web::Panel>("ToolBar");
  ToolBar_->setAlign(web::Align::Top);
  ToolBar_->setStyleClass("w-datebar");

  G_ = add<web::RadioGroup>("G", t(kTypeCaption));
  G_->setItems({t(kGregorian), t(kHijri)});
  G_->setColumns(2);
  G_->changed().connect([this] { GClick(); });

  auto* parts = add<web::Panel>("pnlParts");
  parts->setFlow(web::Flow::Row);
  edtDay_ = addPartEdit(*parts, "edtDay", 2, 44);
  edtMonth_ = addPartEdit(*parts, "edtMonth", 2, 44);
  addStepButton(*parts, "btnMonthPrior", "˅", t(kMonthPrior))->clicked().connect([this] { btnMonthPriorClick(); });
  addStepButton(*parts, "btnMonthNext", "˄", t(kMonthNext))->clicked().connect([this] { btnMonthNextClick(); });
  edtYear_ = addPartEdit(*parts, "edtYear", 4, 60);
  addStepButton(*parts, "btnYearPrior", "˅", t(kYearPrior))->clicked().connect([this] { btnYearPriorClick(); });
  addStepButton(*parts, "btnYearNext", "˄", t(kYearNext))->clicked().connect([this] { btnYearNextClick(); });
  edtDay_->changed().connect([this] { edtDayChange(); });
  edtMonth_->changed().connect([this] { edtMonthChange(); });
  edtYear_->changed().connect([this] { edtYearChange(); });

  days_ = add<web::MonthGrid>("pnlDays");
  days_->setCellNames("LD", "W");
  std::vector<std::string> titles;
  // The titles go in by position, so the order of kWeekdays has to match columnOf, with Saturday
  // first.
  for (const Pair& day : kWeekdays) titles.push_back(t(day));
  days_->setTitles(std::move(titles));
  days_->dayChosen().connect([this] { DayClick(); });

  const DialogButtons buttons =
      AddOkCancelButtons(*this, "btnOk", t(kOk), "btnCancel", t(kCancel), [this] { btnOkClick(); });
  buttons.ok->setHint("[Enter]");
  buttons.cancel->setHint("[Esc]");
}

void TTUniFormCalendar::FxOpen() {
  // CalHijri already has this value, so if the change reaches GClick it returns without converting
  // anything.
  G_->setItemIndex(CalHijri ? 1 : 0);
  // A date set by the caller is kept only if it is a day of the chosen calendar. A zero, or a
  // Gregorian number while CalHijri is set, gives way to today.
  if (CalDate == 0 || !isDayOfPage(CalDate)) {
    const IntDate today = IntDate::today();
    CalDate = (CalHijri ? today.toHijri() : today).number();
  }
  setDate(CalDate);
  days_->setFocus();
}

bool TTUniFormCalendar::isDayOfPage(std::int32_t date) const {
  // The calendar is told from the number itself, and the month length is asked only for a number
  // that passed the first two tests. 31 April fails the last one, as 31 is more than 30.
  return IsValidDateNum(date) && IsHijriDateNum(date) == CalHijri && DateNumDay(date) <= DaysInDateNumMonth(date);
}

void TTUniFormCalendar::setDate(std::int32_t date) {
  CalDate = date;
  // The parts are decoded before drawPage runs, because the page is drawn from them and not from
  // CalDate.
  DecodeDateNum(date, CalYear, CalMonth, CalDay);
  edtDay_->setText(std::to_string(CalDay));
  edtMonth_->setText(std::to_string(CalMonth));
  edtYear_->setText(std::to_string(CalYear));
  drawPage();
}

void TTUniFormCalendar::drawPage() {
  ToolBar_->setCaption(DateNumToDMYText(CalDate));
  const IntDate first = IntDate::fromParts(CalYear, CalMonth, 1);
  // The first of the month gives the starting column. A month that begins on a Wednesday (encoding
  // 3) starts in column (3 + 1) % 7 + 1 = 5, under the fifth title.
  days_->setMonth(calendar::columnOf(first.weekday()), first.daysInMonth());
  days_->setSelectedDay(CalDay);
}

void TTUniFormCalendar::DayClick() {
  const int day = days_->selectedDay();
  // A value below 1 is no day of the month and leaves the date alone.
  if (day >= 1) setDate(MakeDateNum(CalYear, CalMonth, day));
}

void TTUniFormCalendar::stepMonths(int months) {
  const std::int32_t next = IncDateNumMonth(CalDate, months);
  // A step to a date that isDayOfPage refuses is dropped, and the page stays where it was.
  if (isDayOfPage(next)) setDate(next);
}

void TTUniFormCalendar::GClick() {
  const int index = G_->itemIndex();
  if (index < 0) {
    // With neither button chosen, the group goes back to the calendar in use.
    G_->setItemIndex(CalHijri ? 1 : 0);
    return;
  }
  const bool hijri = index == 1;
  if (hijri == CalHijri) return;
  // The date is converted while CalDate still belongs to the old calendar. The flag then changes
  // before setDate, so the page is drawn with both in agreement.
  const std::int32_t converted = ConvertDateNum(CalDate);
  CalHijri = hijri;
  setDate(converted);
}

void TTUniFormCalendar::takeTypedParts() {
  // An empty or unreadable edit counts as the current part. On 15 March 2024, clearing the day
  // gives 15 again and nothing changes; typing 2 then moves the page to 2 March.
  const std::int32_t date = MakeDateNum(TryStrToInt(edtYear_->text()).value_or(CalYear),
                                        TryStrToInt(edtMonth_->text()).value_or(CalMonth),
                                        TryStrToInt(edtDay_->text()).value_or(CalDay));
  // An impossible date is passed over silently, since the user may still be typing; the message
  // comes only at OK.
  if (date == CalDate || !isDayOfPage(date)) return;
  // The edits already show these parts as typed; only the rest follows.
  CalDate = date;
  DecodeDateNum(date, CalYear, CalMonth, CalDay);
  drawPage();
}

void TTUniFormCalendar::checkFullPart(web::Edit& edit, std::size_t width, int low, int high, int replacement,
                                      web::Control* next) {
  // A part is judged only at full width, so a single 1 can still become 12. A full month of 13 is
  // replaced by CalMonth, while a full 12 moves the focus to the year.
  if (edit.text().size() >= width) {
    const int value = StrToInt0(edit.text());
    if (value < low || value > high) {
      edit.setText(std::to_string(replacement));
    } else if (next) {
      next->setFocus();
    }
  }
  // Runs for half-typed parts too, so the page follows a one-digit day or month at once.
  takeTypedParts();
}

// The limit is 31 whatever the month, because the month may be typed next. A day too high for its
// month is caught by isDayOfPage.
void TTUniFormCalendar::edtDayChange() { checkFullPart(*edtDay_, 2, 1, 31, 1, edtMonth_); }

void TTUniFormCalendar::edtMonthChange() { checkFullPart(*edtMonth_, 2, 1, 12, CalMonth, edtYear_); }

void TTUniFormCalendar::edtYearChange() {
  // Each calendar has its own range of years. The year is the last edit, so there is no next
  // control to focus.
  if (CalHijri) {
    checkFullPart(*edtYear_, 4, HijriYearFirst, HijriYearLast, CalYear, nullptr);
  } else {
    checkFullPart(*edtYear_, 4, GregorianYearFirst, GregorianYearLast, CalYear, nullptr);
  }
}

void TTUniFormCalendar::btnOkClick() {
  const std::optional<int> day = TryStrToInt(edtDay_->text());
  const std::optional<int> month = TryStrToInt(edtMonth_->text());
  const std::optional<int> year = TryStrToInt(edtYear_->text());
  // Unlike takeTypedParts, a missing part is not filled in from the current date. CalDate may lag
  // behind the edits: after typing 31/4 it still holds the earlier date, and OK must refuse the
  // entry, not return that date.
  const std::int32_t date = day && month && year ? MakeDateNum(*year, *month, *day) : 0;
  if (date == 0 || !isDayOfPage(date)) {
    ShowMsgAndAbort(text(calendar::kInvalidDate.arabic, calendar::kInvalidDate.english), this);
  }
  // Kept in step with its parts before closing, so the continuation finds the accepted date in
  // both forms.
  CalDate = date;
  DecodeDateNum(date, CalYear, CalMonth, CalDay);
  close(web::mrOk);
}

void ShowCalendar(CalendarDone done, bool hijri, std::int32_t tag, std::string text) {
  OpenDialog<TTUniFormCalendar>(
      [&](TTUniFormCalendar& calendar) {
        calendar.CalHijri = hijri;
        calendar.CallerTag = tag;
        calendar.CallerText = std::move(text);
        const IntDate today = IntDate::today();
        // The starting date is taken in the same calendar as the flag, so FxOpen accepts it as it
        // is.
        calendar.CalDate = (hijri ? today.toHijri() : today).number();
      },
      std::move(done));
}
