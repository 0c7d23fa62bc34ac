// Report loading, mirroring and PDF display: the routines every report form
// calls after running its statements.
//
//   LoadReport(rep, "Rep402", info)  the template file of the session language
//                                    into `rep`, with the firm variables
//   MirrorReport(rep, true)          English sessions: left to right
//   rep.bindDataSet / setBeforePrint the form's data and memo filling
//   ShowReport(rep, info)            PDF into the session's cache folder, shown
//                                    in a TFormUrlView
//
// Templates are files of our XML format (platform/report/FORMAT.md) in the
// data folder's "Reports/" folder, named by the template name with the
// extension ".xml"; the English variant of "Rep402" is "Rep402e.xml".
//
// Invariants:
//   1. A report component holds at most one loaded template; a failed load
//      leaves it holding none, so nothing half-loaded is ever printed.
//   2. Variables are literal texts: a firm name with quotes or brackets prints
//      as it is (the engine never evaluates a variable).
//   3. A template name names one file of the reports folder: a name with a
//      folder separator, "..", or a control character is never opened.
//   4. The shipped templates are copied into a data folder only where the
//      file is missing; an existing file (perhaps edited by its users) is never
//      replaced.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/session/ShippedReports.h"
#include "platform/report/DataSet.h"
#include "platform/report/Report.h"
#include "platform/report/Template.h"

inline constexpr std::string_view ReportTemplateExtension = ".xml";

// The firm lines of the settings record that every template receives.
struct ReportFirmInfo {
  std::string FirmName;          // FirmName
  std::string FirmInfo_Address;  // FirmInfo_Address
  std::string FirmInfo_Phone;    // FirmInfo_Phone
  std::string FirmInfo_Fax;      // FirmInfo_Fax
};

// What the report routines need of the calling session.
struct ReportSessionInfo {
  std::filesystem::path dataFolder;  // the session's data folder
  bool isArabic = true;              // session language
  bool userLoggedIn = false;         // a user is logged in (User_id <> 0)
  ReportFirmInfo firm;
  std::string appName;               // the program base path
};

// The report component of a report form: the loaded template and what the
// form binds to it before printing. Not copyable: datasets are bound by
// reference and must outlive the printing.
class ReportComponent {
public:
  ReportComponent() = default;
  ReportComponent(const ReportComponent&) = delete;
  ReportComponent& operator=(const ReportComponent&) = delete;

  // Reads and checks a template file. On failure nothing stays loaded, the
  // result is false and lastError() says why (file, line and reason).
  bool loadFromFile(const std::filesystem::path& file);
  // The same from a template's text, as if read from `file` (pictures are
  // then looked for beside it); errors name the file's name and the line.
  bool loadFromText(std::string_view xml, const std::filesystem::path& file);
  bool isLoaded() const { return template_.has_value(); }
  // Preconditions: isLoaded().
  report::Template& templ() { return *template_; }
  const report::Template& templ() const { return *template_; }
  const std::filesystem::path& fileName() const { return file_; }
  const std::string& lastError() const { return lastError_; }

  // Variables by name (letter case ignored); literal texts.
  void setVariable(std::string_view name, std::string value);
  std::optional<std::string> variable(std::string_view name) const;

  // Binds a dataset by the name the template uses; it must outlive exportPdf.
  void bindDataSet(std::string_view name, const report::DataSet& data);
  // Forgets every bound dataset (before the data they point at goes).
  void unbindDataSets() { dataSets_.clear(); }
  void setBeforePrint(report::BeforePrintHook hook) { beforePrint_ = std::move(hook); }
  void setValueCallback(report::ValueCallback callback) { valueCallback_ = std::move(callback); }
  // Kept for the forms that pass one; the server prints to PDF only.
  void setPrinterIndex(int index) { printerIndex_ = index; }
  int printerIndex() const { return printerIndex_; }

  // Prepares the loaded template with everything bound and writes the PDF.
  // Throws std::logic_error when nothing is loaded and report::ReportError
  // when the report cannot be prepared (the unfinished file is removed).
  report::RenderResult exportPdf(const std::filesystem::path& file) const;

  // While exportPdf runs (from the value callback or the before-print hook):
  // the current row's value of a bound dataset's field. Throws
  // std::logic_error outside an export, report::ReportError for unknown names.
  report::Value currentValue(std::string_view dataSet, std::string_view field) const;

private:
  std::optional<report::Template> template_;
  std::filesystem::path file_;
  std::string lastError_;
  std::map<std::string, std::pair<std::string, std::string>> variables_;  // lower name -> (name, value)
  std::map<std::string, std::pair<std::string, const report::DataSet*>> dataSets_;
  report::BeforePrintHook beforePrint_;
  report::ValueCallback valueCallback_;
  int printerIndex_ = -1;
  mutable const report::Report* rendering_ = nullptr;  // set while exportPdf runs
};

// data folder + "Reports/".
std::filesystem::path ReportTemplatesFolder(const std::filesystem::path& dataFolder);

// The phone and fax line: "Phone: " + phone when the phone is not blank, then
// (two blanks between) "Fax: " + fax when the fax is not blank; Arabic words
// in an Arabic session.
std::string ReportPhoneLine(const ReportFirmInfo& firm, bool isArabic);

// Loads the template of the session language into `rep` and sets the twelve
// firm variables. An English session takes templateName + "e" when that file
// exists, else the common file. When nothing can be loaded: shows
// "Can't load report file." (Arabic text in an Arabic session), a line break,
// the reports folder and the template name in an error box of the calling
// session, and returns false. `printerIndex` is kept on the component.
bool LoadReport(ReportComponent& rep, std::string_view templateName, const ReportSessionInfo& info,
                int printerIndex = -1);

// The twelve firm variables of `info` (FirmName, FirmName_, _FirmName,
// Address..., Phone... with ReportPhoneLine, AppName...), as LoadReport sets them.
void SetReportFirmVariables(ReportComponent& rep, const ReportSessionInfo& info);

// Turns the loaded right-to-left template into a left-to-right one
// (report::mirrorTemplate): every object moves to band width - left - width;
// memos toggle their reading order, take a horizontal gap of 4, turn right
// alignment to left (and, with `leftToRightAlign`, left to right) and swap a
// single side frame line. Precondition: rep.isLoaded().
void MirrorReport(ReportComponent& rep, bool leftToRightAlign);

// The version line of the reports: memos with tag 100 get this text.
// Process-wide, set once at start (default: the English program title).
void SetReportVersionBanner(std::string banner);
std::string ReportVersionBanner();

// For an object with tag 100: tag 0 and its text replaced by the version
// banner (one line). Any other object is left alone.
void FillVersionMemo(report::PrintObject& object);

// "R-" + hhmmss.zzz of `when` in local time + ".pdf".
std::string ReportPdfFileName(std::chrono::system_clock::time_point when);

// Writes the prepared report as a PDF into the cache folder of the calling
// session and shows it in a new TFormUrlView through the session's cache URL.
// Returns the file name; empty when the report could not be prepared (an
// error box says why and nothing is shown). Throws std::logic_error off a
// session's event, in a session without its session module, or when nothing
// is loaded.
std::string ShowReport(ReportComponent& rep, const ReportSessionInfo& info);

// The session's report tools, which the report forms' display goes through:
// one per session, made on first use and freed with the session. The PDF
// export they make is fixed: no dialog and no progress, fonts embedded.
class TDataFrTools {
public:
  // ShowReport of the prepared report: the PDF into the session's cache
  // folder, shown in a TFormUrlView. Returns the file name (empty when the
  // report could not be prepared).
  std::string MyFrxShow(ReportComponent& rep, const ReportSessionInfo& info);
};

// The TDataFrTools of the session whose event the calling thread serves.
// Throws std::logic_error off a session's event or in a session without its
// session module.
TDataFrTools& DataFrTools();

// Copies every file of `shippedFolder` (the templates we ship, and the
// pictures they use, with their sub-folders) into the data folder's
// "Reports/" where it is missing (invariant 4). Returns the relative paths
// copied. Throws std::filesystem::filesystem_error when a folder cannot be
// read or made or a file cannot be copied.
std::vector<std::filesystem::path> InstallShippedReportTemplates(const std::filesystem::path& shippedFolder,
                                                                 const std::filesystem::path& dataFolder);
// The same from the files compiled into the program (ShippedReportFiles()).
std::vector<std::filesystem::path> InstallShippedReportTemplates(std::span<const ShippedReportFile> shipped,
                                                                 const std::filesystem::path& dataFolder);
