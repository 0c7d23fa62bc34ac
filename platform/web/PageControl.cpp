// Page control (see PageControl.h).
#include "platform/web/PageControl.h"

#include <charconv>
#include <memory>

namespace web {

TabSheet::TabSheet(std::string name, std::string caption) : Container(std::move(name)), caption_(std::move(caption)) {}

void TabSheet::setCaption(std::string caption) {
  setProp(caption_, std::move(caption), kPropCaption);
}

void TabSheet::setTabVisible(bool visible) {
  if (isVisible() == visible) return;
  // Visibility is changed before the page control is told, because tabVisibilityChanged() reads
  // isVisible() to pick the active page.
  setVisible(visible);
  if (PageControl* pc = pageControl()) pc->tabVisibilityChanged();
}

// The cast gives nullptr both for a sheet without a parent and for one inside another kind of
// container.
PageControl* TabSheet::pageControl() const { return dynamic_cast<PageControl*>(parent()); }

int TabSheet::pageIndex() const {
  const PageControl* pc = pageControl();
  if (!pc) return -1;
  for (int i = 0; i < pc->pageCount(); ++i)
    if (pc->page(i) == this) return i;
  return -1;
}

void TabSheet::writeProps(PropWriter& out, Props mask) const {
  Container::writeProps(out, mask);
  if ((mask >> kPropCaption) & 1u) out.text("caption", caption_);
}

PageControl::PageControl(std::string name) : Container(std::move(name)) {}

TabSheet* PageControl::addPage(std::string name, std::string caption) {
  TabSheet* sheet = add<TabSheet>(std::move(name), std::move(caption));
  sheet->setAlign(Align::Client);
  // The sheet must already be a child here, since setActivePage() finds its index by searching the
  // children. Later pages leave the active one alone, as active_ is then 0 or more.
  if (active_ < 0 && sheet->isVisible()) setActivePage(sheet);
  return sheet;
}

int PageControl::pageCount() const {
  int n = 0;
  for (const auto& c : children())
    if (dynamic_cast<TabSheet*>(c.get())) ++n;
  return n;
}

TabSheet* PageControl::page(int index) const {
  if (index < 0) return nullptr;
  for (const auto& c : children())
    if (auto* sheet = dynamic_cast<TabSheet*>(c.get()))
      if (index-- == 0) return sheet;
  return nullptr;
}

void PageControl::setActivePage(TabSheet* sheet) {
  // Ownership is checked first because pageIndex() counts within the sheet's own page control;
  // used here, a foreign sheet's index would select the wrong page.
  if (!sheet || sheet->pageControl() != this || !sheet->isVisible()) return;
  setActivePageIndex(sheet->pageIndex());
}

void PageControl::setActivePageIndex(int index) {
  const TabSheet* sheet = page(index);
  if (!sheet || !sheet->isVisible() || index == active_) return;
  active_ = index;
  markDirty(kPropActive);
}

// Does nothing while the active page is still visible. Otherwise it looks to the right, then to
// the left: with page 1 of 0..2 hidden it tries 2, then 0, and ends at -1 if neither is visible.
// From -1 the search to the right starts at page 0, so showing a tab again activates it.
void PageControl::tabVisibilityChanged() {
  const TabSheet* current = page(active_);
  if (current && current->isVisible()) return;
  const int count = pageCount();
  int next = -1;
  for (int i = active_ + 1; i < count && next < 0; ++i)
    if (page(i)->isVisible()) next = i;
  for (int i = std::min(active_, count) - 1; i >= 0 && next < 0; --i)
    if (page(i)->isVisible()) next = i;
  if (active_ < 0)
    for (int i = 0; i < count && next < 0; ++i)
      if (page(i)->isVisible()) next = i;
  if (next == active_) return;
  active_ = next;
  markDirty(kPropActive);
}

void PageControl::writeProps(PropWriter& out, Props mask) const {
  Container::writeProps(out, mask);
  if ((mask >> kPropActive) & 1u) out.integer("active", active_);
}

std::string PageControl::liveEvents() const { return changed_.isConnected() ? "change" : ""; }

bool PageControl::applyClientValue(std::string_view value) {
  int index = -1;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), index);
  // Text that is not a whole number gives no sheet, and page() returns nullptr for an index out of
  // range, so one test below refuses every bad value.
  const TabSheet* sheet = ec == std::errc() && end == value.data() + value.size() ? page(index) : nullptr;
  if (!sheet || !sheet->isVisible()) {
    markDirty(kPropActive);
    return false;
  }
  if (index == active_) return false;
  active_ = index;
  return true;
}

}  // namespace web
