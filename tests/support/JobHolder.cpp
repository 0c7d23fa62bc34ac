// A second server process for the exclusive-job tests: claims an exclusive
// job kind on a database and holds it until its standard input closes.
//
//   tallorix_job_holder KIND HEARTBEAT_MS STALE_MS sqlite FILE
//   tallorix_job_holder KIND HEARTBEAT_MS STALE_MS pg key=value ...
//
// Prints one line: "claimed", or "refused: " and the refusal text.
#include "core/session/Jobs.h"

#include <iostream>
#include <string>

int main(int argc, char** argv) {
  if (argc < 6) {
    std::cerr << "usage: tallorix_job_holder KIND HEARTBEAT_MS STALE_MS sqlite FILE | pg key=value...\n";
    return 2;
  }
  JobDef def;
  def.kind = argv[1];
  def.captionEnglish = def.kind;
  def.captionArabic = def.kind;
  def.exclusive = true;
  db::ConnectParams params;
  const std::string engine = argv[4];
  if (engine == "sqlite") {
    params.engine = db::Engine::SQLite;
    params.file = argv[5];
  } else {
    params.engine = db::Engine::PostgreSQL;
    for (int i = 5; i < argc; ++i) {
      const std::string pair = argv[i];
      const auto eq = pair.find('=');
      if (eq != std::string::npos) params.pg[pair.substr(0, eq)] = pair.substr(eq + 1);
    }
  }
  def.database = params;

  JobManagerOptions options;
  options.heartbeatInterval = std::chrono::milliseconds(std::stol(argv[2]));
  options.staleAfter = std::chrono::milliseconds(std::stol(argv[3]));
  JobManager jobs(options);
  JobStart started = jobs.start(def, [](JobContext& ctx) {
    while (!ctx.isCancelRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ctx.throwIfCancelled();
  });
  if (!started.started()) {
    std::cout << "refused: " << started.refusalEnglish << std::endl;
    return 0;
  }
  std::cout << "claimed" << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  started.job->cancel();
  started.job->wait();
  return 0;
}
