// Assembly through the library: a source text or file in, an assembly_t with
// the warrior, its status and its reports out.
#if defined(__unix__) || defined(__APPLE__)
#include <sys/stat.h>
#else
#include <filesystem>
#include <system_error>
#endif

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include "assembler/asm_state.h"
#include "assembler/assemble.h"
#include "driver/messages.h"
#include "include/skirmond/skirmond.h"

namespace skirmond {

namespace {

// The assembly as its callers see it. The assembler's own kind is none,
// assembly_failed or why it gave up; a clean assembly to no instruction is
// told apart here, as no_code.
assembly_t assembly_of(const asm_state_t& as, failure_kind kind, warrior_t&& warrior) {
  assembly_t a;
  a.kind = kind == failure_kind::none && warrior.code.empty() ? failure_kind::no_code : kind;
  a.internal_error = as.internal_error;
  a.reports.reserve(as.reports.size());
  for (const asm_report_rec_t& r : as.reports) a.reports.push_back({r.is_error, r.line_no, r.text});
  a.warrior = std::move(warrior);
  return a;
}

}  // namespace

assembly_t assemble(std::string_view source, const settings_t& settings, std::ostream* diagnostics) {
  asm_state_t as;
  as.settings = settings;
  if (!settings.pspace_allowed) as.settings_place = settings_place(settings);
  as.diagnostics = diagnostics;
  warrior_t warrior;
  const failure_kind kind = assemble_warrior_text(as, source, warrior);
  return assembly_of(as, kind, std::move(warrior));
}

assembly_t assemble_file(std::string_view path, const settings_t& settings, std::ostream* diagnostics,
                         stdin_state_t* stdin_state) {
  asm_state_t as;
  as.settings = settings;
  if (!settings.pspace_allowed) as.settings_place = settings_place(settings);
  as.diagnostics = diagnostics;
  warrior_t warrior;
  if (path.empty()) {
    if (stdin_state != nullptr) as.stdin_state = stdin_state->redcode;
    const failure_kind kind = assemble_warrior(as, path, warrior);
    if (stdin_state != nullptr) stdin_state->redcode = as.stdin_state;
    return assembly_of(as, kind, std::move(warrior));
  }
  // The file is opened here, so that what the system said of it is kept; the
  // assembler reports a file it cannot open in its own words.
  const std::string name(path);
  errno = 0;
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(name.c_str(), "r"), &std::fclose);
  int os_error = file == nullptr ? (errno != 0 ? errno : ENOENT) : 0;
#if defined(__unix__) || defined(__APPLE__)
  // The file opened is the one asked about, however the name changes meanwhile.
  struct stat info {};
  if (file != nullptr && ::fstat(::fileno(file.get()), &info) == 0 && S_ISDIR(info.st_mode)) os_error = EISDIR;
#else
  std::error_code not_known;
  if (file != nullptr && std::filesystem::is_directory(name, not_known)) os_error = EISDIR;
#endif
  const failure_kind kind = file == nullptr ? assemble_warrior(as, path, warrior)
                                            : assemble_warrior_stream(as, file.get(), path, false, warrior);
  if (file != nullptr && os_error == 0 && std::ferror(file.get())) os_error = errno != 0 ? errno : EIO;
  assembly_t a = assembly_of(as, kind, std::move(warrior));
  if (os_error != 0 && a.kind == failure_kind::assembly_failed) {
    a.kind = failure_kind::cannot_open;
    a.os_error = os_error;
  }
  return a;
}

}  // namespace skirmond
