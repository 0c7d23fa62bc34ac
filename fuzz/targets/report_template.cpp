// Report templates from the data folder's Reports folder, which people edit
// and copy between installations: a template either loads whole or is
// refused with a message; a loaded one saves and loads back equal, mirrors,
// and renders to a PDF without failing beyond a report error.
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "fuzz/FuzzTarget.h"
#include "platform/report/Expression.h"
#include "platform/report/Report.h"
#include "platform/report/TemplateXml.h"

namespace fuzzreport {

// The datasets and fields a template reads, so that each can be bound.
std::map<std::string, std::set<std::string>> dataNeeds(const report::Template& t) {
  // Keyed by dataset name. Indexing with a new name creates its entry, which is enough to get the
  // dataset bound even when no field is known.
  std::map<std::string, std::set<std::string>> needs;
  // Parses the text as a memo or as a single expression, then collects the fields it reads.
  // Parsing ends before the walk starts, so a text that doesn't parse adds no fields and doesn't
  // stop the other texts from being gathered.
  auto addFields = [&](std::string_view text, bool memoText) {
    try {
      std::vector<report::ExprPtr> exprs;
      if (memoText) {
        for (auto& part : report::parseMemoText(text))
          if (part.expr) exprs.push_back(std::move(part.expr));
      } else {
        exprs.push_back(report::parseExpression(text));
      }
      for (const auto& e : exprs)
        report::forEachNode(static_cast<const report::Expr&>(*e), [&](const report::Expr& n) {
          if (n.op == report::ExprOp::Field) needs[n.name].insert(n.field);
        });
    } catch (const report::ExpressionError&) {
    }
  };
  for (const report::Band& b : t.bands) {
    // The bare index is the whole step: it enters the dataset with an empty field set.
    if (!b.dataSet.empty()) needs[b.dataSet];
    // A key joins two datasets: the detail field belongs to this band's, the master field to that
    // of the band named as master. When no such band is found, only the detail side is added.
    for (const auto& k : b.keys) {
      needs[b.dataSet].insert(k.detailField);
      if (const report::Band* m = t.findBand(b.master)) needs[m->dataSet].insert(k.masterField);
    }
    if (!b.condition.empty()) addFields(b.condition, false);
    for (const report::ReportObject& o : b.objects) {
      if (const report::Memo* m = o.memo(); m && m->allowExpressions) addFields(m->text, true);
      if (const report::QrCode* q = o.qrCode(); q && !q->dataSet.empty()) needs[q->dataSet].insert(q->dataField);
    }
  }
  return needs;
}

report::Value cellValue(std::size_t row, std::size_t field) {
  // The kind of value shifts with both row and column, so one column mixes types from row to row.
  // Field 0 gives integer -1 in row 0, a text in row 1 and Money{24690} in row 2.
  switch ((row + field) % 5) {
    case 0: return report::Value::integer(static_cast<std::int64_t>(row) - 1);
    case 1: return report::Value::text("سطر " + std::to_string(row));
    case 2: return report::Value::money(report::Money{static_cast<std::int64_t>(row) * 12345});
    case 3: return report::Value::intDate(20240301 + static_cast<std::int32_t>(row));
    default: return report::Value();
  }
}

}  // namespace fuzzreport

TALLORIX_FUZZ_TARGET(report_template) {
  using namespace fuzzreport;
  fuzz::Input in(data, size);
  const std::string_view xml = in.part();
  // Zero is a possible count, so reports over empty datasets are rendered too.
  const unsigned rows = in.choice(4);
  const bool mirrored = in.choice(2) == 1;

  report::Template t;
  try {
    t = report::parseTemplateXml(xml, "fuzz.xml");
  } catch (const report::TemplateError& e) {
    FUZZ_CHECK(!e.reason().empty(), "a template refused without a reason");
    return 0;
  }
  FUZZ_CHECK(report::validateTemplate(t).empty(), "a loaded template has faults");
  try {
    const std::string saved = report::saveTemplateXml(t);
    report::Template again;
    try {
      // A TemplateError here is a failure, unlike the one above: that text came from the input,
      // this one from the saver.
      again = report::parseTemplateXml(saved, "saved.xml");
    } catch (const report::TemplateError& e) {
      fuzz::fail("a saved template does not load", e.what());
    }
    FUZZ_CHECK(again == t, "a saved template loads back different");
  } catch (const std::invalid_argument&) {
    // A text with a control character XML cannot carry: refused, not written.
  }
  if (mirrored) {
    // Changes t in place, so it has to follow the save comparison and come before the report is
    // built from t.
    report::mirrorTemplate(t, true);
    FUZZ_CHECK(report::validateTemplate(t).empty(), "mirroring made a valid template invalid");
  }

  // Every dataset it names gets a few rows.
  std::vector<std::unique_ptr<report::TableDataSet>> tables;
  report::Report r(t);
  for (const auto& [name, fields] : dataNeeds(t)) {
    std::vector<std::string> columns(fields.begin(), fields.end());
    auto table = std::make_unique<report::TableDataSet>(columns);
    for (std::size_t row = 0; row < rows; ++row) {
      std::vector<report::Value> values;
      // Cells are pushed in the order of columns, which is the set's sorted order, so each row has
      // exactly one value per column.
      for (std::size_t f = 0; f < columns.size(); ++f) values.push_back(cellValue(row, f));
      table->addRow(std::move(values));
    }
    r.bindDataSet(name, *table);
    tables.push_back(std::move(table));
  }
  // Answers whatever name is asked for, so no name lacks a value: Total becomes «Total».
  r.setValueCallback([](std::string_view name) -> std::optional<report::Value> {
    return report::Value::text("«" + std::string(name) + "»");
  });
  // A fixed time rather than the clock, so the same input renders with the same date on every run.
  r.setNow(report::DateTime{20240305, 45296000});
  r.setReportsFolder(fuzz::scratchFolder());
  const std::filesystem::path pdf = fuzz::scratchFolder() / "fuzz.pdf";
  try {
    const report::RenderResult result = r.renderPdf(pdf);
    FUZZ_CHECK(result.pages >= 1, "a report rendered no page");
  } catch (const report::ReportError&) {
    FUZZ_CHECK(!std::filesystem::exists(pdf), "a failed render left its file");
  }
  // The path is shared by all runs. A PDF left here would make the check after a failed render see
  // an earlier run's file.
  std::filesystem::remove(pdf);
  return 0;
}
