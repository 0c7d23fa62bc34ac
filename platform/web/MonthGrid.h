// A month page: six weeks of seven day cells under a row of weekday titles.
//
// The control knows no calendar. The screen says in which column the month's
// first day stands, how many days the month has and which day is chosen; the
// browser draws the whole page from those numbers, so choosing a day in the
// page (a click, or the arrow keys) costs one request and its reply carries
// only what the screen changed.
//
// Cells carry names a test or a screen can address: the titles
// titlePrefix + column ("LD1".."LD7"), the day cells cellPrefix + week +
// column ("W11".."W67"). Columns count in reading order, so a right-to-left
// page puts column 1 at the right.
//
// Invariants:
//  1. 1 <= firstColumn() <= 7 and 0 <= days() <= 43 - firstColumn(): the
//     month fits its six weeks.
//  2. selectedDay() is 0 (none) or a day of the month. The browser may choose
//     only a day of the month; anything else leaves the choice as it was and
//     the browser gets the server's choice back.
#pragma once

#include <string>
#include <vector>

#include "platform/web/Control.h"

namespace web {

class MonthGrid : public Control {
public:
  static constexpr int kWeeks = 6;
  static constexpr int kColumns = 7;

  explicit MonthGrid(std::string name);
  const char* typeName() const override { return "monthgrid"; }

  // The seven column titles in reading order; missing ones stay empty.
  void setTitles(std::vector<std::string> titles);
  const std::vector<std::string>& titles() const { return titles_; }
  void setCellNames(std::string titlePrefix, std::string cellPrefix);

  // Lays out a month: its first day in `firstColumn` (clamped to 1..7) and
  // `days` days (clamped to what fits). A chosen day past the new end is
  // dropped.
  void setMonth(int firstColumn, int days);
  int firstColumn() const { return firstColumn_; }
  int days() const { return days_; }
  // 0 chooses none; a day outside the month is ignored.
  void setSelectedDay(int day);
  int selectedDay() const { return selected_; }

  // The name of the cell that shows `day` ("" for a day the month lacks).
  std::string cellName(int day) const;

  // The user chose another day (a click or a key in the page).
  Signal<>& dayChosen() { return dayChosen_; }

protected:
  enum : unsigned { kPropTitles = kFirstOwnProp, kPropNames, kPropMonth, kPropSelected, kMonthGridNextProp };
  void writeProps(PropWriter& out, Props mask) const override;
  std::string liveEvents() const override;
  bool applyClientValue(std::string_view value) override;
  void fireChanged() override { dayChosen_.emit(); }
  bool acceptsInput() const override { return true; }
  void resendValue() override { markDirty(kPropSelected); }

private:
  std::vector<std::string> titles_;
  std::string titlePrefix_ = "LD";
  std::string cellPrefix_ = "W";
  int firstColumn_ = 1;
  int days_ = 0;
  int selected_ = 0;
  EventSignal<> dayChosen_{this};
};

}  // namespace web
