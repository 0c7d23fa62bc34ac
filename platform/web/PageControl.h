// Page control: tabbed pages, one shown at a time, tabs hidden and shown
// from the server.
//
// Invariants:
//  1. The pages are the TabSheet children, in child order; a page's index
//     counts hidden pages too.
//  2. A page whose tab is hidden is not visible (Control::isVisible), so the
//     browser shows neither its tab nor its content and the server refuses
//     events from its controls.
//  3. The active page is a page with a visible tab, or -1 when there is
//     none. Hiding the active page's tab activates the next visible page
//     (else the previous one).
#pragma once

#include <string>

#include "platform/web/Control.h"

namespace web {

class PageControl;

class TabSheet : public Container {
public:
  explicit TabSheet(std::string name, std::string caption = {});
  const char* typeName() const override { return "tabsheet"; }

  void setCaption(std::string caption);
  const std::string& caption() const { return caption_; }
  // Shows or hides the page's tab (and with it the page).
  void setTabVisible(bool visible);
  bool isTabVisible() const { return isVisible(); }
  // The page control this sheet sits on, nullptr when it sits elsewhere.
  PageControl* pageControl() const;
  // Index among the pages of its page control, -1 when none.
  int pageIndex() const;

protected:
  enum : unsigned { kPropCaption = kContainerNextProp, kTabSheetNextProp };
  void writeProps(PropWriter& out, Props mask) const override;

private:
  std::string caption_;
};

class PageControl : public Container {
public:
  explicit PageControl(std::string name);
  const char* typeName() const override { return "pages"; }

  // Adds a page at the end; the first page added becomes active.
  TabSheet* addPage(std::string name, std::string caption);

  int pageCount() const;
  // nullptr when out of range.
  TabSheet* page(int index) const;

  // Ignored for a page that is not ours or whose tab is hidden.
  void setActivePage(TabSheet* page);
  void setActivePageIndex(int index);
  TabSheet* activePage() const { return page(active_); }
  int activePageIndex() const { return active_; }

  // The user switched to another tab.
  Signal<>& changed() { return changed_; }

protected:
  enum : unsigned { kPropActive = kContainerNextProp, kPageControlNextProp };
  void writeProps(PropWriter& out, Props mask) const override;
  std::string liveEvents() const override;
  bool applyClientValue(std::string_view value) override;
  void fireChanged() override { changed_.emit(); }
  bool acceptsInput() const override { return true; }
  void resendValue() override { markDirty(kPropActive); }

private:
  friend class TabSheet;
  // A page's tab was hidden or shown (invariant 3).
  void tabVisibilityChanged();

  int active_ = -1;
  EventSignal<> changed_{this};
};

}  // namespace web
