// Small helpers a screen's create handler calls on its edits, pickers,
// uploads, lookup combos and datasets: binding data edits by their hints,
// the settings' date and time formats, the upload dialog's captions, locking
// and unlocking edits, the list of a lookup combo, and declared field types.
//
// Invariants:
//  1. Only data edits with no field and a non-empty hint are rebound; their
//     dataset stays the one they were given.
//  2. A picker's format comes from the settings record alone: the date
//     format with every "/" replaced by the separator, the time format
//     "HH:mm AM" or "HH:mm".
//  3. A lookup combo lists the Arabic field on a right-to-left form and the
//     English field otherwise; its own dataset binding is kept.
//  4. A declared field type takes effect when the dataset next opens; an
//     open dataset, an unknown class or an empty field name declares nothing.
#pragma once

#include "core/session/Settings.h"
#include "platform/db/DataSet.h"
#include "platform/web/Control.h"
#include "platform/web/DataControls.h"
#include "platform/web/Form.h"
#include "platform/web/Pickers.h"
#include "platform/web/Upload.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

class TUniMainModule;

// Every data edit of the form whose field is empty and whose hint is not
// gets the hint as its field (on the dataset it already has).
void BindEditsToHints(web::Form& form);

// The picker formats the settings ask for.
std::string PickerDateFormat(const TSetupDataRec& settings);
std::string PickerTimeFormat(const TSetupDataRec& settings);
// Date kind with the date format when `dateOnly`, else time kind with the
// time format.
void SetupDateTimePicker(web::DateTimePicker& picker, bool dateOnly, const TSetupDataRec& settings);

// The upload dialog's captions in Arabic or English; the refusal texts of
// the platform (size, type) are kept.
web::UploadCaptions FileUploadCaptions(bool arabic);
// Sets the captions by the language of the upload's session (English when
// it has none yet).
void LocalizeFileUpload(web::FileUpload& upload);

// The style classes of an edit that can be typed into and of one that is
// locked (base.css: white, and the button-face colour).
inline constexpr std::string_view EditOpenClass = "edit-open";
inline constexpr std::string_view EditLockedClass = "edit-locked";
// Plain and data edits: enabled -> open class, editable; disabled -> locked
// class, read-only (they stay enabled so their text can be read and copied).
// Any other control gets `enabled` as its enabled state.
void SetEditsEnabled(std::span<web::Control* const> controls, bool enabled);

// Sets the combo's data field (its dataset kept), its list to `listSet` with
// `keyField`, showing `arabicField` on a right-to-left form, else
// `englishField`.
void BindLookupCombo(web::Form& form, web::DBLookupComboBox& combo, const db::DataSet* listSet,
                     std::string_view englishField, std::string_view arabicField, std::string_view keyField,
                     std::string_view dataField);
// With `open`: (re)opens `listSet` read-only over `statement` on the session
// connection (OpenLookupDataSet; none when that fails). Then binds the combo
// as BindLookupCombo does. True when the combo has a list dataset.
bool SetupLookupCombo(TUniMainModule& module, web::Form& form, web::DBLookupComboBox& combo,
                      std::unique_ptr<db::DataSet>& listSet, bool open, std::string_view englishField,
                      std::string_view arabicField, std::string_view keyField, std::string_view dataField,
                      std::string_view statement);

// A field declared on a dataset.
struct DataSetFieldDecl {
  std::string componentName;  // prefix + field name, " ", "-", ".", "," as "_"
  std::string className;      // the class chosen for the engine
  db::FieldType type = db::FieldType::Null;
  int size = 0;  // text classes only (the longest text an edit should take)
};

// The component name of a field: prefix + name with " ", "-", "." and ","
// replaced by "_".
std::string FieldComponentName(std::string_view prefix, std::string_view fieldName);

// Declares `fieldName` on the (closed) dataset with the type of the class
// named for the engine: `accessClass` on the file engine; on the server
// engine `sqlServerClass`, or, when that is empty, `accessClass` with a wide
// text class read as the plain text class. Classes: TIntegerField,
// TWordField, TSmallintField (integers), TStringField, TWideStringField,
// TMemoField, TWideMemoField (text), TBooleanField (flag); letter case
// ignored. nullopt when nothing was declared (invariant 4).
std::optional<DataSetFieldDecl> AddDataSetField(db::DataSet& dataSet, std::string_view prefix,
                                                std::string_view fieldName, int size, std::string_view accessClass,
                                                std::string_view sqlServerClass, bool fileEngine);
// The same for the configured engine (IsAccessDatabase).
std::optional<DataSetFieldDecl> AddDataSetField(db::DataSet& dataSet, std::string_view prefix,
                                                std::string_view fieldName, int size, std::string_view accessClass,
                                                std::string_view sqlServerClass);
