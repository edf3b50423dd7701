// Prints, side by side, the time of the file and git commands and of the standard
// tools doing the same work, with the same details on both sides:
//   read_dir (name and type of each entry, folders first, then by name) against
//     `ls -p --group-directories-first` in the C locale (the same),
//   get_project_stats (a size for every entry) against `find -printf '%s\n'`,
//   get_git_info against the same git commands run by a shell script.
// Our commands run in this process; a tool is a process of its own, so its start-up
// (the same command line run on an empty folder, or the script without its git
// commands) is measured apart and taken off: the columns compare the work alone.
// Each figure is the median of several warm runs; the last line says whether the
// targets were met.

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "filesystem/files.hpp"
#include "filesystem/project_stats.hpp"
#include "git/repository.hpp"
#include "git/runner.hpp"

extern char** environ;

namespace fs = std::filesystem;
using namespace talvu;

namespace {

double median_ms(int runs, const std::function<void()>& work) {
  std::vector<double> times;
  work();  // warm the caches
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    work();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Runs a shell command line with its output thrown away.
void shell(const std::string& script) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const char* argv[] = {"sh", "-c", script.c_str(), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char**>(argv), environ) == 0) {
    int status;
    waitpid(pid, &status, 0);
  }
  posix_spawn_file_actions_destroy(&actions);
}

void must(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "set-up failed: %s\n", what);
    std::exit(1);
  }
}

bool all_met = true;

// `theirs_ms` is the tool's whole time, `startup_ms` its start-up alone.
void row(const char* what, const char* ours, double ours_ms, const char* theirs, double theirs_ms, double startup_ms,
         double target) {
  double work = std::max(theirs_ms - startup_ms, 0.01);
  double ratio = ours_ms / work;
  std::printf("%-11s %-18s %8.2f ms | %-33s %8.2f ms (%6.2f - start-up %5.2f) | ratio %5.2f", what, ours, ours_ms,
              theirs, work, theirs_ms, startup_ms, ratio);
  if (target > 0) {
    std::printf(" (target <= %.1f) %s", target, ratio <= target ? "ok" : "SLOWER");
    all_met = all_met && ratio <= target;
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 9;
  char tmpl[] = "/tmp/talvu-bench-XXXXXX";
  must(mkdtemp(tmpl) != nullptr, "temp folder");
  fs::path root = tmpl;
  std::printf("files and git benchmark in %s, median of %d runs\n", tmpl, runs);

  // read_dir of a 10,000-entry folder.
  fs::path flat = root / "flat";
  fs::create_directory(flat);
  for (int i = 0; i < 10000; ++i) {
    if (i % 10 == 0) fs::create_directory(flat / ("dir" + std::to_string(i)));
    else std::ofstream(flat / ("file" + std::to_string(i) + ".txt"));
  }
  double list_ours = median_ms(runs, [&] { must(filesystem::read_dir_local(flat.string()).ok(), "read_dir"); });
  fs::path empty = root / "empty";
  fs::create_directory(empty);
  const std::string ls = "LC_ALL=C ls -p --group-directories-first '";
  double list_ls = median_ms(runs, [&] { shell(ls + flat.string() + "'"); });
  double list_ls_start = median_ms(runs, [&] { shell(ls + empty.string() + "'"); });
  row("listing", "read_dir", list_ours, "ls -p --group-directories-first", list_ls, list_ls_start, 0);
  // The same listing as the page receives it: read, made into the reply and written out.
  double list_sent = median_ms(runs, [&] {
    auto listing = filesystem::read_dir_local(flat.string());
    must(listing.ok() && !dump_json(Json(*listing)).empty(), "read_dir reply");
  });
  row("listing", "read_dir as text", list_sent, "ls -p --group-directories-first", list_ls, list_ls_start, 0);

  // get_project_stats of a 100,000-file tree (100 x 10 folders of 100 files).
  fs::path tree = root / "tree";
  std::string line(100, 'x');
  for (int a = 0; a < 100; ++a)
    for (int b = 0; b < 10; ++b) {
      fs::path dir = tree / ("pkg" + std::to_string(a)) / ("mod" + std::to_string(b));
      fs::create_directories(dir);
      for (int f = 0; f < 100; ++f) {
        static const char* exts[] = {".ts", ".rs", ".py", ".md", ".json", ".go", ".c", ".h", ".css", ".html", ".txt"};
        std::ofstream(dir / ("f" + std::to_string(f) + exts[f % 11])) << line.substr(0, static_cast<std::size_t>(f));
      }
    }
  double stats_ours = median_ms(runs, [&] {
    auto s = filesystem::get_project_stats_local(tree.string());
    must(s.ok() && s->total_files == 100000, "get_project_stats");
  });
  double stats_find = median_ms(runs, [&] { shell("find '" + tree.string() + "' -printf '%s\\n'"); });
  double stats_find_start = median_ms(runs, [&] { shell("find '" + empty.string() + "' -printf '%s\\n'"); });
  row("statistics", "get_project_stats", stats_ours, "find -printf '%s\\n'", stats_find, stats_find_start, 1.5);

  // get_git_info on a repository of 20,000 files with 200 changed.
  fs::path repo = root / "repo";
  for (int d = 0; d < 200; ++d) {
    fs::path dir = repo / ("src" + std::to_string(d));
    fs::create_directories(dir);
    for (int f = 0; f < 100; ++f) std::ofstream(dir / ("f" + std::to_string(f) + ".txt")) << d << ' ' << f << '\n';
  }
  std::string r = repo.string();
  setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  must(git::git_run(r, {"init", "-q", "-b", "main"}).ok(), "git init");
  must(git::git_run(r, {"config", "user.name", "Bench"}).ok(), "git config");
  must(git::git_run(r, {"config", "user.email", "bench@example.com"}).ok(), "git config");
  must(git::git_run(r, {"add", "-A"}).ok(), "git add");
  must(git::git_run(r, {"commit", "-q", "-m", "base"}).ok(), "git commit");
  for (int i = 0; i < 200; ++i) std::ofstream(repo / ("src" + std::to_string(i)) / "f0.txt") << "changed\n";
  double git_ours = median_ms(runs, [&] {
    auto info = git::get_git_info_local(r);
    must(info.is_git && info.lists.changed.size() == 200, "get_git_info");
  });
  std::string prologue = "cd '" + r + "' && export GIT_OPTIONAL_LOCKS=0";
  std::string script = prologue + " && " +
                       "git rev-parse --is-inside-work-tree && git branch --show-current && "
                       "git rev-parse --short HEAD && git log -1 --pretty=%s && git log -1 --pretty=%cr && "
                       "git status --porcelain -z && git rev-list --left-right --count 'HEAD...@{upstream}'";
  double git_shell = median_ms(runs, [&] { shell(script); });
  double git_shell_start = median_ms(runs, [&] { shell(prologue); });
  row("git status", "get_git_info", git_ours, "same git commands from sh", git_shell, git_shell_start, 1.2);

  // The git panel's large case: 5,000 changed files among 35,000, taken apart into
  // the status listing alone (the floor: git's own work), the whole command, and the
  // command with its reply written out as the page receives it.
  fs::path big = root / "big";
  for (int d = 0; d < 35; ++d) {
    fs::path dir = big / ("part" + std::to_string(d));
    fs::create_directories(dir);
    for (int f = 0; f < 1000; ++f) std::ofstream(dir / ("f" + std::to_string(f) + ".txt")) << "a\n";
  }
  std::string b = big.string();
  must(git::git_run(b, {"init", "-q", "-b", "main"}).ok(), "git init");
  must(git::git_run(b, {"-c", "user.name=Bench", "-c", "user.email=bench@example.com", "add", "-A"}).ok(), "git add");
  must(git::git_run(b, {"-c", "user.name=Bench", "-c", "user.email=bench@example.com", "commit", "-q", "-m", "base"})
           .ok(),
       "git commit");
  for (int d = 0; d < 5; ++d)
    for (int f = 0; f < 1000; ++f) std::ofstream(big / ("part" + std::to_string(d)) / ("f" + std::to_string(f) + ".txt")) << "b\n";
  // Interleaved, so a change in the machine's load falls on both alike.
  std::vector<double> floor_t, ours_t, reply_t;
  std::size_t reply_bytes = 0;
  auto timed = [](std::vector<double>& into, const std::function<void()>& work) {
    auto start = std::chrono::steady_clock::now();
    work();
    into.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  };
  for (int i = 0; i <= runs; ++i) {
    timed(floor_t, [&] {
      auto ran = git::run_git(b, {"status", "--porcelain=v2", "--branch", "--ahead-behind", "-z"});
      must(ran.ok() && ran->exit_ok, "git status");
    });
    git::GitInfo info;
    timed(ours_t, [&] {
      info = git::get_git_info_local(b);
      must(info.is_git && info.lists.changed.size() == 5000, "get_git_info 5,000");
    });
    timed(reply_t, [&] { reply_bytes = dump_json(Json(info)).size(); });
  }
  auto med = [](std::vector<double> xs) {
    xs.erase(xs.begin());  // the first round warms the caches
    std::sort(xs.begin(), xs.end());
    return xs[xs.size() / 2];
  };
  std::printf("git 5,000   git status alone %8.2f ms | get_git_info %8.2f ms | its reply written out %6.2f ms (%zu KiB)\n",
              med(floor_t), med(ours_t), med(reply_t), reply_bytes / 1024);

  fs::remove_all(root);
  std::printf("target %s\n", all_met ? "met" : "missed");
  return 0;
}
