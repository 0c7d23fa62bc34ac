// Report loading, mirroring and PDF display; see ReportLoader.h.
#include "core/session/ReportLoader.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "components/Dialogs.h"
#include "components/LogFile.h"
#include "core/session/FormUrlView.h"
#include "core/session/MainModule.h"
#include "core/session/ServerModule.h"
#include "platform/report/TemplateXml.h"
#include "platform/report/Value.h"
#include "platform/web/Session.h"

namespace fs = std::filesystem;

// ---- the component ----------------------------------------------------------

bool ReportComponent::loadFromFile(const fs::path& file) {
  // The old template goes first, so every failing path below leaves isLoaded() false. The path is
  // kept even on failure, and variables and bound datasets stay as they were.
  template_.reset();
  file_ = file;
  lastError_.clear();
  std::error_code ec;
  // The error_code form turns a path that cannot be examined into a plain false instead of an
  // exception.
  if (!fs::is_regular_file(file, ec)) {
    lastError_ = file.generic_string() + ": no such file";
    return false;
  }
  try {
    template_ = report::loadTemplateFile(file);
    return true;
  } catch (const report::TemplateError& e) {
    // Kept as it is, while any other exception gets the path put in front so the message still
    // names the file.
    lastError_ = e.what();
  } catch (const std::exception& e) {
    lastError_ = file.generic_string() + ": " + e.what();
  }
  return false;
}

// Does not open the file: its name only labels errors, and its stored path later gives exportPdf
// the reports folder.
bool ReportComponent::loadFromText(std::string_view xml, const fs::path& file) {
  template_.reset();
  file_ = file;
  lastError_.clear();
  try {
    template_ = report::parseTemplateXml(xml, file.filename().string());
    return true;
  } catch (const report::TemplateError& e) {
    lastError_ = e.what();
  } catch (const std::exception& e) {
    lastError_ = file.filename().string() + ": " + e.what();
  }
  return false;
}

void ReportComponent::setVariable(std::string_view name, std::string value) {
  // The lower-case key makes "Phone" and "PHONE" one entry, where the later call replaces both the
  // spelling and the value. The spelling is stored because exportPdf passes it on to the engine.
  variables_[report::lowerName(name)] = {std::string(name), std::move(value)};
}

// An unset name gives nullopt, which differs from a variable set to an empty text.
std::optional<std::string> ReportComponent::variable(std::string_view name) const {
  auto it = variables_.find(report::lowerName(name));
  if (it == variables_.end()) return std::nullopt;
  return it->second.second;
}

void ReportComponent::bindDataSet(std::string_view name, const report::DataSet& data) {
  // Only the address is stored, and binding the same name again replaces it.
  dataSets_[report::lowerName(name)] = {std::string(name), &data};
}

// Builds a new engine report on each call and hands it everything bound so far, so one component
// can be exported repeatedly with changed variables or datasets.
report::RenderResult ReportComponent::exportPdf(const fs::path& file) const {
  if (!template_) throw std::logic_error("no report template is loaded");
  report::Report r(*template_);
  r.setReportsFolder(file_.parent_path());
  for (const auto& [key, v] : variables_) r.setVariable(v.first, report::Value::text(v.second));
  for (const auto& [key, d] : dataSets_) r.bindDataSet(d.first, *d.second);
  if (beforePrint_) r.setBeforePrint(beforePrint_);
  if (valueCallback_) r.setValueCallback(valueCallback_);
  // Set before rendering starts, because the hooks reach the current row through currentValue. It
  // points at a local object, so the guard below clears it on return and on an exception alike;
  // otherwise currentValue would follow a dangling pointer.
  rendering_ = &r;
  struct Done {
    const report::Report*& rendering;
    ~Done() { rendering = nullptr; }
  } done{rendering_};
  return r.renderPdf(file);
}

report::Value ReportComponent::currentValue(std::string_view dataSet, std::string_view field) const {
  if (!rendering_) throw std::logic_error("ReportComponent::currentValue: no report is being exported");
  return rendering_->currentValue(dataSet, field);
}

// ---- loading ----------------------------------------------------------------

namespace {

// An empty text counts as blank too, since the search then also finds nothing.
bool isBlank(std::string_view s) { return s.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// Invariant 3: one plain file name.
bool isPlainTemplateName(std::string_view name) {
  // Two dots are refused anywhere, so "a..b" fails as well, while a single dot inside a name
  // passes.
  if (name.empty() || name == "." || name.find("..") != std::string_view::npos) return false;
  // Read as unsigned so that UTF-8 bytes of 0x80 and above pass; as signed chars they would be
  // negative and be refused as control characters.
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return false;
  return true;
}

fs::path templateFile(const fs::path& folder, std::string_view name) {
  // The extension is appended as text, not set with replace_extension, so "Rep.1" becomes
  // "Rep.1.xml" and keeps its own dot.
  return folder / (std::string(name) + std::string(ReportTemplateExtension));
}

// A template that exists but does not parse is worth a line in the core log
// for whoever edits it; the user only gets the box.
void logTemplateFault(const fs::path& dataFolder, const std::string& why) {
  // A log that cannot be written must not keep LoadReport from showing its error box.
  try {
    AppendLogLine(dataFolder / (ProgramBaseName() + ".LOG"), "LoadReport: " + EscapeLogText(why));
  } catch (const std::exception&) {
    // The log never reports its own failures.
  }
}

}  // namespace

// The empty last part makes the path end in a separator, which LoadReport relies on when it joins
// the template name to it as text in the error message.
fs::path ReportTemplatesFolder(const fs::path& dataFolder) { return dataFolder / "Reports" / ""; }

std::string ReportPhoneLine(const ReportFirmInfo& firm, bool isArabic) {
  std::string line;
  if (!isBlank(firm.FirmInfo_Phone)) line = std::string(isArabic ? "هاتف:" : "Phone:") + " " + firm.FirmInfo_Phone;
  if (!isBlank(firm.FirmInfo_Fax)) {
    // The gap is added only after a phone part, so a firm with just a fax gets "Fax: 34" with no
    // leading blanks. With both blank the line is empty.
    if (!line.empty()) line += "  ";
    line += std::string(isArabic ? "فاكس:" : "Fax:") + " " + firm.FirmInfo_Fax;
  }
  return line;
}

bool LoadReport(ReportComponent& rep, std::string_view templateName, const ReportSessionInfo& info,
                int printerIndex) {
  const fs::path folder = ReportTemplatesFolder(info.dataFolder);
  bool loaded = false;
  if (isPlainTemplateName(templateName)) {
    fs::path file = templateFile(folder, templateName);
    if (!info.isArabic) {
      const fs::path english = templateFile(folder, std::string(templateName) + "e");
      std::error_code ec;
      // Existence alone decides: an English file that exists but does not parse is reported as a
      // failure, and the common file is not tried in its place.
      if (fs::is_regular_file(english, ec)) file = english;
    }
    loaded = rep.loadFromFile(file);
    std::error_code ec;
    // A missing file is not logged, only one that is there and failed to load.
    if (!loaded && fs::exists(file, ec)) logTemplateFault(info.dataFolder, rep.lastError());
  }
  // A refused name arrives here too, without any path having been built from it.
  if (!loaded) {
    const std::string where = "\r\n" + folder.generic_string() + std::string(templateName);
    BiDiErrorBox("لم يمكن تحميل ملف التقرير." + where, "Can't load report file." + where,
                 info.isArabic ? BiDiMode::RightToLeft : BiDiMode::LeftToRight);
    return false;
  }

  rep.setPrinterIndex(printerIndex);
  SetReportFirmVariables(rep, info);
  return true;
}

void SetReportFirmVariables(ReportComponent& rep, const ReportSessionInfo& info) {
  // Needs a named local, because the table below holds references to its values and the loop reads
  // them later.
  const std::string phone = ReportPhoneLine(info.firm, info.isArabic);
  // Each value is set under three spellings, so a template can use any of them. They differ by the
  // underscore and not just by case, so they stay separate keys in the component.
  const struct {
    const char* names[3];
    const std::string& value;
  } variables[] = {
      {{"FirmName", "FirmName_", "_FirmName"}, info.firm.FirmName},
      {{"Address", "_Address", "Address_"}, info.firm.FirmInfo_Address},
      {{"Phone", "_Phone", "Phone_"}, phone},
      {{"AppName", "_AppName", "AppName_"}, info.appName},
  };
  for (const auto& v : variables)
    for (const char* name : v.names) rep.setVariable(name, v.value);
}

// Changes the loaded template in place, so call it once per load. In a band 700 wide, an object at
// 100 with width 200 moves to 400, and a second call would move it back to 100.
void MirrorReport(ReportComponent& rep, bool leftToRightAlign) {
  if (!rep.isLoaded()) throw std::logic_error("MirrorReport: no report template is loaded");
  report::mirrorTemplate(rep.templ(), leftToRightAlign);
}

// ---- the version memo -------------------------------------------------------

namespace {

// A function-local static is built on first use, under the language's own thread protection, so
// the banner works even if it is called during static initialisation.
std::mutex& bannerMutex() {
  static std::mutex m;
  return m;
}

// Hands out a bare reference, so callers must hold bannerMutex for as long as they use it.
std::string& bannerText() {
  static std::string text(EnglishProgramTitle);
  return text;
}

}  // namespace

void SetReportVersionBanner(std::string banner) {
  std::lock_guard lock(bannerMutex());
  bannerText() = std::move(banner);
}

// The copy is made while the lock is held, so a later change of the banner cannot touch the text a
// caller already has.
std::string ReportVersionBanner() {
  std::lock_guard lock(bannerMutex());
  return bannerText();
}

void FillVersionMemo(report::PrintObject& object) {
  if (object.tag() != 100) return;
  // Cleared before the kind is tested, so an object of another kind loses its tag but keeps its
  // content, and a second pass over a memo does nothing.
  object.setTag(0);
  if (object.kind() == report::ObjectKind::Memo) object.setText(ReportVersionBanner());
}

// ---- display ----------------------------------------------------------------

std::string ReportPdfFileName(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  // The reentrant form is used because sessions may run on several threads and localtime shares
  // one static buffer.
  std::tm local{};
  localtime_r(&t, &local);
  const long long ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() % 1000;
  char buf[32];
  // 09:05:07 and 42 ms gives "R-090507.042.pdf". Before the epoch the remainder is negative, so
  // -250 becomes 750 and the field keeps three digits.
  std::snprintf(buf, sizeof buf, "R-%02d%02d%02d.%03lld.pdf", local.tm_hour, local.tm_min, local.tm_sec,
                ms < 0 ? ms + 1000 : ms);
  return buf;
}

// Exports first and creates the form only afterwards, so a report that cannot be prepared leaves
// no empty window behind.
std::string ShowReport(ReportComponent& rep, const ReportSessionInfo& info) {
  web::Session* session = web::Session::current();
  if (!session) throw std::logic_error("ShowReport: not on a session's event");
  if (!rep.isLoaded()) throw std::logic_error("ShowReport: no report template is loaded");
  const std::string name = ReportPdfFileName(std::chrono::system_clock::now());
  try {
    rep.exportPdf(session->cacheFolder() / name);
  } catch (const report::ReportError& e) {
    ErrorBox(e.what());
    return {};
  }
  TUniMainModule* module = session->moduleAs<TUniMainModule>();
  if (!module) throw std::logic_error("ShowReport: the session has no session module");
  // The session receives the form through the unique_ptr, so the pointer kept here is only
  // borrowed.
  auto* view = session->addForm(std::make_unique<TFormUrlView>(*module));
  view->prepare();
  view->UniFormCreate(info.userLoggedIn);
  // The form may already be closing after its create step. It is then neither given the URL nor
  // shown, yet the name is returned because the PDF exists; a non-empty result does not prove that
  // a window opened.
  if (view->isClosing()) return name;
  view->URLFrame->setUrl(session->cacheUrl(name));
  view->UniFormShow();
  return name;
}

std::string TDataFrTools::MyFrxShow(ReportComponent& rep, const ReportSessionInfo& info) {
  return ShowReport(rep, info);
}

// The reference belongs to the session's module, so do not keep it beyond the session.
TDataFrTools& DataFrTools() {
  TUniMainModule* module = UniMainModule();
  if (!module) throw std::logic_error("DataFrTools: not on the event of a session with its module");
  return module->FrTools();
}

// ---- shipped templates ------------------------------------------------------

namespace {

// Lets unique_ptr close the file on every way out. The result of fclose is dropped, which is why
// writeIfMissing flushes and checks first.
struct FileClose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Writes `to` from what `fill` writes into it, unless `to` exists; the
// exclusive create makes "never over a file that exists" hold even against a
// writer racing us. `fill` returns false when its source failed. True when
// written; an unfinished file is removed.
template <class Fill>
bool writeIfMissing(const fs::path& to, const fs::path& from, Fill&& fill) {
  fs::create_directories(to.parent_path());
  std::unique_ptr<std::FILE, FileClose> out(std::fopen(to.c_str(), "wbx"));
  if (!out) {
    // An existing file is a normal outcome and not an error. errno is read at once, before another
    // call can change it.
    if (errno == EEXIST) return false;
    throw fs::filesystem_error("cannot create the report file", to, std::error_code(errno, std::generic_category()));
  }
  bool ok = fill(out.get());
  // fwrite may only fill the buffer, so a full disk can first show up here.
  if (std::fflush(out.get()) != 0) ok = false;
  // Closed before the removal below, so no open handle is left on the file.
  out.reset();
  if (!ok) {
    std::error_code ignored;
    // A partial file left behind would count as existing on the next run and never be completed.
    fs::remove(to, ignored);
    throw fs::filesystem_error("cannot copy the report file", from, to, std::make_error_code(std::errc::io_error));
  }
  return true;
}

// The source is opened after the target has been created; if it cannot be read, the callback
// returns false and writeIfMissing removes the new file.
bool copyIfMissing(const fs::path& from, const fs::path& to) {
  return writeIfMissing(to, from, [&](std::FILE* out) {
    std::ifstream in(from, std::ios::binary);
    char buf[1 << 15];
    bool ok = static_cast<bool>(in);
    while (ok && in) {
      in.read(buf, sizeof buf);
      // The last read usually falls short and sets the fail state, but its bytes still count: a
      // file of 40,000 bytes arrives as 32,768 and then 7,232.
      const std::size_t n = static_cast<std::size_t>(in.gcount());
      if (n && std::fwrite(buf, 1, n, out) != n) ok = false;
    }
    // Reaching the end also stops the loop, so only bad() marks a real read error.
    return ok && !in.bad();
  });
}

}  // namespace

std::vector<fs::path> InstallShippedReportTemplates(const fs::path& shippedFolder, const fs::path& dataFolder) {
  const fs::path target = ReportTemplatesFolder(dataFolder);
  fs::create_directories(target);
  std::vector<fs::path> copied;
  for (auto it = fs::recursive_directory_iterator(shippedFolder); it != fs::recursive_directory_iterator(); ++it) {
    // is_regular_file follows links, so links need their own test to be left out.
    if (!it->is_regular_file() || it->is_symlink()) continue;
    // The relative path keeps the sub-folders: "pics/a.png" lands in "Reports/pics/a.png". If a
    // later file throws, the earlier copies stay, and a new run passes over them.
    const fs::path rel = fs::relative(it->path(), shippedFolder);
    if (copyIfMissing(it->path(), target / rel)) copied.push_back(rel);
  }
  return copied;
}

std::vector<fs::path> InstallShippedReportTemplates(std::span<const ShippedReportFile> shipped,
                                                    const fs::path& dataFolder) {
  const fs::path target = ReportTemplatesFolder(dataFolder);
  fs::create_directories(target);
  std::vector<fs::path> copied;
  for (const ShippedReportFile& file : shipped) {
    // Names must be relative, since joining an absolute path would replace the target folder. The
    // path also stands in as the source in error messages.
    const fs::path rel(file.name);
    const bool written = writeIfMissing(target / rel, rel, [&](std::FILE* out) {
      // An empty file passes, as zero bytes written equals its size.
      return std::fwrite(file.data.data(), 1, file.data.size(), out) == file.data.size();
    });
    if (written) copied.push_back(rel);
  }
  return copied;
}
