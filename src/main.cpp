#include <csignal>

#include "app/run.hpp"

int main(int argc, char** argv) {
  // A write to a closed pipe or socket fails with an error instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  return talvu::app::run(argc, argv);
}
