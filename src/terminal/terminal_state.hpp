#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "core/locked.hpp"
#include "platform/pty/input.hpp"
#include "platform/pty/process.hpp"
#include "platform/pty/pty.hpp"
#include "core/output_window.hpp"

namespace talvu::terminal {

// One live local terminal. Dropping it hangs the child up: our master descriptor
// is closed, the reader thread is told to drop its own, and the child's process
// group gets SIGHUP, so nothing typed but not yet entered is ever run. A reader
// held back by its output window is let go as well.
class PtyInstance {
 public:
  PtyInstance(std::string label, pty::Master master, std::shared_ptr<pty::ChildProcess> child,
              std::shared_ptr<sys::StopSignal> stop, std::shared_ptr<OutputWindow> window)
      : label_(std::move(label)),
        master_(std::move(master)),
        child_(std::move(child)),
        stop_(std::move(stop)),
        window_(std::move(window)) {}
  ~PtyInstance() { hang_up(); }
  PtyInstance(const PtyInstance&) = delete;
  PtyInstance& operator=(const PtyInstance&) = delete;

  const std::string& label() const { return label_; }
  pty::Master& master() { return master_; }
  const std::shared_ptr<pty::ChildProcess>& child() const { return child_; }
  // Set once, right after the instance is made; until then input is refused.
  void set_input(std::shared_ptr<pty::InputQueue> input) { input_ = std::move(input); }
  pty::InputQueue* input() { return input_.get(); }
  OutputWindow& window() { return *window_; }
  void hang_up();

 private:
  std::string label_;
  pty::Master master_;
  std::shared_ptr<pty::ChildProcess> child_;
  std::shared_ptr<sys::StopSignal> stop_;
  std::shared_ptr<OutputWindow> window_;
  std::shared_ptr<pty::InputQueue> input_;
};

// The local terminals of the process and their counter.
struct Terminals {
  std::map<std::string, std::unique_ptr<PtyInstance>> terminals;
  std::uint32_t next_id = 0;
};

// Created empty at start-up.
using TerminalState = Locked<Terminals>;

}  // namespace talvu::terminal
