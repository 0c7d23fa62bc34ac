// The datasets a form places on itself: Tx60ADODataSet, a db::DataSet bound
// to the session connection with a statement built from select, where and
// order parts, a field sum, and guards that run before a row is inserted,
// edited or deleted; and Tx60AdoQuery, the same statement parts and sum
// without guards.
//
// The guards, in the order they run (each refusal throws web::Abandon, so
// the row, the state and the database stay as they were and the form's own
// before-handler does not run):
//
//   insert:  rights(Add)
//   edit:    rights(Edit) -> posted row -> related data (cm_Edit, cm_All)
//   delete:  rights(Delete) -> related data (cm_Delete, cm_All) -> posted row
//            -> confirmation (SureBox, default No)
//
// Invariants:
//  1. A right is granted when its _AllowX flag is true, the rights check (if
//     one is set) allows it for the screen key, and the security component
//     (if one is set and still alive) allows it. A refused right shows nothing
//     of the dataset's own.
//  2. Refusals and the confirmation are in the owning form's language (the
//     session language when the dataset has no form); configuration messages
//     of the related-data check are the library's English texts.
//  3. The related-data count binds every key value as a parameter; names of
//     the table, key fields and the Exists statement come from code. A count
//     that fails refuses the operation (after showing the error): a row whose
//     references could not be counted is never changed.
//  4. The guards keep no state: each run reads the current row and the
//     properties.
//  5. CalcFieldSum reads every row without moving the current one; money
//     fields sum exactly.
#pragma once

#include "components/X60Security.h"
#include "platform/db/DataSet.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace web {
class Form;
}

enum class Tx60CheckModeType { cm_None, cm_Delete, cm_Edit, cm_All };

// The actions a form dataset asks rights for.
enum class Tx60DataAction { Add, Edit, Delete };

// "Add", "Edit" or "Delete": the action names of the screen rights.
std::string_view Tx60ActionName(Tx60DataAction action);

// Whether the logged-in user may do `action` on the screen `screenKey`. Set
// by whoever owns the session's rights; asked at every guard run.
using Tx60RightsCheck = std::function<bool(std::string_view screenKey, Tx60DataAction action)>;

// The statement parts shared by the dataset and the query.
struct Tx60SqlParts {
  std::string _SQLSelect;
  std::string _SQLWhere;  // without the word
  std::string _SQLOrder;  // without the words

  // The statement of the parts; std::nullopt when _SQLSelect is blank (the
  // statement then stays as it is).
  std::optional<std::string> Build() const;
};

// The sum of a field over every row of `ds` in the field's own kind: Money
// for money fields (exact), Integer for integer and flag fields, Float for
// the others (text read as a number, 0 when it is none); Null counts 0. An
// unknown field gives Integer 0.
db::Value SumOfField(const db::DataSet& ds, std::string_view fieldName);

class Tx60ADODataSet : public db::DataSet {
public:
  static constexpr std::string_view About = "v7.2013-10-25";

  // `name` is the dataset's component name and `owner` the form it sits on
  // (nullptr for a dataset made in code); the form must outlive the dataset.
  explicit Tx60ADODataSet(std::string name, web::Form* owner = nullptr, ConnectionSource source = {});
  ~Tx60ADODataSet() override;

  const std::string& Name() const { return name_; }
  web::Form* Owner() const { return owner_; }
  // The owner's component name ("" without one).
  std::string OwnerName() const;
  // True when the guards' texts are Arabic: the owning form's reading order,
  // else the session's, else false.
  bool IsRightToLeft() const;

  // ---- Properties (plain fields, as the forms set them) ----------------------
  bool _ConfirmDel = false;
  std::string _ConfirmFieldA;
  std::string _ConfirmFieldE;
  Tx60CheckModeType _CheckMode = Tx60CheckModeType::cm_None;
  std::string _CheckSQL;
  std::string _CheckFields;  // ";"-separated
  std::string _CheckTable;
  std::string _PostedField;
  std::string _PostedMsg_a;
  std::string _PostedMsg_e;
  Tx60SqlParts Parts;
  bool _AllowAdd = true;
  bool _AllowEdit = true;
  bool _AllowDel = true;

  // The optional security component; the reference is cleared when the
  // component goes away.
  void Set_Security(Tx60Security* security);
  Tx60Security* _Security() const;

  // The rights check of the owning screen (see invariant 1); an empty check
  // leaves the _AllowX flags alone to decide.
  void SetRightsCheck(std::string screenKey, Tx60RightsCheck check);
  const std::string& ScreenKey() const { return screenKey_; }

  // ---- Operations --------------------------------------------------------------
  // The statement from Parts (unchanged when _SQLSelect is blank); the
  // dataset is neither closed nor opened.
  void BuildSQL();
  db::Value CalcFieldSum(std::string_view FieldName) const { return SumOfField(*this, FieldName); }

  // The number of rows of _CheckTable that refer to the current row (steps
  // of the related-data check). Abandons the event after showing the
  // configuration message when the check is misconfigured, the type message
  // for a key field of an unhandled type, nothing for a blank key value, and
  // the database's error text and statement when the count fails.
  std::int64_t RelatedRowCount();

  static constexpr std::string_view PostedTextE = "Can't edit or delete record because it is posted.";
  static constexpr std::string_view PostedTextA = "لايمكن إلغاء أو تعديل بيانات السجل الحالي لأنه مرحل.";
  static constexpr std::string_view RelatedTextE =
      "Can't edit or delete current record because there is related data exists.";
  static constexpr std::string_view RelatedTextA = "لايمكن إلغاء أو تعديل بيانات السجل الحالي لوجود بيانات أخرى مرتبطة به.";
  static constexpr std::string_view ConfirmTextE = "Current record will be deleted: ";
  static constexpr std::string_view ConfirmTextA = "سيتم إلغاء بيانات السجل الحالي: ";

protected:
  void guardInsert() override;
  void guardEdit() override;
  void guardDelete() override;

private:
  bool allowed(Tx60DataAction action) const;
  void checkRights(Tx60DataAction action) const;
  void checkPosted() const;
  void checkRelated();
  void confirmDelete() const;
  [[noreturn]] void configurationError(std::string_view what) const;

  std::string name_;
  web::Form* owner_;
  std::shared_ptr<Tx60Security*> security_;
  std::string screenKey_;
  Tx60RightsCheck rightsCheck_;
};

class Tx60AdoQuery : public db::DataSet {
public:
  static constexpr std::string_view About = "v7.2013-10-25";

  explicit Tx60AdoQuery(std::string name, ConnectionSource source = {});

  const std::string& Name() const { return name_; }
  Tx60SqlParts Parts;

  void BuildSQL();
  db::Value CalcFieldSum(std::string_view FieldName) const { return SumOfField(*this, FieldName); }

private:
  std::string name_;
};

// The value of a field as the guards' texts show it: Money and floats in
// their shortest decimal form, flags "True"/"False", Null "".
std::string FieldDisplayText(const db::Value& value);
