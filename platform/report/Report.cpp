// The layout engine: binds a template to its data and lays it out page by
// page; see Report.h.
//
// One render is one Run. Its states:
//
//   bind (constructor) --> [count pass: lay out, measure, count pages]
//                      --> draw pass: lay out, record each page's objects and
//                          hand the page to a PageWriter --> finish
//
// The count pass runs only when some text uses TotalPages. Both passes walk the
// same code on the caller's thread; `drawing_` says whether pages are recorded.
//
// Invariants:
//   1. A page is recorded while it is laid out and handed to the PageWriter
//      when it ends; the writer draws it at once or holds a few ranges of
//      pages for its drawing threads (PageWriter.h), never the whole report.
//   2. An aggregate held by band H over data band D adds each row of D once,
//      after that row's band is placed on its page (so a page footer sums the
//      rows of its own page), except when H is D itself: then the row is added
//      before D prints (running sums include their own row). Printing H resets
//      its aggregates, except RUNSUM, which restarts with each run of D.
//   3. A dataset's cursor starts at its first row (null fields when empty), a
//      detail dataset's cursor is cleared while its master row has no detail
//      rows, and group footers print with the cursor on the group's last row.
#include "platform/report/Report.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <system_error>
#include <unordered_map>

#include "platform/report/Bidi.h"
#include "platform/report/Canvas.h"
#include "platform/report/Expression.h"
#include "platform/report/PageWriter.h"

namespace report {

namespace {

// Binds names to indexes once, then walks the bands down the page with the vertical cursor y_.
// Report::renderPdf builds a Run, whose render calls execute once or twice; execute starts a page
// and calls runData, which moves dataset cursors and sends bands through printBand. There prepare
// resolves texts and heights, and draw appends to the current page, which endPage hands to the
// writer. Expressions read the shared cursors, line numbers and accumulators as they stand, so
// these must be set before a band is prepared.
constexpr long kNamePage = -2;
// Bindings of names that are no variable. Variables are bound to indexes from 0 up, so negative
// values cannot collide with them and nameValue can tell the two apart by sign.
constexpr long kNameTotalPages = -3;
constexpr long kNameLine = -4;
constexpr long kNameDate = -5;
constexpr long kNameNow = -6;
constexpr long kNameCallback = -7;
// Slack for summed floating-point heights: with a limit of 1000, a band ending at 1000.0005 still
// fits.
constexpr double kEps = 0.001;

const char* kindWord(ObjectKind k) {
  switch (k) {
    case ObjectKind::Memo: return "memo";
    case ObjectKind::Line: return "line";
    case ObjectKind::Rect: return "rect";
    case ObjectKind::Picture: return "picture";
    case ObjectKind::QrCode: return "qrcode";
  }
  return "object";
}

// Canonical text of a key value, so that equal numbers of different kinds
// (an integer 5 and the amount 5.0000) find each other.
void appendKey(std::string& out, const Value& v) {
  switch (v.kind()) {
    // Null keys equal one another, so a detail row with a null key belongs to a master row with a
    // null key.
    case Value::Kind::Null: out += "z"; break;
    case Value::Kind::Bool: out += v.asBool() ? "b1" : "b0"; break;
    case Value::Kind::Integer: out += "n" + std::to_string(v.asInteger()) + "0000"; break;
    case Value::Kind::Money: out += "n" + std::to_string(v.asMoney().units); break;
    case Value::Kind::Float: {
      double d = v.asFloat();
      double units = d * 10000;
      // A float that is a whole number of ten-thousandths takes the amount's form: 2.5 becomes
      // 25000 and "n25000". The range is tested first because casting a double too large for the
      // integer type is undefined.
      if (std::abs(units) < 9e15 && units == static_cast<double>(static_cast<long long>(units)))
        out += "n" + std::to_string(static_cast<long long>(units));
      else
        out += "f" + displayText(v);
      break;
    }
    case Value::Kind::Text: out += "t" + v.asText(); break;
    case Value::Kind::DateTime:
      out += "d" + std::to_string(v.asDateTime().date) + "." + std::to_string(v.asDateTime().millis);
      break;
    // Written as a DateTime with millis 0, so that a plain date finds the same date at midnight.
    case Value::Kind::IntDate: out += "d" + std::to_string(v.asIntDate().value) + ".0"; break;
  }
  // Ends each part, so that the keys ("a", "bc") and ("ab", "c") stay different.
  out.push_back('\x1f');
}

DateTime localNow() {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t t = system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  // The date is packed as year, month and day digits, the time as milliseconds since midnight:
  // 14:30:15.250 is 52215 * 1000 + 250 = 52215250.
  return DateTime{(tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday,
                  static_cast<std::int32_t>((tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec) * 1000 + ms)};
}

}  // namespace

struct BandState;

// The cursor of one bound dataset, shared by the bands and texts that use it. A row of -1 makes
// its fields read as null. The dataset itself is not owned.
struct DataState {
  std::string name;
  const DataSet* ds = nullptr;
  long row = -1;
};

// The accumulator of one aggregate in one text, so two texts with the same SUM count separately.
// Rows of the target band feed it; except for RUNSUM, printing the holder sets it back to zero.
struct AggState {
  ExprOp op = ExprOp::Sum;
  const Expr* value = nullptr;  // null for COUNT
  const Expr* condition = nullptr;
  BandState* target = nullptr;
  BandState* holder = nullptr;
  // Starts as a number, so a SUM that met no rows prints as zero, not as null.
  Value acc = Value::integer(0);
};

// One object's state during a render. Hooks change the copy in obj, never the template, and what
// they change stays for later prints and for the second pass until they change it again.
struct ObjState {
  ReportObject obj;
  BandState* band = nullptr;
  std::vector<TextPart> parts;  // memo texts with expressions
  bool literal = false;         // text prints as it stands
  // Made when the memo is first measured, then reused for later rows.
  std::unique_ptr<MemoText> layout;
  // Filled by prepare and read by drawObject, so a band must be prepared before it is drawn.
  std::string resolved;
  double height = 0;  // height for this print
  double designWidth = 0, designHeight = 0;  // as the template places it
  // Indexes into data_ and that dataset's fields; -1 means that the code uses its own text.
  long qrData = -1, qrField = -1;
  std::string qrText;
  std::shared_ptr<const QrMatrix> qr;
  // Needed because qr is null both before the first encoding and after an empty text.
  bool qrEncoded = false;
};

// One band with its links to other bands. The pointers do not own; Run::bands_ does. Which members
// are in use depends on the band's kind.
struct BandState {
  const Band* band = nullptr;
  std::vector<ObjState> objects;
  // Data bands.
  DataState* data = nullptr;
  BandState* master = nullptr;
  std::vector<BandState*> details;
  // Outermost group first, in template order; a change at one level also restarts the deeper ones.
  std::vector<BandState*> groups;
  BandState* header = nullptr;
  BandState* footer = nullptr;
  std::vector<std::pair<long, long>> keyFields;  // (detail field, master field)
  bool indexBuilt = false;
  // Row numbers of a detail dataset by the text of their key fields. Built on first use and kept
  // for both passes.
  std::unordered_map<std::string, std::vector<std::size_t>> index;
  std::vector<AggState*> aggsTargeting;
  // The 1-based number of the row within the current run of this data band, 0 before its first
  // row.
  long line = 0;
  // Bands that belong to a data band (headers, footers, groups).
  BandState* owner = nullptr;
  // Group headers.
  ExprPtr condition;
  // The condition's value when the group was opened; compared only while open is true.
  Value key;
  bool open = false;
  BandState* groupFooter = nullptr;
  // Every band.
  std::vector<AggState*> aggsHeld;
};

// One render from binding to finished file. As the EvalContext it answers evaluate's questions
// about fields, names and aggregates from its current cursors and counters.
class Run : public EvalContext {
public:
  explicit Run(Report& r);
  RenderResult render(const std::filesystem::path& file);

  Value fieldValue(const Expr& node) override;
  Value nameValue(const Expr& node) override;
  Value aggregateValue(const Expr& node) override;

  Value currentValue(std::string_view dataSet, std::string_view field) const;
  void bindText(ObjState& o, bool allowAggregates);
  int page() const { return page_; }
  bool isFinalPass() const { return drawing_; }

private:
  std::string label(const ObjState& o) const {
    return std::string(kindWord(o.obj.kind())) + " \"" + o.obj.name + "\" on band \"" + o.band->band->name + "\"";
  }
  DataState* findData(std::string_view name);
  void bindExpr(Expr& e, BandState* holder, bool allowAggregates, const std::string& where);
  BandState* bandNamed(std::string_view name);

  void execute();
  void resetPass();
  void beginPage(bool first);
  void endPage(bool last);
  void newPage();
  void placeFixed(BandState& b);
  template <typename Placed>
  void printBand(BandState& b, Placed onPlaced);
  void printBand(BandState& b) {
    printBand(b, [] {});
  }
  double prepare(BandState& b, bool callHooks);
  void draw(BandState& b, double y);
  void drawObject(ObjState& o, const Box& box);
  void afterPrint(BandState& b);
  void runData(BandState& d);
  void closeGroups(BandState& d, std::size_t from);
  void accumulate(BandState& target, bool selfHeld);
  const std::vector<std::size_t>* detailRows(BandState& d);
  std::string resolveText(ObjState& o);
  MemoText& layoutOf(ObjState& o);

  Report& report_;
  // The elements are held by unique_ptr, so pointers to them stay valid while the vectors grow.
  // Expressions hold indexes into data_, vars_ and aggs_, so entries must not be reordered or
  // removed after binding.
  std::vector<std::unique_ptr<DataState>> data_;
  std::vector<std::unique_ptr<BandState>> bands_;
  std::vector<std::unique_ptr<AggState>> aggs_;
  std::vector<Value> vars_;
  std::unordered_map<std::string, std::size_t> varIndex_;
  std::vector<BandState*> masters_;
  BandState *title_ = nullptr, *pageHeader_ = nullptr, *columnHeader_ = nullptr, *summary_ = nullptr,
            *pageFooter_ = nullptr;
  // The data bands whose rows are being printed, innermost last. It gives Line a meaning in bands
  // without an owner, such as a page header printed by a break in mid-data.
  std::vector<BandState*> activeData_;
  // The object whose text is being resolved, null at other times, as when a row is added to
  // aggregates.
  const ObjState* evaluating_ = nullptr;
  bool usesTotalPages_ = false;
  // Fixed at the end of binding. A hook that brings in TotalPages later cannot start a count pass
  // any more.
  bool twoPass_ = false;
  DateTime now_;

  TextSystem fonts_;  // measures stretching memos; drawing has its own
  PictureCache pictures_;  // finds faulty pictures where they are placed
  PageWriter* writer_ = nullptr;
  RecordedPage current_;
  bool drawing_ = false;
  int page_ = 0;
  int totalPages_ = 0;
  double pageW_ = 0, pageH_ = 0, marginL_ = 0, marginT_ = 0, marginB_ = 0;
  // y_ is where the next band goes, contentTop_ the line below the page's headers, and limit_ the
  // lowest edge for flowing bands. While y_ equals contentTop_ the page holds no flowing band yet.
  double y_ = 0, contentTop_ = 0, limit_ = 0;
};

// ---------------------------------------------------------------------------
// Binding

Run::Run(Report& r) : report_(r), now_(r.now_ ? *r.now_ : localNow()), pictures_(r.reportsFolder_) {
  const Template& t = r.template_;
  for (const auto& v : t.variables) {
    varIndex_[lowerName(v.name)] = vars_.size();
    vars_.push_back(Value::text(v.value));
  }
  // Values set on the report replace the template's own; names the template does not declare are
  // added, so expressions can use them too.
  for (const auto& [name, value] : r.variables_) {
    auto it = varIndex_.find(name);
    if (it != varIndex_.end()) {
      vars_[it->second] = value;
    } else {
      varIndex_[name] = vars_.size();
      vars_.push_back(value);
    }
  }
  for (const auto& [name, ds] : r.dataSets_) {
    auto d = std::make_unique<DataState>();
    d->name = name;
    d->ds = ds;
    data_.push_back(std::move(d));
  }

  for (const auto& b : t.bands) {
    auto bs = std::make_unique<BandState>();
    bs->band = &b;
    // Sized once and never grown: drawObject finds an object's index by pointer arithmetic, and
    // other code keeps pointers to these objects.
    bs->objects.resize(b.objects.size());
    for (std::size_t i = 0; i < b.objects.size(); ++i) {
      bs->objects[i].obj = b.objects[i];
      bs->objects[i].designWidth = b.objects[i].width;
      bs->objects[i].designHeight = b.objects[i].height;
      bs->objects[i].band = bs.get();
    }
    bands_.push_back(std::move(bs));
  }

  for (auto& bp : bands_) {
    BandState& b = *bp;
    const Band& def = *b.band;
    switch (def.kind) {
      case BandKind::ReportTitle: title_ = &b; break;
      case BandKind::PageHeader: pageHeader_ = &b; break;
      case BandKind::ColumnHeader: columnHeader_ = &b; break;
      case BandKind::ReportSummary: summary_ = &b; break;
      case BandKind::PageFooter: pageFooter_ = &b; break;
      case BandKind::MasterData:
      case BandKind::DetailData: {
        b.data = findData(def.dataSet);
        if (!b.data) throw ReportError("band \"" + def.name + "\": dataset \"" + def.dataSet + "\" is not bound");
        if (def.kind == BandKind::MasterData) {
          masters_.push_back(&b);
        } else {
          // The key lookup below reads the master's dataset, so the master band must have been
          // handled earlier in this loop.
          b.master = bandNamed(def.master);
          b.master->details.push_back(&b);
          for (const auto& k : def.keys) {
            long df = b.data->ds->fieldIndex(k.detailField);
            long mf = b.master->data->ds->fieldIndex(k.masterField);
            if (df < 0)
              throw ReportError("band \"" + def.name + "\": dataset \"" + def.dataSet + "\" has no field \"" +
                                k.detailField + "\"");
            if (mf < 0)
              throw ReportError("band \"" + def.name + "\": dataset \"" + b.master->band->dataSet +
                                "\" has no field \"" + k.masterField + "\"");
            b.keyFields.emplace_back(df, mf);
          }
        }
        break;
      }
      case BandKind::GroupHeader: {
        b.owner = bandNamed(def.dataBand);
        b.owner->groups.push_back(&b);
        try {
          b.condition = parseExpression(def.condition);
        } catch (const ExpressionError& e) {
          throw ReportError("band \"" + def.name + "\": condition: " + e.what());
        }
        // Aggregates are refused here: a condition is evaluated to decide where a group starts,
        // before the new row is added to any sum.
        bindExpr(*b.condition, &b, false, "band \"" + def.name + "\"");
        break;
      }
      case BandKind::DataHeader:
        b.owner = bandNamed(def.dataBand);
        b.owner->header = &b;
        break;
      case BandKind::DataFooter:
        b.owner = bandNamed(def.dataBand);
        b.owner->footer = &b;
        break;
      case BandKind::GroupFooter: break;
    }
  }
  // A second loop, because a footer takes its owner from its group header, and that link is
  // complete only once the first loop has seen the header.
  for (auto& bp : bands_) {
    if (bp->band->kind != BandKind::GroupFooter) continue;
    BandState* header = bandNamed(bp->band->group);
    header->groupFooter = bp.get();
    bp->owner = header->owner;
  }

  for (auto& bp : bands_) {
    for (auto& o : bp->objects) {
      if (Memo* m = o.obj.memo()) {
        if (!m->allowExpressions) {
          o.literal = true;
          continue;
        }
        try {
          o.parts = parseMemoText(m->text);
        } catch (const ExpressionError& e) {
          throw ReportError(label(o) + ": " + e.what());
        }
        bindText(o, true);
      } else if (QrCode* q = o.obj.qrCode()) {
        if (q->dataSet.empty()) continue;
        DataState* d = findData(q->dataSet);
        if (!d) throw ReportError(label(o) + ": dataset \"" + q->dataSet + "\" is not bound");
        o.qrData = static_cast<long>(std::find_if(data_.begin(), data_.end(), [&](auto& p) { return p.get() == d; }) -
                                     data_.begin());
        o.qrField = d->ds->fieldIndex(q->dataField);
        if (o.qrField < 0) throw ReportError(label(o) + ": dataset \"" + q->dataSet + "\" has no field \"" + q->dataField + "\"");
      }
    }
  }
  // Hooks can still bind texts later, but by then the number of passes must be settled.
  twoPass_ = usesTotalPages_;
}

// Bound names are stored in lower case, so lowering the wanted name makes the search ignore case.
// Returns null when nothing matches; callers report that with their own context.
DataState* Run::findData(std::string_view name) {
  std::string key = lowerName(name);
  for (auto& d : data_)
    if (d->name == key) return d.get();
  return nullptr;
}

// Returns the first band of that name and throws instead of returning null, so callers use the
// result unchecked.
BandState* Run::bandNamed(std::string_view name) {
  for (auto& b : bands_)
    if (sameName(b->band->name, name)) return b.get();
  throw ReportError("no band named \"" + std::string(name) + "\"");
}

void Run::bindText(ObjState& o, bool allowAggregates) {
  for (auto& part : o.parts)
    if (part.expr) bindExpr(*part.expr, o.band, allowAggregates, label(o));
}

// Writes indexes into the expression's nodes so that evaluation needs no search by name. Unknown
// datasets, fields and bands fail here; an unknown plain name is left to the callback at
// evaluation. The holder matters to aggregates only, as the band whose printing resets them.
void Run::bindExpr(Expr& root, BandState* holder, bool allowAggregates, const std::string& where) {
  forEachNode(root, [&](Expr& e) {
    switch (e.op) {
      case ExprOp::Field: {
        DataState* d = findData(e.name);
        if (!d) throw ReportError(where + ": dataset \"" + e.name + "\" is not bound");
        long f = d->ds->fieldIndex(e.field);
        if (f < 0) throw ReportError(where + ": dataset \"" + e.name + "\" has no field \"" + e.field + "\"");
        e.binding = static_cast<long>(std::find_if(data_.begin(), data_.end(), [&](auto& p) { return p.get() == d; }) -
                                      data_.begin());
        e.binding2 = f;
        break;
      }
      case ExprOp::Name: {
        auto it = varIndex_.find(lowerName(e.name));
        // Variables are tried first, so one named Page hides the built-in page number.
        if (it != varIndex_.end()) e.binding = static_cast<long>(it->second);
        else if (sameName(e.name, "Page")) e.binding = kNamePage;
        else if (sameName(e.name, "TotalPages")) {
          e.binding = kNameTotalPages;
          usesTotalPages_ = true;
        } else if (sameName(e.name, "Line")) e.binding = kNameLine;
        else if (sameName(e.name, "Date")) e.binding = kNameDate;
        else if (sameName(e.name, "Now")) e.binding = kNameNow;
        else e.binding = kNameCallback;
        break;
      }
      case ExprOp::Sum:
      case ExprOp::Count:
      case ExprOp::RunSum: {
        if (!allowAggregates) throw ReportError(where + ": SUM, COUNT and RUNSUM cannot be used here");
        for (const auto& a : e.args) {
          bool nested = false;
          // Looks through the whole argument, not just its top node, so that an aggregate buried
          // in a sum or a call is found as well.
          forEachNode(static_cast<const Expr&>(*a), [&](const Expr& n) { nested = nested || n.isAggregate(); });
          if (nested) throw ReportError(where + ": an aggregate cannot hold another aggregate");
        }
        BandState* target = bandNamed(e.name);
        if (!target->band->isData()) throw ReportError(where + ": \"" + e.name + "\" is not a data band");
        auto agg = std::make_unique<AggState>();
        agg->op = e.op;
        agg->value = e.aggregateValue();
        agg->condition = e.aggregateCondition();
        agg->target = target;
        agg->holder = holder;
        // Registered twice: accumulate goes through the target's list to add a row, afterPrint
        // through the holder's to reset.
        target->aggsTargeting.push_back(agg.get());
        holder->aggsHeld.push_back(agg.get());
        e.binding = static_cast<long>(aggs_.size());
        aggs_.push_back(std::move(agg));
        break;
      }
      default: break;
    }
  });
}

// ---------------------------------------------------------------------------
// Evaluation

Value Run::fieldValue(const Expr& node) {
  const DataState& d = *data_[static_cast<std::size_t>(node.binding)];
  if (d.row < 0) return Value();
  return d.ds->value(static_cast<std::size_t>(d.row), static_cast<std::size_t>(node.binding2));
}

// Variables come by index and built-in names by their negative codes. Anything else is put to the
// callback on each evaluation, in both passes, and is an error when the callback has no value for
// it.
Value Run::nameValue(const Expr& node) {
  if (node.binding >= 0) return vars_[static_cast<std::size_t>(node.binding)];
  switch (node.binding) {
    case kNamePage: return Value::integer(page_);
    case kNameTotalPages:
      // Reached when a hook's text brings in TotalPages although no template text did; no count
      // exists then, so it fails rather than print 0.
      if (!twoPass_) throw ReportError("TotalPages is known only when the template's own texts use it");
      return Value::integer(totalPages_);
    case kNameLine: {
      const BandState* b = evaluating_ ? evaluating_->band : nullptr;
      // Headers, footers and groups take the line of the data band they belong to. A band without
      // one falls back to the innermost data band being printed, and outside any data to 0.
      if (b && !b->band->isData()) b = b->owner;
      if (!b && !activeData_.empty()) b = activeData_.back();
      return Value::integer(b ? b->line : 0);
    }
    case kNameDate: return Value::dateTime(DateTime{now_.date, 0});
    case kNameNow: return Value::dateTime(now_);
    default: break;
  }
  if (report_.callback_) {
    if (auto v = report_.callback_(node.name)) return *v;
  }
  throw ReportError("unknown name \"" + node.name + "\"");
}

// Gives the sum as it stands now; what it includes depends on when accumulate ran relative to this
// print.
Value Run::aggregateValue(const Expr& node) { return aggs_[static_cast<std::size_t>(node.binding)]->acc; }

// Searches by name at call time, for hooks and callbacks that have no bound expression. The value
// is that of the cursor's present row, null when there is none.
Value Run::currentValue(std::string_view dataSet, std::string_view field) const {
  std::string key = lowerName(dataSet);
  for (const auto& d : data_) {
    if (d->name != key) continue;
    long f = d->ds->fieldIndex(field);
    if (f < 0) throw ReportError("dataset \"" + std::string(dataSet) + "\" has no field \"" + std::string(field) + "\"");
    if (d->row < 0) return Value();
    return d->ds->value(static_cast<std::size_t>(d->row), static_cast<std::size_t>(f));
  }
  throw ReportError("dataset \"" + std::string(dataSet) + "\" is not bound");
}

// Joins a memo's literal pieces and formatted values into the text to print. It has no memory of
// earlier prints, so it may run again after a page break and then picks up the new page number.
std::string Run::resolveText(ObjState& o) {
  const Memo& m = *o.obj.memo();
  if (o.literal) return m.text;
  std::string out;
  // Lets Line find this object's band while the parts are evaluated.
  evaluating_ = &o;
  try {
    for (const auto& part : o.parts) {
      if (!part.expr) {
        out += part.literal;
        continue;
      }
      Value v = evaluate(*part.expr, *this);
      // Drops just the value; the words around it still print.
      if (m.hideZeros && v.isNumber() && compareValues(v, Value::integer(0)) == 0) continue;
      // Each value is isolated from the memo's own words (see Bidi.h):
      // numbers and dates read left to right whatever surrounds them, texts
      // in the direction of their first letter.
      if (m.format.kind == DisplayFormat::Kind::Number && v.isNumber()) {
        out += isolateLeftToRight(formatNumber(v, m.format.pattern));
      } else if (m.format.kind == DisplayFormat::Kind::Date &&
                 (v.kind() == Value::Kind::DateTime || v.kind() == Value::Kind::IntDate ||
                  v.kind() == Value::Kind::Integer)) {
        out += isolateLeftToRight(formatDate(v, m.format.pattern));
      } else if (v.kind() == Value::Kind::Text) {
        out += isolateFirstStrong(displayText(v));
      } else {
        out += isolateLeftToRight(displayText(v));
      }
    }
  } catch (const ReportError& e) {
    evaluating_ = nullptr;
    throw ReportError(label(o) + ": " + e.what());
  }
  evaluating_ = nullptr;
  return out;
}

// Adds the target's current row to its aggregates. runData calls it twice a row: with selfHeld
// true before the band prints, for aggregates on the band itself, and with false once the band is
// placed, for the others. The cursor must be on that row.
void Run::accumulate(BandState& target, bool selfHeld) {
  for (AggState* a : target.aggsTargeting) {
    if ((a->holder == a->target) != selfHeld) continue;
    try {
      // The condition comes before the value, so a value that would fail is never evaluated for a
      // row left out.
      if (a->condition && !isTrue(evaluate(*a->condition, *this))) continue;
      if (a->op == ExprOp::Count) {
        a->acc = addValues(a->acc, Value::integer(1));
        continue;
      }
      Value v = evaluate(*a->value, *this);
      // Nulls are passed over rather than turning the sum into null. COUNT has already finished
      // above, so it counts the row either way.
      if (v.isNull()) continue;
      if (!v.isNumber()) throw ReportError("SUM and RUNSUM need numbers");
      a->acc = addValues(a->acc, v);
    } catch (const ReportError& e) {
      throw ReportError("aggregate over band \"" + target.band->name + "\" in band \"" + a->holder->band->name +
                        "\": " + e.what());
    }
  }
}

// ---------------------------------------------------------------------------
// Layout

MemoText& Run::layoutOf(ObjState& o) {
  if (!o.layout) o.layout = std::make_unique<MemoText>(fonts_, *o.obj.memo(), o.obj.width);
  return *o.layout;
}

// Runs the hooks, resolves texts and returns the height the band needs, leaving the heights and
// texts in the objects for draw. It changes neither y_ nor the page, so printBand can call it
// before deciding where the band goes.
double Run::prepare(BandState& b, bool callHooks) {
  double h = b.band->height;
  bool anyBandStretch = false;
  for (auto& o : b.objects) {
    // Hooks come first because they may change the text, visibility or height that the rest of the
    // loop uses.
    if (callHooks && report_.hook_) {
      PrintObject po(*this, o);
      report_.hook_(po);
    }
    o.height = o.obj.height;
    if (!o.obj.visible) continue;
    const Memo* m = o.obj.memo();
    if (!m) continue;
    bool stretches = m->stretch != StretchMode::None;
    // In the count pass a memo that cannot stretch has no say in the page breaks, so its text is
    // not evaluated, and an error in it shows only in the draw pass.
    if (!drawing_ && !stretches) continue;
    o.resolved = resolveText(o);
    if (stretches) {
      MemoText& t = layoutOf(o);
      t.setText(o.resolved);
      // Never less than designed: a 20-high memo with gapY 2 and 30 of text becomes max(20, 34) =
      // 34. With top 5 it then makes the band at least 39 high.
      o.height = std::max(o.obj.height, t.textHeight() + 2 * m->gapY);
      h = std::max(h, o.obj.top + o.height);
      anyBandStretch = anyBandStretch || m->stretch == StretchMode::Band;
    }
  }
  // A loop of its own, because h is final only when the last memo has been measured. With h = 39,
  // a band-stretching memo at top 10 becomes at least 29 high.
  if (anyBandStretch) {
    for (auto& o : b.objects) {
      const Memo* m = o.obj.memo();
      if (m && o.obj.visible && m->stretch == StretchMode::Band) o.height = std::max(o.height, h - o.obj.top);
    }
  }
  return h;
}

// Turns band-relative positions into page positions: the left margin is added here, while y comes
// in as a page coordinate. The count pass leaves at once and records nothing.
void Run::draw(BandState& b, double y) {
  if (!drawing_) return;
  for (auto& o : b.objects) {
    if (!o.obj.visible) continue;
    drawObject(o, Box{marginL_ + o.obj.left, y + o.obj.top, o.obj.width, o.height});
  }
}

void Run::drawObject(ObjState& o, const Box& box) {
  const ReportObject& obj = o.obj;
  // The style comes from the template's own object, which hooks never touch.
  const ReportObject* style = &o.band->band->objects[static_cast<std::size_t>(&o - o.band->objects.data())];
  // The op points at the template's object and not at o.obj, because the page may be drawn later
  // on another thread while hooks are already changing o.obj for following rows. What differs per
  // print is copied into the op.
  DrawOp op{style, box, {}, {}};
  switch (obj.kind()) {
    case ObjectKind::Memo: op.text = o.resolved; break;
    case ObjectKind::Line:
    case ObjectKind::Rect: break;
    case ObjectKind::Picture:
      try {
        // The picture itself is not used here; loading it now makes a faulty file fail with the
        // object's name in the message.
        pictures_.get(std::get<Picture>(obj.content).file);
      } catch (const ReportError& e) {
        throw ReportError(label(o) + ": " + e.what());
      }
      break;
    case ObjectKind::QrCode: {
      const QrCode& q = *obj.qrCode();
      std::string text = q.text;
      if (o.qrData >= 0) {
        const DataState& d = *data_[static_cast<std::size_t>(o.qrData)];
        // No current row gives an empty text, and so no code.
        text = d.row < 0 ? std::string()
                         : displayText(d.ds->value(static_cast<std::size_t>(d.row), static_cast<std::size_t>(o.qrField)));
      }
      // Encodes again only when the text has changed. Prints with the same text share one matrix,
      // which is const because recorded pages may be read on other threads.
      if (!o.qrEncoded || text != o.qrText) {
        o.qrText = text;
        auto m = encodeQr(text);
        o.qr = m ? std::make_shared<const QrMatrix>(std::move(*m)) : nullptr;
        o.qrEncoded = true;
        if (!o.qr && !text.empty()) throw ReportError(label(o) + ": the text is too long for a QR code");
      }
      // The code decides the object's size, as its drawn bitmap would; an
      // empty text keeps the designed box, whatever an earlier row drew.
      const double side =
          o.qr ? static_cast<double>(o.qr->size + 2 * q.codeParams.margin) * q.codeParams.pixelSize : 0;
      // A matrix of 21 modules with margin 4 and pixel size 3 gives (21 + 8) * 3 = 87 for both
      // sides. The designed size is kept apart because this overwrites the object's own.
      o.obj.width = o.qr ? side : o.designWidth;
      o.obj.height = o.qr ? side : o.designHeight;
      op.box.w = o.obj.width;
      op.box.h = o.obj.height;
      op.qr = o.qr;
      break;
    }
  }
  current_.ops.push_back(std::move(op));
}

// Runs after the band is drawn, so the printed text still had the full sums. RUNSUM is passed over
// here because runData restarts it.
void Run::afterPrint(BandState& b) {
  for (AggState* a : b.aggsHeld)
    if (a->op != ExprOp::RunSum) a->acc = Value::integer(0);
}

// Places a band without testing for a page break. beginPage relies on that: a break from here
// would start another page, which would place the same headers again.
void Run::placeFixed(BandState& b) {
  double h = prepare(b, true);
  draw(b, y_);
  y_ += h;
  afterPrint(b);
}

// Places a flowing band, starting a new page when it does not fit. The order matters: onPlaced
// runs after a possible break, so a row that moved to the next page is missing from the old page's
// footer sums, and the band's own aggregates are reset last, after its text is final.
template <typename Placed>
void Run::printBand(BandState& b, Placed onPlaced) {
  // Ignored while the page holds nothing below its headers, which would otherwise leave an empty
  // page behind.
  if (b.band->startNewPage && y_ > contentTop_ + kEps) newPage();
  double h = prepare(b, true);
  // With a limit of 1000, a 30-high band at y 980 would end at 1010 and moves on. On a page still
  // empty it is placed even if too tall, since another page would offer no more room and the
  // breaks would not end.
  if (y_ + h > limit_ + kEps && y_ > contentTop_ + kEps) {
    newPage();
    h = prepare(b, false);  // again for the new page's numbers; hooks have run
  }
  draw(b, y_);
  y_ += h;
  onPlaced();
  afterPrint(b);
}

void Run::beginPage(bool first) {
  // Counted before any header is placed, so that their texts see the new page's number.
  ++page_;
  if (drawing_) current_ = RecordedPage{page_, {}};
  y_ = marginT_;
  const Page& p = report_.template_.page;
  if (first && title_ && p.titleBeforeHeader) placeFixed(*title_);
  if (pageHeader_ && (page_ > 1 || pageHeader_->band->printOnFirstPage)) placeFixed(*pageHeader_);
  if (first && title_ && !p.titleBeforeHeader) placeFixed(*title_);
  if (columnHeader_) placeFixed(*columnHeader_);
  // Taken after the headers, and on the first page after the title, because their heights vary
  // from page to page.
  contentTop_ = y_;
}

void Run::endPage(bool last) {
  // A report of a single page is both first and last, so its footer needs both flags.
  if (pageFooter_ && (page_ > 1 || pageFooter_->band->printOnFirstPage) && (!last || pageFooter_->band->printOnLastPage)) {
    double h = prepare(*pageFooter_, true);
    // Set from the bottom margin instead of y_, so it stands at the page's foot however little the
    // page holds.
    draw(*pageFooter_, pageH_ - marginB_ - h);
    afterPrint(*pageFooter_);
  }
  // Moves the page away; beginPage gives current_ a fresh one before anything else is recorded.
  if (drawing_) writer_->add(std::move(current_));
}

void Run::newPage() {
  endPage(false);
  beginPage(false);
}

// Finds the detail rows of the master's current row, in dataset order, or null when there are
// none. The first call indexes the whole detail dataset, so later master rows need one lookup
// instead of a scan. The returned list stays valid because the index does not change once built.
const std::vector<std::size_t>* Run::detailRows(BandState& d) {
  if (!d.indexBuilt) {
    const DataSet& ds = *d.data->ds;
    std::string key;
    for (std::size_t r = 0; r < ds.rowCount(); ++r) {
      key.clear();
      for (auto [df, mf] : d.keyFields) appendKey(key, ds.value(r, static_cast<std::size_t>(df)));
      d.index[key].push_back(r);
    }
    d.indexBuilt = true;
  }
  const DataState& m = *d.master->data;
  if (m.row < 0) return nullptr;
  std::string key;
  // Walks the same field pairs in the same order as the index did; otherwise equal keys would give
  // different texts.
  for (auto [df, mf] : d.keyFields)
    appendKey(key, m.ds->value(static_cast<std::size_t>(m.row), static_cast<std::size_t>(mf)));
  auto it = d.index.find(key);
  return it == d.index.end() ? nullptr : &it->second;
}

// Closes the open groups from the innermost out to level from: with three groups and from = 1,
// level 2 goes first, then level 1. The caller must have put the cursor on the group's last row,
// because the footers read it.
void Run::closeGroups(BandState& d, std::size_t from) {
  for (std::size_t k = d.groups.size(); k-- > from;) {
    BandState& g = *d.groups[k];
    if (!g.open) continue;
    if (g.groupFooter) printBand(*g.groupFooter);
    g.open = false;
  }
}

// Prints one run of a data band: its whole dataset for a master, the rows matching the master's
// current row for a detail. It calls itself for the details under each row, so nesting follows the
// bands' links.
void Run::runData(BandState& d) {
  const std::vector<std::size_t>* rows = nullptr;
  std::size_t count = d.data->ds->rowCount();
  if (d.master) {
    rows = detailRows(d);
    count = rows ? rows->size() : 0;
  }
  auto rowAt = [&](std::size_t i) { return rows ? (*rows)[i] : i; };
  for (AggState* a : d.aggsTargeting)
    if (a->op == ExprOp::RunSum) a->acc = Value::integer(0);
  d.line = 0;
  // A run without rows prints nothing, not even the data header or footer.
  if (count == 0) {
    // Otherwise texts would show the last detail row of an earlier master row.
    if (d.master) d.data->row = -1;
    return;
  }
  // Set before the header prints, so that the header can show fields of the first row.
  d.data->row = static_cast<long>(rowAt(0));
  if (d.header) printBand(*d.header);
  for (std::size_t i = 0; i < count; ++i) {
    const long row = static_cast<long>(rowAt(i));
    if (!d.groups.empty()) {
      // The conditions must be evaluated on the new row to be compared with the keys of the open
      // groups.
      d.data->row = row;
      std::vector<Value> keys;
      for (BandState* g : d.groups) {
        try {
          keys.push_back(evaluate(*g->condition, *this));
        } catch (const ReportError& e) {
          throw ReportError("band \"" + g->band->name + "\": condition: " + e.what());
        }
      }
      // Stands for "no change". The loop below lowers it to the outermost level that differs: with
      // groups region and city, a new region gives 0 and restarts both, a new city gives 1 and
      // restarts the city only.
      std::size_t changed = d.groups.size();
      for (std::size_t k = 0; k < d.groups.size(); ++k) {
        BandState& g = *d.groups[k];
        bool same = false;
        if (g.open) {
          try {
            same = compareValues(g.key, keys[k]) == 0;
          } catch (const ReportError&) {
            same = false;  // values of different kinds: a new group
          }
        }
        if (!same) {
          changed = k;
          break;
        }
      }
      if (changed < d.groups.size()) {
        if (i > 0) {
          // If rows 0 to 4 form a group and row 5 starts the next, the cursor goes back to 4 for
          // the footers and then to 5 for the new headers. The line number is still that of the
          // old row at this point.
          d.data->row = static_cast<long>(rowAt(i - 1));
          closeGroups(d, changed);
        }
        d.data->row = row;
        // Deeper groups open again even if their own key is unchanged, because the group around
        // them is new.
        for (std::size_t k = changed; k < d.groups.size(); ++k) {
          BandState& g = *d.groups[k];
          g.key = keys[k];
          g.open = true;
          printBand(g);
        }
      }
    }
    d.data->row = row;
    d.line = static_cast<long>(i + 1);
    accumulate(d, true);
    // Pushed before printing, since a page break inside printBand prints page bands that may ask
    // for Line; popped after the details, which push themselves on top.
    activeData_.push_back(&d);
    printBand(d, [&] { accumulate(d, false); });
    for (BandState* det : d.details) runData(*det);
    activeData_.pop_back();
  }
  // The cursor is still on the last row, as the footers need. The data footer comes after the
  // innermost and outer group footers.
  closeGroups(d, 0);
  if (d.footer) printBand(*d.footer);
}

// Puts counters, cursors and sums back so that the draw pass starts where the count pass did and
// breaks pages alike. Detail indexes are kept because they depend on the data alone.
void Run::resetPass() {
  page_ = 0;
  activeData_.clear();
  // Starting on the first row lets the title and the first page header show fields before any data
  // band has run.
  for (auto& d : data_) d->row = d->ds->rowCount() > 0 ? 0 : -1;
  for (auto& a : aggs_) a->acc = Value::integer(0);
  for (auto& b : bands_) {
    b->open = false;
    b->key = Value();
    b->line = 0;
  }
}

// One pass over the report. The first page is begun before any data is looked at, so a report with
// empty datasets still has a page; afterwards page_ is the number of pages.
void Run::execute() {
  resetPass();
  beginPage(true);
  for (BandState* m : masters_) runData(*m);
  if (summary_) printBand(*summary_);
  endPage(true);
}

// Works out the page measures in pixels, counts pages if needed, then lays out again while
// recording into the writer.
RenderResult Run::render(const std::filesystem::path& file) {
  const Page& p = report_.template_.page;
  pageW_ = p.printedWidthMm() * kPxPerMm;
  pageH_ = p.printedHeightMm() * kPxPerMm;
  marginL_ = p.leftMargin * kPxPerMm;
  marginT_ = p.topMargin * kPxPerMm;
  marginB_ = p.bottomMargin * kPxPerMm;
  // Keeps the footer's designed height free: a 1100-high page with a bottom margin of 40 and a
  // footer of 60 lets bands run down to 1000. It applies to pages where the footer is not printed,
  // too.
  limit_ = pageH_ - marginB_ - (pageFooter_ ? pageFooter_->band->height : 0);
  if (twoPass_) {
    drawing_ = false;
    execute();
    // Read after the count pass and before the draw pass resets page_.
    totalPages_ = page_;
  }
  drawing_ = true;
  int threads = 1;
  try {
    auto writer = makePageWriter(file, PdfPageSetup{pageW_, pageH_, report_.template_.name, report_.reportsFolder_},
                                 twoPass_ ? totalPages_ : 0, report_.threads_);
    // Borrowed by endPage and cleared before the writer goes, on success and on failure.
    writer_ = writer.get();
    execute();
    writer_ = nullptr;
    threads = writer->finish();
  } catch (...) {
    // Half a PDF is of no use: the file (truncated when one-threaded drawing
    // began) goes, and the writer removes its pieces.
    writer_ = nullptr;
    // The writer was local to the try block, so it is destroyed before this runs and no longer
    // writes the file. The error code keeps a failed removal from replacing the exception thrown
    // on below.
    std::error_code ec;
    std::filesystem::remove(file, ec);
    throw;
  }
  return RenderResult{page_, threads};
}

// ---------------------------------------------------------------------------
// PrintObject

const std::string& PrintObject::name() const { return obj_.obj.name; }
ObjectKind PrintObject::kind() const { return obj_.obj.kind(); }
const std::string& PrintObject::bandName() const { return obj_.band->band->name; }
int PrintObject::tag() const { return obj_.obj.tag; }
void PrintObject::setTag(int tag) { obj_.obj.tag = tag; }
bool PrintObject::isVisible() const { return obj_.obj.visible; }
// The change holds for later rows too, so a hook that hides an object for one row must show it
// again for the next. A hidden object takes no part in the band's height.
void PrintObject::setVisible(bool visible) { obj_.obj.visible = visible; }
int PrintObject::page() const { return run_.page(); }
// Hooks run in both passes of a report that counts its pages. This lets one with effects outside
// the report act once.
bool PrintObject::isFinalPass() const { return run_.isFinalPass(); }

// Gives the text as written, with its expressions unevaluated. The static empty string gives
// objects without a text something to return a reference to.
const std::string& PrintObject::text() const {
  static const std::string empty;
  if (const Memo* m = obj_.obj.memo()) return m->text;
  if (const QrCode* q = obj_.obj.qrCode()) return q->text;
  return empty;
}

void PrintObject::setText(std::string text) {
  if (Memo* m = obj_.obj.memo()) {
    m->text = std::move(text);
    // From now on nothing in the text is evaluated, even if it looks like an expression. Hooks run
    // before texts are resolved, so this already applies to the print in progress.
    obj_.literal = true;
    obj_.parts.clear();
  } else if (QrCode* q = obj_.obj.qrCode()) {
    q->text = std::move(text);
  } else {
    throw ReportError("only memos and QR codes have a text");
  }
}

// Gives a memo a new text with expressions while the report renders. Aggregates are refused,
// because rows printed before this call would be missing from their sums.
void PrintObject::setExpressionText(std::string text) {
  Memo* m = obj_.obj.memo();
  if (!m) throw ReportError("only memos have expressions");
  std::vector<TextPart> parts;
  try {
    // Parsed into a local first, so that a syntax error leaves the memo's old parts in place.
    parts = parseMemoText(text);
  } catch (const ExpressionError& e) {
    // The parser counts from 0, the message from 1.
    throw ReportError("text at character " + std::to_string(e.offset() + 1) + ": " + e.what());
  }
  obj_.parts = std::move(parts);
  run_.bindText(obj_, false);
  m->text = std::move(text);
  m->allowExpressions = true;
  obj_.literal = false;
}

Value PrintObject::fieldValue(std::string_view dataSet, std::string_view field) const {
  return run_.currentValue(dataSet, field);
}

// ---------------------------------------------------------------------------
// Report

Report::Report(Template t) : template_(std::move(t)) {
  // Checked at construction, so rendering can rely on a template that passed. Only the first
  // problem is reported; a negative band or object index means that the problem is not tied to
  // one.
  auto problems = validateTemplate(template_);
  if (!problems.empty()) {
    const auto& p = problems.front();
    std::string where;
    if (p.band >= 0) {
      const Band& b = template_.bands[static_cast<std::size_t>(p.band)];
      where = "band \"" + b.name + "\"";
      if (p.object >= 0) where += ", object \"" + b.objects[static_cast<std::size_t>(p.object)].name + "\"";
      where += ": ";
    }
    throw ReportError("template \"" + template_.name + "\": " + where + p.reason);
  }
}

Report::~Report() = default;

// Kept under the lower-case name, the form in which Run looks variables up; setting a name again
// replaces its value.
void Report::setVariable(std::string_view name, Value value) { variables_[lowerName(name)] = std::move(value); }

// Keeps the address, not a copy: the dataset must live, and stay in place, for as long as this
// report renders from it.
void Report::bindDataSet(std::string_view name, const DataSet& data) { dataSets_[lowerName(name)] = &data; }

RenderResult Report::renderPdf(const std::filesystem::path& file) {
  // A hook or callback could call this in mid-render; a second Run would overwrite active_.
  if (active_) throw ReportError("a report cannot render while it renders");
  // Clears active_ however the render ends, by return or by exception, so that the report can
  // render again and currentValue stops reaching for a finished Run.
  struct Guard {
    Run*& slot;
    ~Guard() { slot = nullptr; }
  } guard{active_};
  // Binding happens here, so an unbound dataset or an unknown field throws before the output file
  // is touched.
  Run run(*this);
  active_ = &run;
  return run.render(file);
}

// Lets a value callback, which is given just a name, read the row being printed. Since active_ is
// set after binding, it is not available while the template is being bound.
Value Report::currentValue(std::string_view dataSet, std::string_view field) const {
  if (!active_) throw ReportError("currentValue is only available while the report renders");
  return active_->currentValue(dataSet, field);
}

}  // namespace report
