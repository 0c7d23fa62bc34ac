// Preparing a screen for its session, and the standard navigator buttons
// whose names carry the dataset they act on.
//
// Invariants:
//  1. A form's reading order follows its session (Arabic: right to left); the
//     page's dir attribute mirrors the layout, so nothing is moved by pixels.
//  2. Tool buttons (Button::isSpeed) get their image from our own icon set
//     (SpeedButtonImage), chosen by the button's name; on a right-to-left form the first/last and
//     prior/next arrows are swapped, so "first" always points at the start
//     of the reading order.
//  3. A navigator button acts only on a Tx60ADODataSet owned by the same form
//     whose name is the rest of the button's name; any other button, or one
//     whose dataset is missing, is disabled and its click does nothing.
//  4. The delete question deletes the row that was current when it was asked,
//     even if the current row moved before the answer came back; a row that
//     is gone by then is left alone. Only Yes deletes.
//  5. The datasets' own guards run for every action; a refusal shows their
//     message and abandons the click.
#pragma once

#include "components/X60DataSet.h"
#include "platform/web/Controls.h"
#include "platform/web/Form.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

class Tx60MsgHolder;

// ---- Navigator buttons -------------------------------------------------------

enum class NavAction { Add, Edit, Save, Cancel, Del, Delete, First, Prior, Next, Last };

struct NavButtonName {
  NavAction action;
  std::string dataSetName;  // lower case; datasets are matched without case
};

// The button name lower-cased, with "btnadd_", "btnedit_", "btnsave_",
// "btncancel_" and "btndel_" read as "btn_add_" ... "btn_del_".
std::string NormalizeNavButtonName(std::string_view buttonName);

// The marker the name carries and the dataset name left when it is removed.
// `forClick` searches in the click order (Edit, Add, Cancel, Save, Del,
// First, Prior, Next, Last; "btn_Delete_" has no click action), otherwise in
// the table order used to enable the buttons. std::nullopt: no marker.
std::optional<NavButtonName> ParseNavButtonName(std::string_view buttonName, bool forClick);

// The datasets a form places on itself, for finding navigator datasets by name.
using FormDataSets = std::span<Tx60ADODataSet* const>;

// Enables every navigator button of `form` (buttons whose normalised name
// contains "_db") by its dataset's state: Add/Edit while browsing,
// Save/Cancel while inserting or editing, the others while browsing with rows;
// Add, Edit and Del also need the dataset's permission (_AllowAdd, _AllowEdit,
// _AllowDel), so a user without the right never sees them enabled.
void UpdateNavButtons(web::Form& form, FormDataSets dataSets);

// The shared click handler of the navigator buttons (see invariants 3-5).
// The buttons are updated after the action.
void NavButtonClick(web::Form& form, web::Control& sender, FormDataSets dataSets);

inline constexpr std::string_view DeleteQuestionE = "This record will be deleted ";
inline constexpr std::string_view DeleteQuestionA = "سيتم حذف هذا السجل ";

// ---- Button images -----------------------------------------------------------

// The image a button of this name shows ("add", "OK2", "Delete2", "cancel",
// "save", "Exit", "Edit", "Search", "Print", "Refresh", "First", "Prev",
// "Next", "Last", "select"); "" when no rule matches. Several rules may
// match; the later one wins.
std::string SpeedButtonImageName(std::string_view buttonName, bool rightToLeft);

// The icon of that image name as an inline SVG image; an empty source for a
// name the set does not have.
web::ImageSource SpeedButtonImage(std::string_view imageName);

// ---- Finding controls ----------------------------------------------------------

// The first control of the form (in tree order, parents first) whose name
// equals `name`, trimmed and without regard to case; nullptr when none.
web::Control* FindFormComponent(web::Form& form, std::string_view name);
// Its position in that order, -1 when none.
int FindComponentIndex(web::Form& form, std::string_view name);

// ---- Preparation -------------------------------------------------------------

// Adapts a newly built form to its session: reading order, button images,
// placeholder captions cleared, title panels and grids given their style
// classes ("title-panel", "std-grid"), message catalogues answering in the
// form's language. A failure on one control is logged ("Error: " + kind +
// message) and the next control is prepared. `mirror` is kept for the
// screens' calls: the page direction mirrors every form. Returns false.
bool PrepareForm(web::Form& form, bool mirror, std::span<Tx60MsgHolder* const> holders = {});
