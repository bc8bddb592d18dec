// End-to-end harness: runs a built program (skirmond, or another of the
// project's programs) as a child process and captures what it prints and how
// it ends.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// What one run of the binary left behind.
struct run_result_t {
  std::string out;
  std::string err;
  int status = -1;     // exit status 0-255, or 128 + signal number
  bool signaled = false;
};

// Runs the binary with args (not including the program name); the rest as
// for run_skirmond below.
[[nodiscard]] run_result_t run_program(const std::filesystem::path& binary, const std::vector<std::string>& args,
                                       const std::optional<std::string>& input = std::nullopt,
                                       const std::filesystem::path& cwd = {}, std::size_t memory_limit = 0,
                                       const std::vector<std::string>& env = {});

// Runs skirmond with args (not including the program name). Standard input is
// the given text, or empty when none is given. cwd, when not empty, is the
// working directory of the child; memory_limit, when not 0, caps the child's
// address space in bytes, so that large requests fail. env holds NAME=VALUE
// settings added to the child's environment.
[[nodiscard]] run_result_t run_skirmond(const std::vector<std::string>& args,
                                        const std::optional<std::string>& input = std::nullopt,
                                        const std::filesystem::path& cwd = {}, std::size_t memory_limit = 0,
                                        const std::vector<std::string>& env = {});

// The path of the binary under test and of the project's source tree, as the
// build passes them in.
[[nodiscard]] std::filesystem::path skirmond_binary();
[[nodiscard]] std::filesystem::path source_dir();

// A fresh directory under the system's temporary directory, removed with its
// contents when the value goes out of scope.
struct temp_dir_t {
  temp_dir_t();
  ~temp_dir_t();
  temp_dir_t(const temp_dir_t&) = delete;
  temp_dir_t& operator=(const temp_dir_t&) = delete;

  // Writes a file of the given text into the directory; returns its full path.
  std::filesystem::path write(const std::string& name, const std::string& text) const;

  std::filesystem::path path;
};
