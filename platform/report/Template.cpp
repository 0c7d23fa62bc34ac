// Template helpers, mirroring and validation; see Template.h.
#include "platform/report/Template.h"

#include <algorithm>
#include <map>
#include <set>

#include "platform/report/Expression.h"
#include "platform/report/Value.h"

namespace report {

namespace {

// Supplies the name lookups, page geometry, mirroring and rule checks for an in-memory template.
// One table serves both directions of the band kind and name conversion, and the page methods give
// the band width that mirroring and validation both use. mirrorTemplate changes its template in
// place, while validateTemplate only reads it and returns its findings as a list instead of
// stopping at the first. Validation goes over the bands twice: the first pass checks names and
// sizes and builds an index by name, and the second needs that complete index to resolve
// references between bands.
constexpr std::pair<BandKind, std::string_view> kBandNames[] = {
    {BandKind::ReportTitle, "reportTitle"},     {BandKind::PageHeader, "pageHeader"},
    {BandKind::ColumnHeader, "columnHeader"},   {BandKind::DataHeader, "dataHeader"},
    {BandKind::MasterData, "masterData"},       {BandKind::DetailData, "detailData"},
    {BandKind::DataFooter, "dataFooter"},       {BandKind::GroupHeader, "groupHeader"},
    {BandKind::GroupFooter, "groupFooter"},     {BandKind::ReportSummary, "reportSummary"},
    {BandKind::PageFooter, "pageFooter"},
};

// A picture path must name a file inside the reports folder: relative, no
// "..", no Windows separators or drive letters.
bool safeRelativePath(std::string_view p) {
  if (p.empty() || p.front() == '/' || p.find('\\') != std::string_view::npos ||
      p.find(':') != std::string_view::npos || p.find('\0') != std::string_view::npos)
    return false;
  std::size_t start = 0;
  // The bound is <= so that a path ending in "/" still yields its empty last part and is refused:
  // for "a/" the second round has start 2, equal to the size. For "a/b" the parts are "a" and "b",
  // then start is 4 and the loop ends.
  while (start <= p.size()) {
    std::size_t end = p.find('/', start);
    if (end == std::string_view::npos) end = p.size();
    std::string_view part = p.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

// Also the source of the defaults used by the XML reader and writer: the writer leaves out shared
// attributes equal to these values and the reader starts from them. Changing a default here
// therefore changes what saved files that omit the attribute mean.
ReportObject ReportObject::make(ObjectKind kind) {
  ReportObject o;
  switch (kind) {
    case ObjectKind::Memo: o.content = Memo{}; break;
    case ObjectKind::Line: o.content = Line{}; break;
    case ObjectKind::Rect:
      o.content = Rect{};
      o.frame.left = o.frame.top = o.frame.right = o.frame.bottom = true;
      break;
    case ObjectKind::Picture: o.content = Picture{}; break;
    case ObjectKind::QrCode: o.content = QrCode{}; break;
  }
  return o;
}

// Landscape takes the longer side instead of swapping the two, so paper entered as 297 x 210 is
// not turned back upright: both 210 x 297 and 297 x 210 print 297 mm wide. Portrait uses the sides
// as given.
double Page::printedWidthMm() const {
  return orientation == Orientation::Landscape ? std::max(width, height) : width;
}
double Page::printedHeightMm() const {
  return orientation == Orientation::Landscape ? std::min(width, height) : height;
}
// With the default page this is (210 - 10 - 10) * 96 / 25.4, about 718.1 px. Margins wider than
// the paper give a negative result, which validateTemplate reports.
double Page::bandWidthPx() const { return (printedWidthMm() - leftMargin - rightMargin) * kPxPerMm; }

// Returns the first band whose name matches, or nullptr. The pointer goes into the bands vector,
// so adding or removing bands can invalidate it.
Band* Template::findBand(std::string_view n) {
  for (auto& b : bands)
    if (sameName(b.name, n)) return &b;
  return nullptr;
}
const Band* Template::findBand(std::string_view n) const {
  for (const auto& b : bands)
    if (sameName(b.name, n)) return &b;
  return nullptr;
}

// The returned view refers to a string literal, so it stays valid for the whole run. A value
// outside the table gives "?", which bandKindFromName does not accept.
std::string_view bandKindName(BandKind k) {
  for (auto& [kind, name] : kBandNames)
    if (kind == k) return name;
  return "?";
}

// The comparison is exact, so "masterdata" gives nullopt where "masterData" is found.
std::optional<BandKind> bandKindFromName(std::string_view s) {
  for (auto& [kind, name] : kBandNames)
    if (name == s) return kind;
  return std::nullopt;
}

void mirrorTemplate(Template& t, bool leftToRightAlign) {
  // Taken once from the page, so the page must have its final size, orientation and margins before
  // mirroring.
  const double bandWidth = t.page.bandWidthPx();
  for (auto& band : t.bands) {
    for (auto& obj : band.objects) {
      // Measures the object from the other edge: in a band 700 px wide, an object at 10 with width
      // 100 moves to 590. A second mirroring brings it back to 10.
      obj.left = bandWidth - obj.left - obj.width;
      Memo* m = obj.memo();
      // Objects other than memos only move; their frame lines stay on the sides where they were.
      if (!m) continue;
      m->rtl = !m->rtl;
      // Set, not toggled, so mirroring twice does not restore an earlier gap.
      m->gapX = 4;
      if (m->align == HAlign::Right)
        m->align = HAlign::Left;
      else if (m->align == HAlign::Left && leftToRightAlign)
        m->align = HAlign::Right;
      Frame& f = obj.frame;
      // The else-if matters: with two separate tests, a line just moved to the right would be
      // moved straight back. Frames with both side lines or neither are left alone.
      if (f.left && !f.right) {
        f.left = false;
        f.right = true;
      } else if (f.right && !f.left) {
        f.right = false;
        f.left = true;
      }
    }
  }
}

namespace {

// Sizes beyond these are no real paper or layout, and would overflow the
// integer units of the text layout library while rendering.
constexpr double kMaxPaperMm = 5000;
// The messages in validateTemplate spell out these limits as text, so a change here must be made
// there too.
constexpr double kMaxLengthPx = 100000;
constexpr double kMaxFontPt = 1000;

// False for NaN too.
bool withinLength(double v) { return v >= -kMaxLengthPx && v <= kMaxLengthPx; }

}  // namespace

// The order of the findings matters to the XML loader, which reports only the first: page and
// variables come first, then names and sizes of all bands, then references and contents.
std::vector<TemplateProblem> validateTemplate(const Template& t) {
  std::vector<TemplateProblem> out;
  auto problem = [&](long band, long object, std::string why) {
    out.push_back(TemplateProblem{band, object, std::move(why)});
  };
  const Page& p = t.page;
  // Written as !(x > 0) instead of x <= 0 so that NaN is refused as well, since every ordered
  // comparison with NaN is false. The other negated tests below work the same way.
  if (!(p.width > 0) || !(p.height > 0)) problem(-1, -1, "the paper needs a width and a height above 0");
  else if (!(p.width <= kMaxPaperMm) || !(p.height <= kMaxPaperMm))
    problem(-1, -1, "the paper cannot be wider or higher than 5000 mm");
  // A NaN margin passes the < 0 tests, but it makes the remaining width or height NaN and is
  // caught by the next branch.
  if (p.leftMargin < 0 || p.rightMargin < 0 || p.topMargin < 0 || p.bottomMargin < 0)
    problem(-1, -1, "margins cannot be negative");
  else if (!(p.bandWidthPx() > 0) || !(p.printedHeightMm() - p.topMargin - p.bottomMargin > 0))
    problem(-1, -1, "the margins leave no room on the paper");
  {
    std::set<std::string> vars;
    for (const auto& v : t.variables) {
      if (v.name.empty()) problem(-1, -1, "a variable needs a name");
      else if (!vars.insert(lowerName(v.name)).second) problem(-1, -1, "variable \"" + v.name + "\" is declared twice");
    }
  }

  // Keyed by lowerName. When a name is used twice, emplace keeps the first band, so later
  // references resolve to that one.
  std::map<std::string, std::size_t> bandIndex;
  std::set<std::string> objectNames;
  std::map<BandKind, int> singles;
  for (std::size_t i = 0; i < t.bands.size(); ++i) {
    const Band& b = t.bands[i];
    long bi = static_cast<long>(i);
    if (b.name.empty()) problem(bi, -1, "a band needs a name");
    else if (!bandIndex.emplace(lowerName(b.name), i).second) problem(bi, -1, "band name \"" + b.name + "\" is used twice");
    switch (b.kind) {
      case BandKind::ReportTitle:
      case BandKind::PageHeader:
      case BandKind::ColumnHeader:
      case BandKind::ReportSummary:
      case BandKind::PageFooter:
        // Testing for exactly 2 reports the repetition once per kind: a third pageHeader adds no
        // further problem.
        if (++singles[b.kind] == 2)
          problem(bi, -1, "a report has at most one " + std::string(bandKindName(b.kind)) + " band");
        break;
      default: break;
    }
    if (!(b.height >= 0)) problem(bi, -1, "a band height cannot be negative");
    else if (!(b.height <= kMaxLengthPx)) problem(bi, -1, "a band cannot be higher than 100000 px");
    for (std::size_t j = 0; j < b.objects.size(); ++j) {
      const ReportObject& o = b.objects[j];
      long oj = static_cast<long>(j);
      // Object names are optional, but those given must be unique across all bands, not just
      // within one.
      if (!o.name.empty() && !objectNames.insert(lowerName(o.name)).second)
        problem(bi, oj, "object name \"" + o.name + "\" is used twice");
      // A line may have a negative width or height, because these are the offsets to its end point
      // and so give its direction.
      if (o.kind() != ObjectKind::Line && (!(o.width >= 0) || !(o.height >= 0)))
        problem(bi, oj, "an object's width and height cannot be negative");
      if (!(o.frame.width >= 0)) problem(bi, oj, "a frame width cannot be negative");
      const Line* line = std::get_if<Line>(&o.content);
      if (!withinLength(o.left) || !withinLength(o.top) || !withinLength(o.width) || !withinLength(o.height) ||
          !withinLength(o.frame.width) || (line && !withinLength(line->lineWidth)))
        problem(bi, oj, "an object's place, size and frame must lie within 100000 px");
    }
  }

  // Gives nullptr both for an unknown name and for a band that is not masterData or detailData, so
  // callers need one test for either case.
  auto dataBandNamed = [&](const std::string& name) -> const Band* {
    auto it = bandIndex.find(lowerName(name));
    if (it == bandIndex.end()) return nullptr;
    const Band& b = t.bands[it->second];
    return b.isData() ? &b : nullptr;
  };

  std::set<std::string> headersOf, footersOf, footedGroups;
  for (std::size_t i = 0; i < t.bands.size(); ++i) {
    const Band& b = t.bands[i];
    long bi = static_cast<long>(i);
    switch (b.kind) {
      case BandKind::MasterData:
        if (b.dataSet.empty()) problem(bi, -1, "a masterData band needs a dataSet");
        break;
      case BandKind::DetailData: {
        if (b.dataSet.empty()) problem(bi, -1, "a detailData band needs a dataSet");
        const Band* m = dataBandNamed(b.master);
        if (!m) {
          problem(bi, -1, "the master \"" + b.master + "\" of a detailData band is not a data band");
          // Leaves the switch, so the chain and the keys are not looked at without a direct
          // master; the band's objects are still checked below.
          break;
        }
        // The chain of masters must end at a masterData band without a loop.
        std::set<const Band*> seen{&b};
        while (m && m->kind == BandKind::DetailData && seen.insert(m).second) m = dataBandNamed(m->master);
        // Only a walk ending at a masterData band passes. D2 under D1 under M goes D1, M and is
        // accepted. If D1 and D2 name each other, the walk from D1 goes to D2 and back to D1,
        // which is already in seen, and stops there.
        if (!m || m->kind != BandKind::MasterData) problem(bi, -1, "the masters of detailData \"" + b.name + "\" form a loop");
        for (const auto& k : b.keys)
          if (k.detailField.empty() || k.masterField.empty()) problem(bi, -1, "a key needs a detail and a master field");
        break;
      }
      case BandKind::GroupHeader:
        if (!dataBandNamed(b.dataBand)) problem(bi, -1, "the dataBand \"" + b.dataBand + "\" of a group is not a data band");
        if (b.condition.empty()) {
          problem(bi, -1, "a groupHeader needs a condition");
        } else {
          // A condition that does not parse is turned into a problem, so the remaining bands are
          // still checked.
          try {
            auto e = parseExpression(b.condition);
            bool agg = false;
            forEachNode(static_cast<const Expr&>(*e), [&](const Expr& n) { agg = agg || n.isAggregate(); });
            if (agg) problem(bi, -1, "a group condition cannot use SUM, COUNT or RUNSUM");
          } catch (const ExpressionError& e) {
            problem(bi, -1, std::string("group condition: ") + e.what());
          }
        }
        break;
      case BandKind::GroupFooter: {
        auto it = bandIndex.find(lowerName(b.group));
        if (it == bandIndex.end() || t.bands[it->second].kind != BandKind::GroupHeader)
          problem(bi, -1, "the group \"" + b.group + "\" of a groupFooter is not a groupHeader");
        else if (!footedGroups.insert(lowerName(b.group)).second)
          problem(bi, -1, "group \"" + b.group + "\" has two footers");
        break;
      }
      case BandKind::DataHeader:
      case BandKind::DataFooter:
        if (!dataBandNamed(b.dataBand)) {
          problem(bi, -1, "the dataBand \"" + b.dataBand + "\" of a " + std::string(bandKindName(b.kind)) + " is not a data band");
        } else {
          // Headers and footers are tracked apart, so a data band may have one of each but not two
          // of the same kind.
          auto& set = b.kind == BandKind::DataHeader ? headersOf : footersOf;
          if (!set.insert(lowerName(b.dataBand)).second)
            problem(bi, -1, "data band \"" + b.dataBand + "\" has two " + std::string(bandKindName(b.kind)) + " bands");
        }
        break;
      default: break;
    }

    // Object contents wait for this second pass because an aggregate in a memo may name a band
    // that comes later in the list.
    for (std::size_t j = 0; j < b.objects.size(); ++j) {
      const ReportObject& o = b.objects[j];
      long oj = static_cast<long>(j);
      if (const Memo* m = o.memo()) {
        if (!(m->font.size > 0)) problem(bi, oj, "a font size must be above 0");
        else if (!(m->font.size <= kMaxFontPt)) problem(bi, oj, "a font size cannot be above 1000");
        if (!withinLength(m->gapX) || !withinLength(m->gapY)) problem(bi, oj, "a memo's gaps must lie within 100000 px");
        if (m->font.family.empty()) problem(bi, oj, "a font needs a family");
        std::string why;
        if (m->format.kind == DisplayFormat::Kind::Number && !checkNumberPattern(m->format.pattern, &why))
          problem(bi, oj, "format: " + why);
        if (m->format.kind == DisplayFormat::Kind::Date && !checkDatePattern(m->format.pattern, &why))
          problem(bi, oj, "format: " + why);
        // With expressions off the text is never parsed, so brackets in it cannot cause a problem.
        if (m->allowExpressions) {
          try {
            auto parts = parseMemoText(m->text);
            for (auto& part : parts) {
              if (!part.expr) continue;
              forEachNode(static_cast<const Expr&>(*part.expr), [&](const Expr& n) {
                if (n.isAggregate() && !dataBandNamed(n.name))
                  problem(bi, oj, "\"" + n.name + "\" in an aggregate is not a data band");
              });
            }
          } catch (const ExpressionError& e) {
            problem(bi, oj, std::string("text at character ") + std::to_string(e.offset() + 1) + ": " + e.what());
          }
        }
      } else if (const QrCode* q = o.qrCode()) {
        if (q->codeParams.pixelSize < 1 || q->codeParams.pixelSize > 100) problem(bi, oj, "pixelSize must be 1 to 100");
        if (q->codeParams.margin < 0 || q->codeParams.margin > 100) problem(bi, oj, "margin must be 0 to 100");
        // Comparing the two emptiness flags catches either one being set alone.
        if (q->dataSet.empty() != q->dataField.empty()) problem(bi, oj, "a QR code needs both dataSet and dataField, or neither");
      } else if (const Picture* pic = std::get_if<Picture>(&o.content)) {
        if (!safeRelativePath(pic->file))
          problem(bi, oj, "picture file \"" + pic->file + "\" must be a relative path inside the reports folder");
      }
    }
  }
  return out;
}

}  // namespace report
