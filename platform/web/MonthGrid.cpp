// The month page (see MonthGrid.h).
#include "platform/web/MonthGrid.h"

#include <algorithm>
#include <charconv>

namespace web {

MonthGrid::MonthGrid(std::string name) : Control(std::move(name)), titles_(kColumns) {}

void MonthGrid::setTitles(std::vector<std::string> titles) {
  // Exactly seven titles are kept: surplus ones are cut off and missing ones become empty strings.
  titles.resize(kColumns);
  setProp(titles_, std::move(titles), kPropTitles);
}

void MonthGrid::setCellNames(std::string titlePrefix, std::string cellPrefix) {
  if (titlePrefix == titlePrefix_ && cellPrefix == cellPrefix_) return;
  titlePrefix_ = std::move(titlePrefix);
  cellPrefix_ = std::move(cellPrefix);
  markDirty(kPropNames);
}

void MonthGrid::setMonth(int firstColumn, int days) {
  firstColumn = std::clamp(firstColumn, 1, kColumns);
  // The limit depends on the column, so the column is clamped first. A month starting in column 3
  // leaves two cells unused and can have at most 42 - 2 = 40 days.
  days = std::clamp(days, 0, kWeeks * kColumns - (firstColumn - 1));
  if (firstColumn != firstColumn_ || days != days_) {
    firstColumn_ = firstColumn;
    days_ = days;
    markDirty(kPropMonth);
  }
  // Runs even if the month is unchanged, and after days_ is set, so the choice is tested against
  // the new length.
  if (selected_ > days_) setProp(selected_, 0, kPropSelected);
}

void MonthGrid::setSelectedDay(int day) {
  if (day < 0 || day > days_) return;
  setProp(selected_, day, kPropSelected);
}

std::string MonthGrid::cellName(int day) const {
  if (day < 1 || day > days_) return {};
  // Cells count from 0 across the page. With the first day in column 3, day 10 is cell 2 + 9 = 11:
  // week 11 / 7 + 1 = 2, column 11 % 7 + 1 = 5, so "W25".
  const int cell = firstColumn_ - 1 + day - 1;
  return cellPrefix_ + std::to_string(cell / kColumns + 1) + std::to_string(cell % kColumns + 1);
}

void MonthGrid::writeProps(PropWriter& out, Props mask) const {
  Control::writeProps(out, mask);
  if (hasProp(mask, kPropTitles)) out.texts("titles", titles_);
  if (hasProp(mask, kPropNames)) {
    out.text("titlePrefix", titlePrefix_);
    out.text("cellPrefix", cellPrefix_);
  }
  if (hasProp(mask, kPropMonth)) {
    out.integer("first", firstColumn_);
    out.integer("days", days_);
  }
  if (hasProp(mask, kPropSelected)) out.integer("selected", selected_);
}

std::string MonthGrid::liveEvents() const { return dayChosen_.isConnected() ? "change" : ""; }

bool MonthGrid::applyClientValue(std::string_view value) {
  int day = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), day);
  // 0 is refused here although setSelectedDay() takes it: the browser can move the choice but not
  // clear it.
  if (ec != std::errc() || end != value.data() + value.size() || day < 1 || day > days_) {
    resendValue();
    return false;
  }
  if (day == selected_) return false;
  selected_ = day;
  return true;
}

}  // namespace web
