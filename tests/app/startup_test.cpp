#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "temp_dir.hpp"

namespace {

struct StartRun {
  int status;
  std::string out;
  std::string err;
};

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs the real binary with a configuration folder that cannot be created (a plain
// file stands where the folder should be), so start-up stops right after logging
// and before any window; no display is needed.
StartRun run_failing_start(const std::string& extra_env) {
  talvu::testing::TempDir dir;
  std::ofstream(dir / "config") << "not a folder";
  std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY -u SPDLOG_LEVEL -u NO_COLOR HOME=" + dir.path().string() +
                    " XDG_CONFIG_HOME=" + (dir / "config").string() + " " + extra_env + " " TALVU_BINARY " > " +
                    (dir / "out").string() + " 2> " + (dir / "err").string();
  int rc = std::system(cmd.c_str());
  return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, slurp(dir / "out"), slurp(dir / "err")};
}

TEST(Startup, UncreatableConfigFolderEndsWith101BeforeAnyWindow) {
  auto r = run_failing_start("NO_COLOR=1");
  EXPECT_EQ(r.status, 101);
  EXPECT_NE(r.err.find("Failed to initialize database: \"Cannot create config dir: "), std::string::npos) << r.err;
  auto first_line = r.out.substr(0, r.out.find('\n'));
  EXPECT_NE(first_line.find(" INFO talvu: Talvu starting v0.5.5"), std::string::npos) << r.out;
}

TEST(Startup, ColourFollowsNoColor) {
  EXPECT_NE(run_failing_start("NO_COLOR=").out.find("\x1b["), std::string::npos);
  EXPECT_NE(run_failing_start("").out.find("\x1b["), std::string::npos);
  EXPECT_EQ(run_failing_start("NO_COLOR=1").out.find("\x1b["), std::string::npos);
}

TEST(Startup, LogFilterFromTheEnvironment) {
  // An unparsable filter is "info": the start line shows.
  EXPECT_NE(run_failing_start("NO_COLOR=1 SPDLOG_LEVEL='=:nonsense='").out.find("Talvu starting v0.5.5"),
            std::string::npos);
  EXPECT_EQ(run_failing_start("NO_COLOR=1 SPDLOG_LEVEL=warn").out.find("Talvu starting"), std::string::npos);
  EXPECT_EQ(run_failing_start("NO_COLOR=1 SPDLOG_LEVEL=info,talvu=error").out.find("Talvu starting"),
            std::string::npos);
}

}  // namespace
