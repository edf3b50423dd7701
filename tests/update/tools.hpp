#pragma once

// Real programs the updater tests drive: Debian's minisign (a throwaway key pair,
// signatures in both forms) and the loopback update stand-in.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/json.hpp"

namespace talvu::update::testing {

struct RunResult {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string output;  // standard output and standard error together
};

// Runs a program to completion with no standard input.
RunResult run_program(const std::vector<std::string>& argv);

std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& bytes);

// A minisign key pair made in `dir` without a password.
class MinisignKey {
 public:
  MinisignKey(const std::filesystem::path& dir, const std::string& name);

  // Base64 of the public-key file, the form the updater's setting holds.
  std::string public_key_setting() const;
  const std::filesystem::path& public_key_file() const { return pub_; }

  // Signs `file`, writing the signature to `file` + ".minisig" (or `sig`); returns
  // the signature text. `legacy` makes an "Ed" signature over the bytes themselves.
  std::string sign(const std::filesystem::path& file, bool legacy = false, const std::string& trusted_comment = "",
                   std::filesystem::path sig = {}) const;

 private:
  std::filesystem::path pub_, sec_;
};

// The update endpoint stand-in (tools/update-stub), started with `config` and
// stopped when the object goes.
class UpdateStub {
 public:
  explicit UpdateStub(const std::filesystem::path& config_file);
  ~UpdateStub();
  UpdateStub(const UpdateStub&) = delete;
  UpdateStub& operator=(const UpdateStub&) = delete;

  int port() const { return port_; }
  // The endpoint address of a scenario, with the placeholders the updater fills in.
  std::string endpoint(const std::string& scenario) const;
  // The endpoint requests the stand-in has seen.
  Json requests() const;

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace talvu::update::testing
