// The session connection fixture of the server core's data helpers: the
// accounting database on one engine with "Conn" open on it, plus a sink that
// keeps the helpers' last error and writes their core log in a folder of the
// test's own.
#pragma once

#include "core/session/DataHelpers.h"
#include "tests/db/x11conn/X11ConnFixture.h"
#include "tests/support/TempDir.h"

#include <fstream>
#include <sstream>
#include <string>

namespace corehelpers {

class HelpersTest : public x11test::X11ConnTest {
protected:
  std::string lastError;
  testsupport::TempDir dataFolder;
  HelperSink sink{lastError, dataFolder.path() / "Tallorix.LOG"};

  // The core log as written so far; "" when there is none.
  std::string coreLog() const {
    std::ifstream in(sink.CoreLog);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

}  // namespace corehelpers
