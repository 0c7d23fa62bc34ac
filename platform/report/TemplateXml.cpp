// Template files: XML to Template and back; see TemplateXml.h and FORMAT.md.
#include "platform/report/TemplateXml.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>
#include <system_error>
#include <unistd.h>

#include "platform/report/Xml.h"

namespace report {

namespace {

// Converts report templates between XML text and the in-memory model. For reading, the XML is
// parsed into an element tree, which Loader walks, filling default-constructed objects through
// Attrs; the result then goes through validateTemplate, and the first problem is thrown as a
// TemplateError with its line. For writing, Out drops attributes equal to their default, which
// works because the reader starts from the same defaults. Both directions share the enum tables,
// so a new attribute has to be added to the reading and the writing side alike. File saving writes
// a temporary file first and then renames it over the target.
template <typename E>
struct EnumName {
  E value;
  const char* name;
};

// The strings in these tables are the words used in template files, so renaming one makes existing
// files that use it unreadable.
constexpr EnumName<Orientation> kOrientations[] = {{Orientation::Portrait, "portrait"},
                                                   {Orientation::Landscape, "landscape"}};
constexpr EnumName<HAlign> kHAligns[] = {
    {HAlign::Left, "left"}, {HAlign::Center, "center"}, {HAlign::Right, "right"}, {HAlign::Justify, "justify"}};
constexpr EnumName<VAlign> kVAligns[] = {{VAlign::Top, "top"}, {VAlign::Center, "center"}, {VAlign::Bottom, "bottom"}};
constexpr EnumName<StretchMode> kStretch[] = {
    {StretchMode::None, "none"}, {StretchMode::Grow, "grow"}, {StretchMode::Band, "band"}};
constexpr EnumName<LineStyle> kLineStyles[] = {
    {LineStyle::Solid, "solid"}, {LineStyle::Dash, "dash"}, {LineStyle::Dot, "dot"}};
constexpr EnumName<PictureScale> kScales[] = {
    {PictureScale::Fit, "fit"}, {PictureScale::Stretch, "stretch"}, {PictureScale::None, "none"}};
// Also decides the element name of an object. writeObject has "</memo>" as a literal closing tag,
// which must stay in step with the memo entry.
constexpr EnumName<ObjectKind> kObjectElements[] = {{ObjectKind::Memo, "memo"},
                                                    {ObjectKind::Line, "line"},
                                                    {ObjectKind::Rect, "rect"},
                                                    {ObjectKind::Picture, "picture"},
                                                    {ObjectKind::QrCode, "qrcode"}};

// The array size is deduced, so the loop always covers the whole table. A value without an entry
// gives "", which Attrs::choice would refuse on reading, so each new enum value needs its table
// row.
template <typename E, std::size_t N>
const char* enumText(const EnumName<E> (&table)[N], E v) {
  for (const auto& e : table)
    if (e.value == v) return e.name;
  return "";
}

// Without a precision, to_chars gives the shortest text that reads back as exactly the same
// double, such as "0.1", and ignores the locale. Loading a saved file therefore restores the
// number unchanged; 64 characters are ample for that form.
std::string numberText(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string colorText(Color c) {
  static const char* hex = "0123456789ABCDEF";
  std::string s = "#";
  // Each byte becomes two hex digits, high half first: 200 is 12 * 16 + 8 and gives "C8". The
  // colour 255, 128, 0 comes out as "#FF8000".
  for (std::uint8_t b : {c.r, c.g, c.b}) {
    s.push_back(hex[b >> 4]);
    s.push_back(hex[b & 15]);
  }
  return s;
}

// Gives one fixed text for each set of lines, so writeObject can compare two frames by their
// texts. No lines at all is "none" and not an empty text, because a rectangle has all four lines
// by default and their absence has to be written out.
std::string frameText(const Frame& f) {
  if (f.left && f.top && f.right && f.bottom) return "all";
  std::string s;
  auto add = [&](bool on, const char* n) {
    if (!on) return;
    if (!s.empty()) s.push_back(' ');
    s += n;
  };
  add(f.left, "left");
  add(f.top, "top");
  add(f.right, "right");
  add(f.bottom, "bottom");
  return s.empty() ? "none" : s;
}

// The counterpart of Loader::parseKeys. A pair with equal names is shortened to one: the pairs A/A
// and B/C become "A;B=C".
std::string keysText(const std::vector<KeyLink>& keys) {
  std::string s;
  for (const auto& k : keys) {
    if (!s.empty()) s += ";";
    s += k.detailField;
    if (k.masterField != k.detailField) s += "=" + k.masterField;
  }
  return s;
}

// The empty text for Kind::None equals the default given in writeObject, so the attribute is then
// left out.
std::string formatText(const DisplayFormat& f) {
  switch (f.kind) {
    case DisplayFormat::Kind::None: return "";
    case DisplayFormat::Kind::Number: return "number:" + f.pattern;
    case DisplayFormat::Kind::Date: return "date:" + f.pattern;
  }
  return "";
}

// Strips spaces, tabs and newlines at both ends. A text of nothing else gives an empty string,
// which parseKeys then refuses.
std::string trim(std::string_view s) {
  auto b = s.find_first_not_of(" \t\n");
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(" \t\n");
  return std::string(s.substr(b, e - b + 1));
}

// Reads the attributes of one element; every attribute must be taken, or
// finish() refuses it as unknown.
class Attrs {
public:
  // Holds references to the element and the file name, so both must outlive this object. There is
  // one flag in used_ for each attribute, at the same index.
  Attrs(const xml::Element& e, const std::string& file) : e_(e), file_(file), used_(e.attributes.size(), false) {}

  // Being noreturn, it lets the readers below call it in an expression or as a last statement
  // without a return after it.
  [[noreturn]] void fail(int line, const std::string& why) const { throw TemplateError(file_, line, why); }

  // Marks the attribute as known and returns it, or nullptr when it is absent. The typed readers
  // then leave their output untouched, which is how defaults survive.
  const xml::Attribute* take(const char* name) {
    for (std::size_t i = 0; i < e_.attributes.size(); ++i)
      if (e_.attributes[i].name == name) {
        used_[i] = true;
        return &e_.attributes[i];
      }
    return nullptr;
  }
  void text(const char* name, std::string& out) {
    if (auto a = take(name)) out = a->value;
  }
  void number(const char* name, double& out) {
    auto a = take(name);
    if (!a) return;
    double v = 0;
    const char* b = a->value.data();
    const char* end = b + a->value.size();
    auto r = std::from_chars(b, end, v);
    // The whole value must be consumed: "10px" stops at "p" and is refused, and so is an empty
    // value. The isfinite test is needed because from_chars also accepts "inf" and "nan".
    if (r.ec != std::errc() || r.ptr != end || !std::isfinite(v))
      fail(a->line, std::string("attribute ") + name + " must be a number, not \"" + a->value + "\"");
    out = v;
  }
  void integer(const char* name, int& out) {
    auto a = take(name);
    if (!a) return;
    int v = 0;
    const char* b = a->value.data();
    const char* end = b + a->value.size();
    auto r = std::from_chars(b, end, v);
    // "3.5" is refused because parsing stops at the point, and a number too large for int is
    // refused through r.ec.
    if (r.ec != std::errc() || r.ptr != end)
      fail(a->line, std::string("attribute ") + name + " must be a whole number, not \"" + a->value + "\"");
    out = v;
  }
  void boolean(const char* name, bool& out) {
    auto a = take(name);
    if (!a) return;
    if (a->value == "true") out = true;
    else if (a->value == "false") out = false;
    else fail(a->line, std::string("attribute ") + name + " must be true or false, not \"" + a->value + "\"");
  }
  // An empty result means the attribute is absent, so callers keep the colour they already have. A
  // malformed value throws instead.
  std::optional<Color> color(const char* name) {
    auto a = take(name);
    if (!a) return std::nullopt;
    return parseColor(*a);
  }
  // A fill colour, or "none".
  void fill(const char* name, std::optional<Color>& out) {
    auto a = take(name);
    if (!a) return;
    if (a->value == "none") out.reset();
    else out = parseColor(*a);
  }
  Color parseColor(const xml::Attribute& a) const {
    const std::string& v = a.value;
    bool ok = v.size() == 7 && v[0] == '#';
    // The ok test in the loop condition keeps v[i] from being read when the length is wrong. Once
    // all six digits are checked, std::stoi below cannot fail. Both letter cases are accepted,
    // though colorText writes capitals.
    for (std::size_t i = 1; ok && i < 7; ++i) ok = std::isxdigit(static_cast<unsigned char>(v[i]));
    if (!ok) fail(a.line, "attribute " + a.name + " must be a colour #RRGGBB, not \"" + v + "\"");
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(std::stoi(v.substr(i, 2), nullptr, 16)); };
    // The two-digit groups start at 1, 3 and 5, after the "#": "#FF8000" gives 255, 128 and 0.
    return Color{byte(1), byte(3), byte(5)};
  }
  template <typename E, std::size_t N>
  void choice(const char* name, const EnumName<E> (&table)[N], E& out) {
    auto a = take(name);
    if (!a) return;
    for (const auto& e : table)
      if (a->value == e.name) {
        out = e.value;
        return;
      }
    // The allowed words come from the table itself, so the message follows it when a value is
    // added.
    std::string allowed;
    for (const auto& e : table) allowed += std::string(allowed.empty() ? "" : ", ") + e.name;
    fail(a->line, std::string("attribute ") + name + " must be one of " + allowed + ", not \"" + a->value + "\"");
  }
  // Call it after the last take for the element, since an attribute not yet taken by then counts
  // as unknown. The first such attribute in element order is reported.
  void finish() const {
    for (std::size_t i = 0; i < used_.size(); ++i)
      if (!used_[i])
        fail(e_.attributes[i].line, "unknown attribute " + e_.attributes[i].name + " on <" + e_.name + ">");
  }

private:
  const xml::Element& e_;
  const std::string& file_;
  std::vector<bool> used_;
};

// Collects attributes for writing, skipping those equal to their default.
class Out {
public:
  // Writes without comparing to a default; used directly for what must always appear, such as a
  // band's kind and name.
  void put(const char* name, const std::string& v) { s_ += std::string(" ") + name + "=\"" + xml::escapeAttribute(v) + "\""; }
  void text(const char* name, const std::string& v, const std::string& def) {
    if (v != def) put(name, v);
  }
  // Exact comparison is enough here, because a value left at its default is the very same double,
  // and any other value has to be written.
  void number(const char* name, double v, double def) {
    if (v != def) put(name, numberText(v));
  }
  void integer(const char* name, int v, int def) {
    if (v != def) put(name, std::to_string(v));
  }
  void boolean(const char* name, bool v, bool def) {
    if (v != def) put(name, v ? "true" : "false");
  }
  // An unset colour writes nothing. That reads back correctly because the default fill is unset
  // too.
  void color(const char* name, std::optional<Color> v, std::optional<Color> def) {
    if (v && v != def) put(name, colorText(*v));
  }
  template <typename E, std::size_t N>
  void choice(const char* name, const EnumName<E> (&table)[N], E v, E def) {
    if (v != def) put(name, enumText(table, v));
  }
  const std::string& str() const { return s_; }

private:
  std::string s_;
};

// Reads one template. It gathers the line numbers of bands and objects as it goes, so that
// problems found later by validateTemplate can be traced to a place in the file; use a new one for
// each load.
class Loader {
public:
  explicit Loader(const std::string& file) : file_(file) {}

  Template load(std::string_view text) {
    xml::Element root;
    // Syntax errors are rethrown as TemplateError so that callers get the file name and see one
    // exception type for a bad template.
    try {
      root = xml::parse(text);
    } catch (const xml::XmlError& e) {
      throw TemplateError(file_, e.line(), e.what());
    }
    if (root.name != "report") fail(root.line, "the root element must be <report>, not <" + root.name + ">");
    Template t;
    Attrs a(root, file_);
    // A file without a format attribute is read as format 1.
    std::string format = "1";
    a.text("format", format);
    if (format != "1") fail(root.line, "template format " + format + " is not known (this reader knows format 1)");
    a.text("name", t.name);
    a.finish();
    noText(root);
    bool sawPage = false, sawVariables = false;
    for (const auto& child : root.children) {
      if (child.name == "page") {
        if (sawPage) fail(child.line, "a second <page>");
        sawPage = true;
        pageLine_ = child.line;
        readPage(child, t.page);
      } else if (child.name == "variables") {
        if (sawVariables) fail(child.line, "a second <variables>");
        sawVariables = true;
        readVariables(child, t.variables);
      } else if (child.name == "band") {
        t.bands.push_back(readBand(child));
      } else {
        fail(child.line, "unknown element <" + child.name + "> in <report>");
      }
    }
    // Runs after all bands are read, because references may point to bands further down in the
    // file.
    auto problems = validateTemplate(t);
    if (!problems.empty()) {
      const auto& p = problems.front();
      // A band index of -1 stands for the page or variables and maps to the <page> line, or to the
      // root when there is no <page>. Band 2 with object -1 gives bandLines_[2], and band 2 with
      // object 0 gives objectLines_[2][0].
      int line = p.band < 0 ? (pageLine_ ? pageLine_ : root.line)
                 : p.object < 0 ? bandLines_[static_cast<std::size_t>(p.band)]
                                : objectLines_[static_cast<std::size_t>(p.band)][static_cast<std::size_t>(p.object)];
      fail(line, p.reason);
    }
    return t;
  }

private:
  [[noreturn]] void fail(int line, const std::string& why) const { throw TemplateError(file_, line, why); }

  // A textLine of 0 is taken to mean that the element has no text of its own.
  void noText(const xml::Element& e) const {
    if (e.textLine) fail(e.textLine, "text is not allowed directly inside <" + e.name + ">");
  }
  void noChildren(const xml::Element& e) const {
    if (!e.children.empty()) fail(e.children.front().line, "<" + e.name + "> cannot contain <" + e.children.front().name + ">");
  }

  void readPage(const xml::Element& e, Page& p) {
    noText(e);
    noChildren(e);
    Attrs a(e, file_);
    a.number("width", p.width);
    a.number("height", p.height);
    a.choice("orientation", kOrientations, p.orientation);
    a.number("leftMargin", p.leftMargin);
    a.number("topMargin", p.topMargin);
    a.number("rightMargin", p.rightMargin);
    a.number("bottomMargin", p.bottomMargin);
    a.boolean("titleBeforeHeader", p.titleBeforeHeader);
    a.finish();
  }

  void readVariables(const xml::Element& e, std::vector<Variable>& vars) {
    noText(e);
    // A temporary reader from which nothing is taken, so any attribute on <variables> is refused.
    Attrs(e, file_).finish();
    for (const auto& v : e.children) {
      if (v.name != "variable") fail(v.line, "unknown element <" + v.name + "> in <variables>");
      noChildren(v);
      Attrs a(v, file_);
      Variable var;
      a.text("name", var.name);
      a.finish();
      // validateTemplate checks this as well, but its problems carry no index for variables.
      // Testing here lets the error point to the variable's own line.
      if (var.name.empty()) fail(v.line, "a variable needs a name");
      var.value = v.text;
      vars.push_back(std::move(var));
    }
  }

  Band readBand(const xml::Element& e) {
    noText(e);
    Attrs a(e, file_);
    Band b;
    // Taken first because the kind decides which further attributes are allowed.
    auto kindAttr = a.take("kind");
    if (!kindAttr) fail(e.line, "a band needs a kind");
    auto kind = bandKindFromName(kindAttr->value);
    if (!kind) fail(kindAttr->line, "unknown band kind \"" + kindAttr->value + "\"");
    b.kind = *kind;
    a.text("name", b.name);
    a.number("height", b.height);
    a.boolean("startNewPage", b.startNewPage);
    // Only the attributes belonging to the kind are taken, so finish() refuses for example a
    // master on a masterData band. saveTemplateXml has a matching switch, and the two must list
    // the same attributes.
    switch (b.kind) {
      case BandKind::MasterData: a.text("dataSet", b.dataSet); break;
      case BandKind::DetailData: {
        a.text("dataSet", b.dataSet);
        a.text("master", b.master);
        if (auto k = a.take("keys")) b.keys = parseKeys(*k);
        break;
      }
      case BandKind::GroupHeader:
        a.text("dataBand", b.dataBand);
        a.text("condition", b.condition);
        break;
      case BandKind::GroupFooter: a.text("group", b.group); break;
      case BandKind::DataHeader:
      case BandKind::DataFooter: a.text("dataBand", b.dataBand); break;
      case BandKind::PageHeader: a.boolean("printOnFirstPage", b.printOnFirstPage); break;
      case BandKind::PageFooter:
        a.boolean("printOnFirstPage", b.printOnFirstPage);
        a.boolean("printOnLastPage", b.printOnLastPage);
        break;
      default: break;
    }
    a.finish();
    // Both vectors must grow once for each band, in the order load() appends them, since
    // validateTemplate's indexes are used on them directly. The empty entry in objectLines_ keeps
    // that alignment for bands without objects.
    bandLines_.push_back(e.line);
    objectLines_.emplace_back();
    for (const auto& child : e.children) {
      b.objects.push_back(readObject(child));
      objectLines_.back().push_back(child.line);
    }
    return b;
  }

  // "ID; Code=Ref" is cut at the semicolon into "ID", giving ID/ID, and " Code=Ref", giving
  // Code/Ref after trimming. One ";" at the very end is accepted because nothing is left to read,
  // while an empty part elsewhere is refused.
  std::vector<KeyLink> parseKeys(const xml::Attribute& a) {
    std::vector<KeyLink> keys;
    std::string_view s = a.value;
    while (!s.empty()) {
      auto semi = s.find(';');
      std::string_view part = s.substr(0, semi);
      s = semi == std::string_view::npos ? std::string_view() : s.substr(semi + 1);
      auto eq = part.find('=');
      KeyLink k;
      k.detailField = trim(part.substr(0, eq));
      k.masterField = eq == std::string_view::npos ? k.detailField : trim(part.substr(eq + 1));
      if (k.detailField.empty() || k.masterField.empty())
        fail(a.line, "keys must be \"Field\" or \"DetailField=MasterField\" separated by \";\"");
      keys.push_back(std::move(k));
    }
    return keys;
  }

  void readFrame(Attrs& a, Frame& f) {
    if (auto fr = a.take("frame")) {
      // The lines given replace the defaults instead of adding to them; without this reset a
      // rectangle with frame="left" would keep all four lines.
      f.left = f.top = f.right = f.bottom = false;
      std::istringstream words(fr->value);
      std::string w;
      while (words >> w) {
        // Words add up in any order. "none" changes nothing, as the lines are already cleared, and
        // an empty value has the same effect.
        if (w == "all") f.left = f.top = f.right = f.bottom = true;
        else if (w == "none") {}
        else if (w == "left") f.left = true;
        else if (w == "top") f.top = true;
        else if (w == "right") f.right = true;
        else if (w == "bottom") f.bottom = true;
        else a.fail(fr->line, "frame lines are all, none, or some of left top right bottom, not \"" + w + "\"");
      }
    }
    a.number("frameWidth", f.width);
    if (auto c = a.color("frameColor")) f.color = *c;
    a.choice("frameStyle", kLineStyles, f.style);
  }

  ReportObject readObject(const xml::Element& e) {
    std::optional<ObjectKind> kind;
    for (const auto& k : kObjectElements)
      if (e.name == k.name) kind = k.value;
    if (!kind) fail(e.line, "unknown element <" + e.name + "> in <band>");
    noChildren(e);
    // From here on content holds the alternative for this kind, so o.memo(), o.qrCode() and
    // std::get below cannot miss. It also supplies the defaults for absent attributes.
    ReportObject o = ReportObject::make(*kind);
    Attrs a(e, file_);
    a.text("name", o.name);
    a.number("left", o.left);
    a.number("top", o.top);
    a.number("width", o.width);
    a.number("height", o.height);
    a.integer("tag", o.tag);
    a.boolean("visible", o.visible);
    readFrame(a, o.frame);
    a.fill("fill", o.fill);
    // For a memo the element's text is its content; the other kinds keep everything in attributes.
    if (*kind != ObjectKind::Memo) noText(e);
    switch (*kind) {
      case ObjectKind::Memo: {
        Memo& m = *o.memo();
        m.text = e.text;
        a.text("font", m.font.family);
        a.number("fontSize", m.font.size);
        a.boolean("bold", m.font.bold);
        a.boolean("italic", m.font.italic);
        a.boolean("underline", m.font.underline);
        if (auto c = a.color("fontColor")) m.font.color = *c;
        a.choice("align", kHAligns, m.align);
        a.choice("valign", kVAligns, m.valign);
        a.boolean("rtl", m.rtl);
        a.boolean("wrap", m.wrap);
        a.choice("stretch", kStretch, m.stretch);
        if (auto f = a.take("format")) {
          // rfind with position 0 tests for a prefix, and 7 is the length of "number:", so
          // "number:0.00" leaves the pattern "0.00". Whether the pattern itself is valid is
          // checked later by validateTemplate.
          if (f->value.rfind("number:", 0) == 0) m.format = {DisplayFormat::Kind::Number, f->value.substr(7)};
          else if (f->value.rfind("date:", 0) == 0) m.format = {DisplayFormat::Kind::Date, f->value.substr(5)};
          else if (!f->value.empty()) a.fail(f->line, "format must start with \"number:\" or \"date:\"");
        }
        a.boolean("hideZeros", m.hideZeros);
        a.boolean("allowExpressions", m.allowExpressions);
        a.number("gapX", m.gapX);
        a.number("gapY", m.gapY);
        break;
      }
      case ObjectKind::Line: {
        Line& l = std::get<Line>(o.content);
        a.number("lineWidth", l.lineWidth);
        if (auto c = a.color("color")) l.color = *c;
        a.choice("style", kLineStyles, l.style);
        break;
      }
      case ObjectKind::Rect: break;
      case ObjectKind::Picture: {
        Picture& p = std::get<Picture>(o.content);
        a.text("file", p.file);
        a.choice("scale", kScales, p.scale);
        break;
      }
      case ObjectKind::QrCode: {
        QrCode& q = *o.qrCode();
        a.text("text", q.text);
        a.text("dataSet", q.dataSet);
        a.text("dataField", q.dataField);
        a.integer("pixelSize", q.codeParams.pixelSize);
        a.integer("margin", q.codeParams.margin);
        break;
      }
    }
    // Must follow the switch, as the attributes of the particular kind are taken there.
    a.finish();
    return o;
  }

  // A reference to the caller's string, which must stay alive until loading is done.
  const std::string& file_;
  // 0 until a <page> element is seen.
  int pageLine_ = 0;
  std::vector<int> bandLines_;
  // Indexed by band, then by object within the band.
  std::vector<std::vector<int>> objectLines_;
};

// Appends one object as an element. The attributes written here must match those taken in
// Loader::readObject, as the reader refuses unknown ones.
void writeObject(std::string& s, const ReportObject& o) {
  // The defaults depend on the kind: a rectangle with all four frame lines needs no frame
  // attribute, while a memo with them gets frame="all".
  const ReportObject def = ReportObject::make(o.kind());
  Out a;
  a.text("name", o.name, def.name);
  a.number("left", o.left, def.left);
  a.number("top", o.top, def.top);
  a.number("width", o.width, def.width);
  a.number("height", o.height, def.height);
  a.integer("tag", o.tag, def.tag);
  a.boolean("visible", o.visible, def.visible);
  if (frameText(o.frame) != frameText(def.frame)) a.put("frame", frameText(o.frame));
  a.number("frameWidth", o.frame.width, def.frame.width);
  a.color("frameColor", o.frame.color, def.frame.color);
  a.choice("frameStyle", kLineStyles, o.frame.style, def.frame.style);
  a.color("fill", o.fill, def.fill);
  const char* element = enumText(kObjectElements, o.kind());
  std::string body;
  switch (o.kind()) {
    case ObjectKind::Memo: {
      const Memo& m = *o.memo();
      // A fresh Memo has the same values as the one the reader starts from, so whatever is skipped
      // here is restored on loading.
      const Memo d;
      a.text("font", m.font.family, d.font.family);
      a.number("fontSize", m.font.size, d.font.size);
      a.boolean("bold", m.font.bold, d.font.bold);
      a.boolean("italic", m.font.italic, d.font.italic);
      a.boolean("underline", m.font.underline, d.font.underline);
      a.color("fontColor", m.font.color, d.font.color);
      a.choice("align", kHAligns, m.align, d.align);
      a.choice("valign", kVAligns, m.valign, d.valign);
      a.boolean("rtl", m.rtl, d.rtl);
      a.boolean("wrap", m.wrap, d.wrap);
      a.choice("stretch", kStretch, m.stretch, d.stretch);
      a.text("format", formatText(m.format), "");
      a.boolean("hideZeros", m.hideZeros, d.hideZeros);
      a.boolean("allowExpressions", m.allowExpressions, d.allowExpressions);
      a.number("gapX", m.gapX, d.gapX);
      a.number("gapY", m.gapY, d.gapY);
      body = xml::escapeText(m.text);
      break;
    }
    case ObjectKind::Line: {
      const Line& l = std::get<Line>(o.content);
      const Line d;
      a.number("lineWidth", l.lineWidth, d.lineWidth);
      a.color("color", l.color, d.color);
      a.choice("style", kLineStyles, l.style, d.style);
      break;
    }
    case ObjectKind::Rect: break;
    case ObjectKind::Picture: {
      const Picture& p = std::get<Picture>(o.content);
      a.text("file", p.file, "");
      a.choice("scale", kScales, p.scale, PictureScale::Fit);
      break;
    }
    case ObjectKind::QrCode: {
      const QrCode& q = *o.qrCode();
      const QrCode d;
      a.text("text", q.text, d.text);
      a.text("dataSet", q.dataSet, "");
      a.text("dataField", q.dataField, "");
      a.integer("pixelSize", q.codeParams.pixelSize, d.codeParams.pixelSize);
      a.integer("margin", q.codeParams.margin, d.codeParams.margin);
      break;
    }
  }
  s += "    <" + std::string(element) + a.str();
  // A memo gets an opening and a closing tag even when its text is empty.
  if (o.kind() == ObjectKind::Memo) s += ">" + body + "</memo>\n";
  else s += "/>\n";
}

}  // namespace

TemplateError::TemplateError(std::string file, int line, std::string reason)
    : std::runtime_error(file + (line > 0 ? ", line " + std::to_string(line) : std::string()) + ": " + reason),
      file_(std::move(file)),
      line_(line),
      reason_(std::move(reason)) {}

// fileName serves only for error messages; nothing is opened here.
Template parseTemplateXml(std::string_view xml, const std::string& fileName) { return Loader(fileName).load(xml); }

Template loadTemplateFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw TemplateError(path.string(), 0, "the file cannot be read");
  std::ostringstream buf;
  // For an empty file this sets the fail state on buf, not on in, so the check below does not fire
  // and the parser receives an empty text.
  buf << in.rdbuf();
  if (in.bad()) throw TemplateError(path.string(), 0, "the file cannot be read");
  return parseTemplateXml(buf.str(), path.string());
}

// Writes the template as it stands without calling validateTemplate; the rules are applied when
// the text is loaded again.
std::string saveTemplateXml(const Template& t) {
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  Out root;
  // Always written, so that a reader can tell the format even though it has a default.
  root.put("format", "1");
  root.text("name", t.name, "");
  s += "<report" + root.str() + ">\n";

  const Page d;
  Out p;
  p.number("width", t.page.width, d.width);
  p.number("height", t.page.height, d.height);
  p.choice("orientation", kOrientations, t.page.orientation, d.orientation);
  p.number("leftMargin", t.page.leftMargin, d.leftMargin);
  p.number("topMargin", t.page.topMargin, d.topMargin);
  p.number("rightMargin", t.page.rightMargin, d.rightMargin);
  p.number("bottomMargin", t.page.bottomMargin, d.bottomMargin);
  p.boolean("titleBeforeHeader", t.page.titleBeforeHeader, d.titleBeforeHeader);
  // Appears even when all its attributes are at their defaults, as a bare <page/>, which also
  // gives page problems a line of their own on reloading.
  s += "  <page" + p.str() + "/>\n";

  if (!t.variables.empty()) {
    s += "  <variables>\n";
    for (const auto& v : t.variables)
      s += "    <variable name=\"" + xml::escapeAttribute(v.name) + "\">" + xml::escapeText(v.value) + "</variable>\n";
    s += "  </variables>\n";
  }

  for (const auto& b : t.bands) {
    Out a;
    a.put("kind", std::string(bandKindName(b.kind)));
    a.put("name", b.name);
    a.number("height", b.height, Band{}.height);
    a.boolean("startNewPage", b.startNewPage, false);
    // Fields that do not belong to the kind are not written even when set, because readBand would
    // refuse them as unknown attributes.
    switch (b.kind) {
      case BandKind::MasterData: a.text("dataSet", b.dataSet, ""); break;
      case BandKind::DetailData:
        a.text("dataSet", b.dataSet, "");
        a.text("master", b.master, "");
        a.text("keys", keysText(b.keys), "");
        break;
      case BandKind::GroupHeader:
        a.text("dataBand", b.dataBand, "");
        a.text("condition", b.condition, "");
        break;
      case BandKind::GroupFooter: a.text("group", b.group, ""); break;
      case BandKind::DataHeader:
      case BandKind::DataFooter: a.text("dataBand", b.dataBand, ""); break;
      case BandKind::PageHeader: a.boolean("printOnFirstPage", b.printOnFirstPage, true); break;
      case BandKind::PageFooter:
        a.boolean("printOnFirstPage", b.printOnFirstPage, true);
        a.boolean("printOnLastPage", b.printOnLastPage, true);
        break;
      default: break;
    }
    if (b.objects.empty()) {
      s += "  <band" + a.str() + "/>\n";
      continue;
    }
    s += "  <band" + a.str() + ">\n";
    for (const auto& o : b.objects) writeObject(s, o);
    s += "  </band>\n";
  }
  s += "</report>\n";
  return s;
}

// Builds the whole text before touching the disk, then replaces the target by a rename, so a
// failed write leaves an existing file as it was.
void saveTemplateFile(const Template& t, const std::filesystem::path& path) {
  std::string text = saveTemplateXml(t);
  std::filesystem::path tmp = path;
  // The temporary file lies beside the target because a rename works only within one file system.
  // The process id keeps two processes from sharing it: "a.xml" in process 123 uses
  // "a.xml.tmp123".
  tmp += ".tmp" + std::to_string(::getpid());
  {
    // The surrounding block closes the stream before the rename.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    // Pushes buffered data out now, so that a write error such as a full disk shows in the stream
    // state tested next. A file that could not be opened fails the same test.
    out.flush();
    if (!out) {
      std::error_code ec;
      // The error_code form does not throw, so a failed clean-up cannot hide the actual error.
      std::filesystem::remove(tmp, ec);
      throw std::runtime_error("cannot write " + path.string());
    }
  }
  std::error_code ec;
  // On POSIX systems this replaces an existing file in one step, so other readers see either the
  // old content or the new.
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    std::filesystem::remove(tmp, ec);
    throw std::runtime_error("cannot write " + path.string());
  }
}

}  // namespace report
