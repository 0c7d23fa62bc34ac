// Form preparation, button images and the navigator buttons (FormPrep.h).
#include "core/session/FormPrep.h"

#include "components/MsgHolder.h"
#include "core/session/Messages.h"
#include "platform/web/DataControls.h"
#include "platform/web/Grid.h"
#include "platform/web/Session.h"

#include <algorithm>
#include <array>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Changes only A to Z, byte by byte, so Arabic or other UTF-8 text in a name passes through
// unchanged.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

// One piece of a button name and the action it stands for. The text is compared with a name
// already in lower case, so an upper-case letter here would keep it from matching.
struct Marker {
  std::string_view text;  // lower case
  NavAction action;
};

// The order in which UpdateNavButtons tries the markers. No marker is part of another ("btn_del_"
// does not occur in "btn_delete_"), so the order matters only for a name that holds two of them.
constexpr std::array<Marker, 10> kTableOrder{{
    {"btn_add_", NavAction::Add},       {"btn_edit_", NavAction::Edit},   {"btn_save_", NavAction::Save},
    {"btn_cancel_", NavAction::Cancel}, {"btn_del_", NavAction::Del},     {"btn_delete_", NavAction::Delete},
    {"btnfirst_", NavAction::First},    {"btnprior_", NavAction::Prior}, {"btnnext_", NavAction::Next},
    {"btnlast_", NavAction::Last},
}};

// The order for clicks. It has no "btn_delete_" marker, so NavButtonClick finds no action in a
// name such as "btn_delete_dbfirms" and returns.
constexpr std::array<Marker, 9> kClickOrder{{
    {"btn_edit_", NavAction::Edit},   {"btn_add_", NavAction::Add},     {"btn_cancel_", NavAction::Cancel},
    {"btn_save_", NavAction::Save},   {"btn_del_", NavAction::Del},     {"btnfirst_", NavAction::First},
    {"btnprior_", NavAction::Prior}, {"btnnext_", NavAction::Next},    {"btnlast_", NavAction::Last},
}};

// The first marker in table order wins, not the leftmost in the name. Only that marker is cut out
// and what stands before and after it is joined as the dataset name: "btn_add_dbfirms" gives Add
// and "dbfirms".
template <std::size_t N>
std::optional<NavButtonName> parseWith(const std::string& name, const std::array<Marker, N>& markers) {
  for (const Marker& m : markers) {
    const std::size_t at = name.find(m.text);
    if (at == std::string::npos) continue;
    std::string rest = name;
    rest.erase(at, m.text.size());
    return NavButtonName{m.action, rest};
  }
  return std::nullopt;
}

// Only datasets owned by this form count, so one of the same name on another form is not picked.
// Null entries are skipped, and a blank name finds nothing instead of matching an unnamed dataset.
Tx60ADODataSet* findDataSet(web::Form& form, FormDataSets dataSets, std::string_view name) {
  const std::string wanted = lower(trim(name));
  if (wanted.empty()) return nullptr;
  for (Tx60ADODataSet* ds : dataSets)
    if (ds && ds->Owner() == &form && lower(trim(ds->Name())) == wanted) return ds;
  return nullptr;
}

bool browsing(const db::DataSet& ds) { return ds.state() == db::DataSetState::Browse; }
// Rows count only in the browse state, so the move and delete buttons go off while a record is
// being inserted or edited.
bool hasRows(const db::DataSet& ds) { return browsing(ds) && ds.recordCount() > 0; }

// A dataset's permission for the action, where the action needs one.
bool permitted(NavAction action, const Tx60ADODataSet& ds) {
  switch (action) {
    case NavAction::Add: return ds._AllowAdd;
    case NavAction::Edit: return ds._AllowEdit;
    case NavAction::Del:
    case NavAction::Delete: return ds._AllowDel;
    default: return true;
  }
}

// Looks at the dataset's state alone; permitted adds the rights. Save and Cancel are the reverse
// of Add and Edit: they need an open insert or edit. The move buttons stay on at the first and
// last row, since only the row count is tested.
bool enabledFor(NavAction action, const db::DataSet& ds) {
  switch (action) {
    case NavAction::Add:
    case NavAction::Edit: return browsing(ds);
    case NavAction::Save:
    case NavAction::Cancel: return ds.state() == db::DataSetState::Insert || ds.state() == db::DataSetState::Edit;
    default: return hasRows(ds);
  }
}

// The data fields of a row, so the row can be found again after a round trip.
struct RowSnapshot {
  // Counted from 0, as locateSnapshot compares it with recordCount and passes it to valueAt.
  std::size_t position = 0;
  std::vector<std::string> names;
  std::vector<db::Value> values;
};

RowSnapshot snapshot(const db::DataSet& ds) {
  RowSnapshot s;
  s.position = ds.recNo();
  for (const db::FieldDef& f : ds.fields()) {
    // Fields of other kinds are left out, so the comparison rests on the row's data fields alone.
    if (f.kind != db::FieldKind::Data) continue;
    s.names.push_back(f.name);
    s.values.push_back(ds.valueAt(s.position, f.name));
  }
  return s;
}

bool rowMatches(const db::DataSet& ds, std::size_t row, const RowSnapshot& s) {
  for (std::size_t i = 0; i < s.names.size(); ++i)
    if (!(ds.valueAt(row, s.names[i]) == s.values[i])) return false;
  return true;
}

// Where the snapshot's row is now: its old position when it still holds it,
// else the first row with the same values.
std::optional<std::size_t> locateSnapshot(const db::DataSet& ds, const RowSnapshot& s) {
  // The old position is tried first so that, among rows with equal values, the one the user chose
  // is kept. If rows were added or removed above it, the search from the top finds its new place;
  // a row whose data changed is not found.
  if (s.position < ds.recordCount() && rowMatches(ds, s.position, s)) return s.position;
  for (std::size_t row = 0; row < ds.recordCount(); ++row)
    if (rowMatches(ds, row, s)) return row;
  return std::nullopt;
}

// Returns as soon as the box is shown; the delete happens later, in the answer handler. The row is
// therefore remembered by its values now and looked up again then.
void askAndDelete(web::Form& form, Tx60ADODataSet& ds, FormDataSets dataSets) {
  const bool rtl = form.isRightToLeft();
  web::MessageBox box = YesNoQuestion(rtl ? DeleteQuestionA : DeleteQuestionE, rtl, false);
  RowSnapshot row = snapshot(ds);
  // The answer may come after the form closed: the datasets are the form's,
  // so a closed form's answer is ignored. The watch on the form ends with
  // the answer, so a long-lived form does not gather one per click.
  auto open = std::make_shared<bool>(true);
  const auto watch = form.closed().connect([open](int) { *open = false; });
  // The handler outlives this call, so it owns a copy of the list instead of a view of the
  // caller's.
  std::vector<Tx60ADODataSet*> sets(dataSets.begin(), dataSets.end());
  web::Form* formPtr = &form;
  Tx60ADODataSet* dsPtr = &ds;
  form.session().showBox(std::move(box), [open, watch, formPtr, dsPtr, row = std::move(row),
                                          sets = std::move(sets)](web::BoxResult answer) {
    // This test must stay first: after the form has closed, formPtr and dsPtr may no longer be
    // used.
    if (!*open) return;
    formPtr->closed().disconnect(watch);
    if (answer != web::BoxResult::Yes) return;
    // The dataset may have been closed or put into insert or edit while the box was open; nothing
    // is deleted then.
    if (!browsing(*dsPtr)) return;
    const std::optional<std::size_t> at = locateSnapshot(*dsPtr, row);
    // When the row is gone or its values have changed, the delete is dropped rather than applied
    // to whichever row is current.
    if (!at) return;
    if (dsPtr->recNo() != *at) dsPtr->moveTo(*at);
    dsPtr->remove();
    // NavButtonClick refreshed the buttons before the answer came, so they are refreshed again
    // once the row is gone.
    UpdateNavButtons(*formPtr, sets);
  });
}

}  // namespace

// Brings the spellings of a button name to the one the marker tables use: "btnAdd_dbFirms" becomes
// "btn_add_dbfirms". The move buttons keep their form without the underscore, as in "btnfirst_".
std::string NormalizeNavButtonName(std::string_view buttonName) {
  std::string name = lower(trim(buttonName));
  // The backup options' list navigators spell Cancel "Cabcel".
  if (name.rfind("btncabcel_", 0) == 0) name.replace(0, 10, "btn_cancel_");
  static constexpr std::array<std::string_view, 5> shortForms{"btnadd_", "btnedit_", "btnsave_", "btncancel_",
                                                              "btndel_"};
  for (std::string_view s : shortForms) {
    // The underscore goes in after "btn", which makes the piece one character longer; the next
    // search starts behind it, hence the + 1.
    for (std::size_t at = name.find(s); at != std::string::npos; at = name.find(s, at + s.size() + 1))
      name.insert(at + 3, 1, '_');
  }
  return name;
}

std::optional<NavButtonName> ParseNavButtonName(std::string_view buttonName, bool forClick) {
  const std::string name = NormalizeNavButtonName(buttonName);
  return forClick ? parseWith(name, kClickOrder) : parseWith(name, kTableOrder);
}

// Touches only buttons whose normalized name contains "_db"; others keep their state. A button
// that does match is disabled when its action or its dataset cannot be found.
void UpdateNavButtons(web::Form& form, FormDataSets dataSets) {
  web::forEachControl(form, [&](web::Control& c) {
    if (!dynamic_cast<web::Button*>(&c)) return;
    const std::string name = NormalizeNavButtonName(c.name());
    if (!contains(name, "_db")) return;
    const std::optional<NavButtonName> nav = parseWith(name, kTableOrder);
    Tx60ADODataSet* ds = nav ? findDataSet(form, dataSets, nav->dataSetName) : nullptr;
    // The action is read only when a dataset was found, which implies that the name was parsed, so
    // nav is never empty there.
    c.setEnabled(ds && enabledFor(nav->action, *ds) && permitted(nav->action, *ds));
  });
}

// Finds the action and dataset from the sender's name, runs the action and then refreshes the
// form's navigator buttons. The rights (_AllowAdd and the like) are not tested here; they act
// through the enabled state that UpdateNavButtons sets.
void NavButtonClick(web::Form& form, web::Control& sender, FormDataSets dataSets) {
  const std::optional<NavButtonName> nav = ParseNavButtonName(sender.name(), true);
  if (!nav) return;
  Tx60ADODataSet* ds = findDataSet(form, dataSets, nav->dataSetName);
  if (!ds || !ds->isActive()) return;
  switch (nav->action) {
    case NavAction::Add: {
      // The keyboard goes to the new record, not back to the page, unless
      // the screen's own insert handling placed it.
      const std::uint64_t asked = form.session().focusRequests();
      ds->insert();
      if (form.session().focusRequests() == asked)
        if (web::Control* first = web::firstInputFor(form, *ds)) first->setFocus();
      break;
    }
    case NavAction::Edit: ds->edit(); break;
    case NavAction::Save: ds->post(); break;
    case NavAction::Cancel: ds->cancel(); break;
    case NavAction::Del:
      // With no rows there is nothing to ask about. Otherwise this only opens the question, and
      // the row is still there when the switch ends.
      if (ds->recordCount() > 0) askAndDelete(form, *ds, dataSets);
      break;
    case NavAction::First: ds->first(); break;
    case NavAction::Prior: ds->prior(); break;
    case NavAction::Next: ds->next(); break;
    case NavAction::Last: ds->last(); break;
    case NavAction::Delete: break;
  }
  UpdateNavButtons(form, dataSets);
}

// Every test runs and a later match replaces an earlier one, so the order of the lines is the
// priority. "btn_delete_dbAddress" first gets "add" from "address", then "Delete2". A name that
// matches nothing gives an empty text.
std::string SpeedButtonImageName(std::string_view buttonName, bool rightToLeft) {
  const std::string n = lower(buttonName);
  auto any = [&](std::initializer_list<std::string_view> parts) {
    return std::any_of(parts.begin(), parts.end(), [&](std::string_view p) { return contains(n, p); });
  };
  std::string image;
  if (any({"add"})) image = "add";
  if (any({"btnok", "btn_ok"})) image = "OK2";
  if (any({"delete", "btn_del", "btndel"})) image = "Delete2";
  if (any({"cancel"})) image = "cancel";
  if (any({"save"})) image = "save";
  if (any({"close"})) image = "Exit";
  if (any({"btnedit"})) image = "Edit";
  if (any({"btnfind", "btn_find"})) image = "Search";
  if (any({"btnprint", "btn_print"})) image = "Print";
  if (any({"btnrefresh", "btn_refresh"})) image = "Refresh";
  // First and Last, and Prev and Next, trade images in a right-to-left form; only the picture
  // changes, not the action of the button.
  if (any({"btnfirst", "btn_first"})) image = rightToLeft ? "Last" : "First";
  if (any({"btnprior", "btn_prior", "btnprev", "btn_prev"})) image = rightToLeft ? "Next" : "Prev";
  if (any({"btnnext", "btn_next"})) image = rightToLeft ? "Prev" : "Next";
  if (any({"btnlast", "btn_last"})) image = rightToLeft ? "First" : "Last";
  if (any({"btnjump", "btn_jump"})) image = "select";
  return image;
}

// The icon texts live in FormPrepIcons.cpp.
std::string_view SpeedButtonIconSvg(std::string_view imageName);

// An unknown image name gives an empty source, which PrepareForm recognizes by its empty url.
web::ImageSource SpeedButtonImage(std::string_view imageName) {
  const std::string_view svg = SpeedButtonIconSvg(imageName);
  if (svg.empty()) return {};
  return web::ImageSource::fromBytes(svg, "image/svg+xml");
}

namespace {

// The form's controls below it, parents first.
std::vector<web::Control*> formControls(web::Form& form) {
  std::vector<web::Control*> out;
  web::forEachControl(form, [&](web::Control& c) {
    if (&c != &form) out.push_back(&c);
  });
  return out;
}

}  // namespace

// The index is valid here because both routines list the controls in the same order and nothing
// changes the form between the two calls.
web::Control* FindFormComponent(web::Form& form, std::string_view name) {
  const int at = FindComponentIndex(form, name);
  return at < 0 ? nullptr : formControls(form)[static_cast<std::size_t>(at)];
}

// The index counts the controls below the form, parents first, with the form itself left out. It
// holds only until controls are added or removed. Letter case is ignored, and the first of several
// equal names wins.
int FindComponentIndex(web::Form& form, std::string_view name) {
  const std::string wanted = lower(trim(name));
  const std::vector<web::Control*> controls = formControls(form);
  for (std::size_t i = 0; i < controls.size(); ++i)
    if (lower(controls[i]->name()) == wanted) return static_cast<int>(i);
  return -1;
}

bool PrepareForm(web::Form& form, bool /*mirror*/, std::span<Tx60MsgHolder* const> holders) {
  // Set before isRightToLeft is read, so that the images and message holders below follow the
  // inherited direction.
  form.setDirection(web::Direction::Inherit);
  const bool rtl = form.isRightToLeft();
  auto placeholder = [](const std::string& caption) {
    return contains(caption, "Type the caption") || contains(caption, "أكتب العنوان");
  };
  web::forEachControl(form, [&](web::Control& c) {
    if (&c == &form) return;
    // The try is inside the loop, so a control that fails is logged with its type and the
    // remaining controls are still prepared.
    try {
      if (auto* button = dynamic_cast<web::Button*>(&c); button && button->isSpeed()) {
        const std::string image = SpeedButtonImageName(button->name(), rtl);
        web::ImageSource source = image.empty() ? web::ImageSource{} : SpeedButtonImage(image);
        // A speed button without a matching icon keeps the image it already has.
        if (!source.url.empty()) button->setImage(std::move(source));
      } else if (auto* label = dynamic_cast<web::Label*>(&c)) {
        if (placeholder(label->caption())) label->setCaption("");
      } else if (auto* panel = dynamic_cast<web::Panel*>(&c)) {
        if (placeholder(panel->caption())) panel->setCaption("");
        const std::string name = lower(panel->name());
        if (name == "formcap" || name == "pfcaption") panel->setStyleClass("title-panel");
      } else if (dynamic_cast<web::Grid*>(&c)) {
        c.setStyleClass("std-grid");
      }
    } catch (const std::exception& e) {
      AppendLog(std::string("Error: ") + c.typeName() + " " + e.what());
    }
  });
  for (Tx60MsgHolder* holder : holders) {
    if (!holder) continue;
    holder->SetISintraweb(true);
    holder->SetIsArabic(rtl);
  }
  // The only return value, so it tells the caller nothing about controls that failed; those appear
  // in the log.
  return false;
}
