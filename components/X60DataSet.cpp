// Tx60ADODataSet and Tx60AdoQuery: see X60DataSet.h.
#include "components/X60DataSet.h"

#include "components/Dialogs.h"
#include "components/Utils.h"
#include "platform/web/Abandon.h"
#include "platform/web/Form.h"
#include "platform/web/Session.h"

#include <utility>
#include <vector>

// Builds Select statements from separate clause texts, sums and formats field values, and decides
// whether a dataset's row may be added, edited or deleted. The three guard methods are the entry
// points for those decisions: each chains smaller checks, returns normally when the change may go
// ahead and leaves by an exception or an aborting error box when it may not. Message language and
// the current row's values come from the dataset and its owner form. Both dataset classes share
// the same statement builder.
std::string_view Tx60ActionName(Tx60DataAction action) {
  switch (action) {
    case Tx60DataAction::Add: return "Add";
    case Tx60DataAction::Edit: return "Edit";
    case Tx60DataAction::Delete: return "Delete";
  }
  return "";
}

// ---- Statement parts --------------------------------------------------------

std::optional<std::string> Tx60SqlParts::Build() const {
  // The clause texts hold no keywords of their own: a select of "Select * From T" with a where of
  // "A = 1" gives "Select * From T Where A = 1". A blank select gives no statement at all, even
  // when the other parts are filled.
  if (IsBlank(_SQLSelect)) return std::nullopt;
  std::string sql = _SQLSelect;
  if (!IsBlank(_SQLWhere)) sql += " Where " + _SQLWhere;
  if (!IsBlank(_SQLOrder)) sql += " Order By " + _SQLOrder;
  return sql;
}

// ---- Field sums and texts ---------------------------------------------------

db::Value SumOfField(const db::DataSet& ds, std::string_view fieldName) {
  // A closed dataset or an unknown field sums to Integer 0 instead of failing, as does an Integer
  // field without rows.
  if (!ds.isActive() || !ds.hasField(fieldName)) return db::Value(0);
  const db::FieldType type = ds.fieldDef(fieldName).type;
  db::Money money;
  std::int64_t whole = 0;
  double real = 0;
  for (std::size_t r = 0; r < ds.recordCount(); ++r) {
    const db::Value v = ds.valueAt(r, fieldName);
    if (v.isNull()) continue;
    // Each value is added by its own type, which may differ from the declared one. Money has its
    // own total so that it is not carried through floating point.
    switch (v.type()) {
      case db::FieldType::Money: money += v.asMoney(); break;
      case db::FieldType::Integer:
      case db::FieldType::Flag: whole += v.asInt(); break;
      case db::FieldType::Float: real += v.asDouble(); break;
      case db::FieldType::Text: real += StrToFloat0(v.asText()); break;
      default: break;  // dates and blobs are no amounts
    }
  }
  // The declared field type picks the result's type: a Float field holding Integer 2 and Float 1.5
  // returns 3.5.
  switch (type) {
    case db::FieldType::Money: return money + db::Money::fromUnits(whole);
    case db::FieldType::Integer:
    case db::FieldType::Flag: return whole;
    default: return real + static_cast<double>(whole) + money.toDouble();
  }
}

std::string FieldDisplayText(const db::Value& value) {
  switch (value.type()) {
    case db::FieldType::Null: return "";
    case db::FieldType::Flag: return value.asFlag() ? "True" : "False";
    case db::FieldType::Float: return FloatToText(value.asDouble());
    case db::FieldType::Money: {
      std::string s = value.asMoney().toString();
      while (!s.empty() && s.back() == '0') s.pop_back();
      // Runs after the trailing zeros are gone, so 12.50 shows as 12.5 and 12.00 loses its point
      // too and shows as 12.
      if (!s.empty() && s.back() == '.') s.pop_back();
      return s;
    }
    default: return value.toText();
  }
}

// ---- Tx60ADODataSet ---------------------------------------------------------

Tx60ADODataSet::Tx60ADODataSet(std::string name, web::Form* owner, ConnectionSource source)
    : db::DataSet(std::move(source)), name_(std::move(name)), owner_(owner) {}

Tx60ADODataSet::~Tx60ADODataSet() = default;

std::string Tx60ADODataSet::OwnerName() const { return owner_ ? owner_->name() : std::string(); }

bool Tx60ADODataSet::IsRightToLeft() const {
  // The owner form decides when there is one; the session is asked only without it, and off a
  // session the answer is left to right.
  if (owner_) return owner_->isRightToLeft();
  if (web::Session* s = web::Session::current()) return s->isRightToLeft();
  return false;
}

void Tx60ADODataSet::Set_Security(Tx60Security* security) {
  // Keeps the component's token, not its address, so _Security() reads the pointer afresh on each
  // use and gives null once the token holds null.
  security_ = security ? security->Token() : nullptr;
}

Tx60Security* Tx60ADODataSet::_Security() const { return security_ ? *security_ : nullptr; }

void Tx60ADODataSet::SetRightsCheck(std::string screenKey, Tx60RightsCheck check) {
  screenKey_ = std::move(screenKey);
  rightsCheck_ = std::move(check);
}

void Tx60ADODataSet::BuildSQL() {
  // With a blank select the current command text stays as it was.
  if (auto sql = Parts.Build()) setCommandText(std::move(*sql));
}

bool Tx60ADODataSet::allowed(Tx60DataAction action) const {
  const bool flag = action == Tx60DataAction::Add    ? _AllowAdd
                    : action == Tx60DataAction::Edit ? _AllowEdit
                                                     : _AllowDel;
  if (!flag) return false;
  // The security component comes last because asking it can show a refusal, which should not
  // appear when a flag or this callback has already said no.
  if (rightsCheck_ && !rightsCheck_(screenKey_, action)) return false;
  if (Tx60Security* sec = _Security()) {
    // Reading the right shows the component's own refusal when it says so.
    return action == Tx60DataAction::Add    ? sec->CanAdd()
           : action == Tx60DataAction::Edit ? sec->CanEdit()
                                            : sec->CanDel();
  }
  return true;
}

void Tx60ADODataSet::checkRights(Tx60DataAction action) const {
  if (!allowed(action)) throw web::Abandon();
}

namespace {

bool isSet(const db::Value& v) {
  switch (v.type()) {
    case db::FieldType::Null: return false;
    case db::FieldType::Flag:
    case db::FieldType::Integer: return v.asFlag();
    case db::FieldType::Text: return TextToBool(v.asText()) || v.asText() == "1" || v.asText() == "-1";
    default:
      try {
        return v.convertTo(db::FieldType::Flag).asFlag();
      } catch (const db::Error&) {
        // A value that cannot be read as a flag counts as not set, so it does not block the row as
        // posted.
        return false;
      }
  }
}

}  // namespace

void Tx60ADODataSet::checkPosted() const {
  // A blank _PostedField switches this check off.
  if (IsBlank(_PostedField) || !isSet(field(_PostedField))) return;
  std::string text;
  if (IsBlank(_PostedMsg_a) && IsBlank(_PostedMsg_e))
    text = IsRightToLeft() ? PostedTextA : PostedTextE;
  else
    text = IsRightToLeft() ? _PostedMsg_a : _PostedMsg_e;
  ErrorBoxAbort(text);
}

void Tx60ADODataSet::configurationError(std::string_view what) const {
  ErrorBoxAbort(OwnerName() + "." + name_ + std::string(what));
}

std::int64_t Tx60ADODataSet::RelatedRowCount() {
  if (IsBlank(_CheckSQL)) configurationError(".CheckSQL : not specified !.");
  if (IsBlank(_CheckFields)) configurationError(".CheckFields : not specified !.");
  std::vector<std::string> names;
  {
    std::string rest = _CheckFields;
    while (!rest.empty()) {
      std::string name = GetToken(rest, ";");
      if (!IsBlank(name)) names.push_back(name);
    }
  }
  // A list such as ";" is not blank yet yields no names; the condition below needs at least one,
  // or it would begin with "And".
  if (names.empty()) configurationError(".CheckFields : incorrect fields.");

  db::Params params;
  std::string condition;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    const db::FieldDef& def = fieldDef(name);
    db::Value v = field(name);
    if (def.type == db::FieldType::Blob || def.type == db::FieldType::Null)
      ErrorBoxAbort(_CheckTable + "." + name + " : unhandled field data type.");
    // A blank key value ends the whole edit or delete without a message; it does not count as zero
    // related rows.
    if (v.isNull() || IsFieldBlank(v)) throw web::Abandon();
    // Flags are stored as 0/1 on both engines.
    if (def.type == db::FieldType::Flag) v = db::Value(isSet(v) ? 1 : 0);
    // Markers are numbered from 1, so fields "A;B" give "(A = :CheckValue1) And (B =
    // :CheckValue2)", followed by the Exists test on _CheckSQL.
    const std::string marker = "CheckValue" + std::to_string(i + 1);
    if (!condition.empty()) condition += " And ";
    condition += "(" + name + " = :" + marker + ")";
    params.set(marker, std::move(v));
  }
  condition += " And Exists (" + _CheckSQL + ")";

  std::string table = _CheckTable;
  // Only the part before the first dot is queried: "Orders.Id" reads from "Orders".
  if (auto dot = table.find('.'); dot != std::string::npos) table.resize(dot);
  const std::string sql = "Select Count (*) As The_Total_Count From " + table + " Where (" + condition + ")";

  db::Connection& conn = connection();
  std::optional<db::RecordSet> rs = conn.tryQuery(sql, params);
  // Relies on ErrorBoxAbort not returning, since the result is dereferenced next.
  if (!rs) ErrorBoxAbort(conn.lastError() + "\r\n" + sql);
  if (rs->empty()) return 0;
  return rs->scalar().asInt();
}

void Tx60ADODataSet::checkRelated() {
  if (RelatedRowCount() > 0) ErrorBoxAbort(IsRightToLeft() ? RelatedTextA : RelatedTextE);
}

void Tx60ADODataSet::confirmDelete() const {
  // With confirmation off, the delete goes on unasked.
  if (!_ConfirmDel) return;
  const bool arabic = IsRightToLeft();
  const std::string& confirmField = arabic ? _ConfirmFieldA : _ConfirmFieldE;
  std::string text(arabic ? ConfirmTextA : ConfirmTextE);
  if (!confirmField.empty()) text += FieldDisplayText(field(confirmField));
  if (!SureBox(text, false)) throw web::Abandon();
}

void Tx60ADODataSet::guardInsert() { checkRights(Tx60DataAction::Add); }

void Tx60ADODataSet::guardEdit() {
  checkRights(Tx60DataAction::Edit);
  checkPosted();
  if (_CheckMode == Tx60CheckModeType::cm_Edit || _CheckMode == Tx60CheckModeType::cm_All) checkRelated();
}

void Tx60ADODataSet::guardDelete() {
  checkRights(Tx60DataAction::Delete);
  // The related-row query runs only in the modes that cover deletion, so _CheckSQL and
  // _CheckFields may stay blank in the others.
  if (_CheckMode == Tx60CheckModeType::cm_Delete || _CheckMode == Tx60CheckModeType::cm_All) checkRelated();
  checkPosted();
  // Asked last, so the user confirms only a delete that has passed every other check.
  confirmDelete();
}

// ---- Tx60AdoQuery -----------------------------------------------------------

Tx60AdoQuery::Tx60AdoQuery(std::string name, ConnectionSource source)
    : db::DataSet(std::move(source)), name_(std::move(name)) {}

void Tx60AdoQuery::BuildSQL() {
  if (auto sql = Parts.Build()) setCommandText(std::move(*sql));
}
