// INI files ("Tallorix.ini", "Database.ini") as people edit them by hand:
// any content reads without failing; a written value reads back equal or
// the write is refused and the file is left as it was; a write changes no
// other value; and the port text of the program start either converts or
// stops the start with its message.
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>

#include "components/IniFile.h"
#include "components/Utils.h"
#include "core/session/ServerModule.h"
#include "fuzz/FuzzTarget.h"

namespace fuzzini {

void writeFile(const std::filesystem::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Every value the file gives, by (section, key) as readers find them.
std::map<std::pair<std::string, std::string>, std::string> allValues(const IniFile& ini) {
  std::map<std::pair<std::string, std::string>, std::string> out;
  for (const std::string& section : ini.readSections()) {
    for (const auto& [key, value] : ini.readSectionValues(section))
      out.emplace(std::make_pair(lowerAscii(section), lowerAscii(key)), value);
  }
  return out;
}

void checkPortText(std::string_view text) {
  static const bool initialised = [] {
    InitLibraryPaths(fuzz::scratchFolder() / "program");
    std::filesystem::create_directories(fuzz::scratchFolder() / "program");
    return true;
  }();
  (void)initialised;
  std::filesystem::remove(IniFileName());
  try {
    IniFile(IniFileName()).writeString("Port", "HTTP", text);
  } catch (const std::invalid_argument&) {
    return;  // a value no INI line can hold
  }
  TUniServerModule module;
  try {
    module.UniGUIServerModuleCreate();
  } catch (const std::runtime_error& e) {
    FUZZ_CHECK(!TryStrToInt(ReadIni("Port", "HTTP", "")), "a port refused: " + std::string(e.what()));
    return;
  }
  FUZZ_CHECK(TryStrToInt(text) == module.port(), "port " + std::to_string(module.port()) + " from " + fuzz::shown(text));
  FUZZ_CHECK(ReadIni("Port", "HTTP", "") == std::to_string(module.port()), "port not written back for " + fuzz::shown(text));
}

}  // namespace fuzzini

TALLORIX_FUZZ_TARGET(ini) {
  using namespace fuzzini;
  fuzz::Input in(data, size);
  const std::string_view content = in.part();
  const std::string_view section = in.part();
  const std::string_view key = in.part();
  const std::string_view value = in.part();

  const std::filesystem::path path = fuzz::scratchFolder() / "fuzz.ini";
  writeFile(path, content);
  const IniFile ini(path);
  const auto before = allValues(ini);
  (void)ini.readInteger(section, key, 7);
  (void)ini.readBool(section, key, true);
  (void)ini.valueExists(section, key);

  try {
    ini.writeString(section, key, value);
  } catch (const std::invalid_argument&) {
    FUZZ_CHECK(readFile(path) == content, "a refused write changed the file");
    checkPortText(value);
    return 0;
  }
  const std::string back = ini.readString(section, key, "\x01none");
  FUZZ_CHECK(back == value, "wrote " + fuzz::shown(value) + " into [" + std::string(section) + "] " +
                                std::string(key) + ", read " + fuzz::shown(back));
  FUZZ_CHECK(ini.sectionExists(section) && ini.valueExists(section, key), "written key not found");
  const auto after = allValues(ini);
  const auto written = std::make_pair(lowerAscii(trimBlanks(section)), lowerAscii(trimBlanks(key)));
  for (const auto& [where, old] : before) {
    if (where == written) continue;
    auto it = after.find(where);
    FUZZ_CHECK(it != after.end() && it->second == old,
               "writing [" + std::string(section) + "] " + std::string(key) + " changed [" + where.first + "] " +
                   where.second);
  }
  // Writing the same value again leaves the file byte for byte.
  const std::string once = readFile(path);
  ini.writeString(section, key, value);
  FUZZ_CHECK(readFile(path) == once, "writing the same value again changed the file");

  checkPortText(value);
  return 0;
}
