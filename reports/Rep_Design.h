// Rep_Design, procedure "RepDesign": the report designer entry, a browser
// editor of our template format. The list shows the reports of
// sec_Functions (Type_id 2); "Design" (or Enter or a double click on the
// list) opens the template "Rep" + Func_id (the English variant first in an
// English session), "File" a template file of the reports folder chosen from
// the list beside it. The template's text is
// edited as it is; "Check" parses it, "Preview" shows it as a PDF with empty
// datasets, "Save" writes it back.
//
//   no template --Design / File--> editing <name> --Check / Preview--> editing
//        ^                             |  --Save (Edit right, parses)--> saved,
//        +--------- Close -------------+     previous version in <name>.xml.bak
//
// Invariants:
//  1. A template name is letters, digits, "_" and "-" only, so every file
//     the designer reads or writes lies inside the reports folder.
//  2. Save needs the Edit right of Rep_Design, checked on the server at
//     every save; a text the engine's parser refuses is never saved, and a
//     failed save leaves the previous file as it was.
//  3. Before a save replaces a file, the file's previous version is copied to
//     the same name with ".bak" appended.
//  4. Templates opened here are never mirrored.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/session/ReportLoader.h"
#include "core/session/Screen.h"
#include "platform/web/Grid.h"

class TRepDesign : public ScreenForm {
public:
  static const ScreenDef Def;

  explicit TRepDesign(TUniMainModule& module);

  void FxOpen() override;
  void btnDesignClick();
  void btnFileClick();
  void btnCheckClick();
  void btnPreviewClick();
  void btnSaveClick();

  // Opens the template file `name` (without its extension) of the reports
  // folder in the editor; refuses a name outside invariant 1 with a message.
  void OpenTemplateFile(std::string_view name);
  // The name of the template in the editor; empty when none.
  const std::string& TemplateName() const { return name_; }

  web::Grid* G = nullptr;
  web::ComboBox* OD = nullptr;
  web::Memo* edtTemplate = nullptr;
  ReportComponent Rep;

private:
  std::filesystem::path folder() const;
  void fillFiles();
  void openInEditor(const std::filesystem::path& file);
  // Parses the editor's text into Rep; on failure shows where and why and
  // ends the event.
  void parseOrFail();

  Tx60MsgHolder& Msg_;
  Tx60MsgHolder& Fx_;
  Tx60ADODataSet& db_;
  web::Label* lblFile_ = nullptr;
  std::string name_;
};

// Whether `name` may name a template file (invariant 1).
bool IsDesignerTemplateName(std::string_view name);
