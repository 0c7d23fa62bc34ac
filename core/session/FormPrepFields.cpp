// Edits, pickers, uploads, lookup combos and declared fields (FormPrepFields.h).
#include "core/session/FormPrepFields.h"

#include "core/session/DataHelpers.h"
#include "platform/web/Session.h"

#include <array>
#include <utility>

namespace {

// Turns settings, hints and class names into the state of a form's controls and datasets. Nothing
// is remembered here between calls: results are left on the objects passed in or returned as
// values. SetupLookupCombo opens a list and leaves the binding to BindLookupCombo, while the
// shorter AddDataSetField only adds the configured engine to the longer one. Field types have to
// be declared before their dataset opens, and a list dataset has to outlive its use by a combo,
// which is given a plain pointer to it.
std::string replaceAll(std::string_view text, char from, std::string_view to) {
  std::string out;
  for (char c : text) {
    if (c == from)
      out += to;
    else
      out += c;
  }
  return out;
}

// `text` decides whether a declared size is reported, not whether the field holds text: the memo
// classes have type Text but `text` false.
struct FieldClass {
  std::string_view name;
  db::FieldType type;
  bool text;
};

constexpr std::array<FieldClass, 8> kFieldClasses{{
    {"TIntegerField", db::FieldType::Integer, false},
    {"TWordField", db::FieldType::Integer, false},
    {"TSmallintField", db::FieldType::Integer, false},
    {"TStringField", db::FieldType::Text, true},
    {"TWideStringField", db::FieldType::Text, true},
    {"TMemoField", db::FieldType::Text, false},
    {"TWideMemoField", db::FieldType::Text, false},
    {"TBooleanField", db::FieldType::Flag, false},
}};

// The pointer leads into the constant table, so it stays valid; an unknown or empty name gives
// nullptr.
const FieldClass* findClass(std::string_view name) {
  for (const FieldClass& c : kFieldClasses)
    if (db::equalsIgnoreCase(c.name, name)) return &c;
  return nullptr;
}

}  // namespace

void BindEditsToHints(web::Form& form) {
  web::forEachControl(form, [](web::Control& c) {
    auto* edit = dynamic_cast<web::DBEdit*>(&c);
    // A field already set wins over the hint, so a bound edit can carry a hint that is not a field
    // name.
    if (!edit || !edit->link().field().empty() || edit->hint().empty()) return;
    edit->bind(edit->link().dataSet(), edit->hint());
  });
}

std::string PickerDateFormat(const TSetupDataRec& settings) {
  // With the separator "-", "dd/MM/yyyy" becomes "dd-MM-yyyy"; an empty separator drops the
  // slashes.
  return replaceAll(settings.DateFormat, '/', settings.DateSeparator);
}

std::string PickerTimeFormat(const TSetupDataRec& settings) { return settings.TimeAM_PM ? "HH:mm AM" : "HH:mm"; }

void SetupDateTimePicker(web::DateTimePicker& picker, bool dateOnly, const TSetupDataRec& settings) {
  picker.setKind(dateOnly ? web::PickerKind::Date : web::PickerKind::Time);
  // Kind and format follow the same flag, so a time picker is never given the date format.
  picker.setFormat(dateOnly ? PickerDateFormat(settings) : PickerTimeFormat(settings));
}

web::UploadCaptions FileUploadCaptions(bool arabic) {
  // The refusal texts are the platform's; the dialog's own captions are ours.
  web::UploadCaptions c = web::UploadCaptions::forLanguage(arabic ? "ar" : "en");
  if (arabic) {
    c.title = "تحميل";
    c.browse = "اختيار";
    c.cancel = "الغاء";
    c.noFile = "من فضلك اختر الملف";
    c.waiting = "من فضلك الانتظار";
    c.processing = "جارى الاجراء";
    c.failed = "خطأ فى التحميل";
    c.uploading = "جارى التحميل";
  } else {
    c.title = "Upload";
    c.browse = "Browse";
    c.cancel = "Cancel";
    c.noFile = "Please Select a File";
    c.waiting = "Please Wait";
    c.processing = "Processing...";
    c.failed = "Upload Error";
    c.uploading = "Uploading...";
  }
  return c;
}

void LocalizeFileUpload(web::FileUpload& upload) {
  const web::Session* s = upload.session();
  // Only the first two letters count, so "ar-EG" is Arabic just as "ar" is. The null test must
  // come first, before the language is read.
  const bool arabic = s && s->language().substr(0, 2) == "ar";
  upload.setCaptions(FileUploadCaptions(arabic));
}

void SetEditsEnabled(std::span<web::Control* const> controls, bool enabled) {
  for (web::Control* c : controls) {
    // Null entries are allowed and skipped, so a caller may pass controls that do not exist on its
    // screen.
    if (!c) continue;
    if (auto* edit = dynamic_cast<web::Edit*>(c)) {
      edit->setStyleClass(std::string(enabled ? EditOpenClass : EditLockedClass));
      edit->setReadOnly(!enabled);
    } else {
      c->setEnabled(enabled);
    }
  }
}

void BindLookupCombo(web::Form& form, web::DBLookupComboBox& combo, const db::DataSet* listSet,
                     std::string_view englishField, std::string_view arabicField, std::string_view keyField,
                     std::string_view dataField) {
  // bind takes dataset and field together, so the combo's present dataset is read and handed back
  // to change the field alone.
  combo.bind(combo.link().dataSet(), std::string(dataField));
  combo.setList(listSet, std::string(keyField), std::string(form.isRightToLeft() ? arabicField : englishField));
}

bool SetupLookupCombo(TUniMainModule& module, web::Form& form, web::DBLookupComboBox& combo,
                      std::unique_ptr<db::DataSet>& listSet, bool open, std::string_view englishField,
                      std::string_view arabicField, std::string_view keyField, std::string_view dataField,
                      std::string_view statement) {
  if (open) {
    // The combo must not point at the old list while it is replaced.
    combo.setList(nullptr, std::string(keyField), {});
    // The assignment destroys the previous list, which is why the combo was detached first. If
    // opening yields none, `listSet` ends up null.
    listSet = OpenLookupDataSet(module, statement, true);
  }
  // Runs without `open` too, reusing the list the caller holds; a null one leaves the combo
  // without a list and the result is false.
  BindLookupCombo(form, combo, listSet.get(), englishField, arabicField, keyField, dataField);
  return listSet != nullptr;
}

std::string FieldComponentName(std::string_view prefix, std::string_view fieldName) {
  std::string out(prefix);
  // Only the field name is rewritten, the prefix is copied as it is: "qry" and "Unit Price-1" give
  // "qryUnit_Price_1".
  for (char c : fieldName) out += (c == ' ' || c == '-' || c == '.' || c == ',') ? '_' : c;
  return out;
}

std::optional<DataSetFieldDecl> AddDataSetField(db::DataSet& dataSet, std::string_view prefix,
                                                std::string_view fieldName, int size, std::string_view accessClass,
                                                std::string_view sqlServerClass, bool fileEngine) {
  if (fieldName.empty() || dataSet.isActive()) return std::nullopt;
  std::string_view className = accessClass;
  if (!fileEngine) {
    // On the server engine with `sqlServerClass` empty, "TWideStringField" becomes "TStringField",
    // while "TWideMemoField" stays as it is.
    if (!sqlServerClass.empty())
      className = sqlServerClass;
    else if (db::equalsIgnoreCase(accessClass, "TWideStringField"))
      className = "TStringField";
  }
  const FieldClass* cls = findClass(className);
  if (!cls) return std::nullopt;
  // The whole map is copied, changed and set back, so types declared earlier for other fields
  // survive; declaring the same name again replaces its type.
  db::FieldTypes types = dataSet.fieldTypes();
  types[std::string(fieldName)] = cls->type;
  dataSet.setFieldTypes(std::move(types));
  // The class name comes from the table, so "tstringfield" is returned as "TStringField". A size
  // of 50 is kept for that class but reported as 0 for "TMemoField".
  return DataSetFieldDecl{FieldComponentName(prefix, fieldName), std::string(cls->name), cls->type,
                          cls->text ? size : 0};
}

std::optional<DataSetFieldDecl> AddDataSetField(db::DataSet& dataSet, std::string_view prefix,
                                                std::string_view fieldName, int size, std::string_view accessClass,
                                                std::string_view sqlServerClass) {
  return AddDataSetField(dataSet, prefix, fieldName, size, accessClass, sqlServerClass, IsAccessDatabase());
}
