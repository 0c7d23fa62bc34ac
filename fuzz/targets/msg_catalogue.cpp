// Message catalogue text files and catalogue statements: any file loads
// without failing (a damaged one stops with an error box and keeps what was
// read); what was loaded saves and loads back the same; and a statement's
// "@" slots read the same to the catalogue and to the data layer.
#include <fstream>
#include <string>
#include <string_view>

#include "components/MsgHolder.h"
#include "fuzz/FuzzTarget.h"
#include "platform/web/Abandon.h"

namespace fuzzcatalogue {

void writeBytes(const std::filesystem::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

void checkStatement(std::string_view statement) {
  Tx60MsgHolder sql("Msg", "FuzzForm");
  sql.Add(900, "", std::string(statement));
  const db::Value v(std::int64_t{5});
  // Slots counted by trying; at most one count fits, and it must bind.
  for (int n = 0; n <= 6; ++n) {
    try {
      switch (n) {
        case 0: (void)sql.GetSql(900); break;
        case 1: (void)sql.GetSql(900, {v}); break;
        case 2: (void)sql.GetSql(900, {v, SqlFragment("1 = 1")}); break;
        case 3: (void)sql.GetSql(900, {v, v, v}); break;
        case 4: (void)sql.GetSql(900, {v, v, v, v}); break;
        case 5: (void)sql.GetSql(900, {v, v, v, v, v}); break;
        default: (void)sql.GetSql(900, {v, v, v, v, v, v}); break;
      }
    } catch (const std::logic_error& e) {
      // A fragment may change how the text around it reads (it is code), and
      // the catalogue refuses that; a bound value never may.
      if (n != 2)
        FUZZ_CHECK(std::string_view(e.what()).find("do not read the same") == std::string_view::npos,
                   std::string(e.what()) + " for " + fuzz::shown(statement));
    }
  }
}

}  // namespace fuzzcatalogue

TALLORIX_FUZZ_TARGET(msg_catalogue) {
  using namespace fuzzcatalogue;
  fuzz::Input in(data, size);
  const bool encrypt = in.choice(2) == 1;
  const std::string_view content = in.part();
  const std::string_view statement = in.part();

  const std::filesystem::path file = fuzz::scratchFolder() / "catalogue.txt";
  const std::filesystem::path copy = fuzz::scratchFolder() / "catalogue-copy.txt";
  writeBytes(file, content);
  Tx60MsgHolder loaded("Msg", "FuzzForm");
  loaded.SetEncrypt(encrypt);
  try {
    loaded.LoadFromFile(file);
  } catch (const web::Abandon&) {
    fuzz::fail("loading an existing file abandoned", fuzz::shown(content));
  }
  for (const MsgHolderItemRec& item : loaded.Items())
    FUZZ_CHECK(loaded.GetIndex(item.Item_id) >= 0, "item " + std::to_string(item.Item_id) + " not found");

  std::filesystem::remove(copy);
  loaded.SaveToFile(copy);
  if (std::filesystem::exists(copy)) {
    Tx60MsgHolder again("Msg", "FuzzForm");
    again.SetEncrypt(encrypt);
    again.LoadFromFile(copy);
    FUZZ_CHECK(again.Items() == loaded.Items(), "a saved catalogue loads back different, from " + fuzz::shown(content));
  }

  checkStatement(statement);
  return 0;
}
