/*
 * Starts a program as a child process with pipes on its three standard streams, feeds it input
 * while collecting both outputs in one poll loop, and turns the way it ended into a run_result_t.
 * run_skirmond only supplies the binary's path. Draining comes before waiting, since a child
 * blocked on a full pipe would never exit. temp_dir_t provides a scratch directory for such runs.
 */
#include "tests/harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fstream>

namespace {

// The -1 marks the stream as finished, which takes it out of the poll loop and makes a second call
// harmless.
void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

std::filesystem::path skirmond_binary() { return SKIRMOND_BINARY; }
std::filesystem::path source_dir() { return SKIRMOND_SOURCE_DIR; }

run_result_t run_skirmond(const std::vector<std::string>& args, const std::optional<std::string>& input,
                          const std::filesystem::path& cwd, std::size_t memory_limit,
                          const std::vector<std::string>& env) {
  return run_program(skirmond_binary(), args, input, cwd, memory_limit, env);
}

run_result_t run_program(const std::filesystem::path& binary_path, const std::vector<std::string>& args,
                         const std::optional<std::string>& input, const std::filesystem::path& cwd,
                         std::size_t memory_limit, const std::vector<std::string>& env) {
  run_result_t result;
  const std::string binary = binary_path.string();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(binary.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return result;
  // A child that quits before reading all of its input must not kill the harness.
  signal(SIGPIPE, SIG_IGN);

  const pid_t pid = fork();
  if (pid < 0) return result;
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    // A write end of in_pipe left open here would keep the child from ever seeing the end of its
    // own input.
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
    // _exit skips the exit handlers and buffered output copied from the parent.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    if (memory_limit != 0) {
      const rlimit limit{memory_limit, memory_limit};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    }
    for (const std::string& setting : env) putenv(const_cast<char*>(setting.c_str()));
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  // The parent must give up its copies of the write ends, or its reads would never report end of
  // file.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  int to_child = in_pipe[1];
  int from_out = out_pipe[0];
  int from_err = err_pipe[0];

  const std::string text = input.value_or("");
  std::size_t written = 0;
  // Without input the child sees end of file at once. With input, writes must not block while the
  // child waits for its output to be read.
  if (text.empty()) close_fd(to_child);
  else fcntl(to_child, F_SETFL, O_NONBLOCK);

  std::array<char, 65536> buffer{};
  while (from_out >= 0 || from_err >= 0 || to_child >= 0) {
    std::array<pollfd, 3> fds{};
    nfds_t count = 0;
    if (from_out >= 0) fds[count++] = {from_out, POLLIN, 0};
    if (from_err >= 0) fds[count++] = {from_err, POLLIN, 0};
    if (to_child >= 0) fds[count++] = {to_child, POLLOUT, 0};
    if (poll(fds.data(), count, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (nfds_t i = 0; i < count; ++i) {
      // Hangups and errors also set revents, so the read or write below runs and notices them.
      if (fds[i].revents == 0) continue;
      int fd = fds[i].fd;
      if (fd == to_child) {
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n > 0) written += static_cast<std::size_t>(n);
        if (n < 0 && errno != EAGAIN) close_fd(to_child);
        if (written == text.size()) close_fd(to_child);
        continue;
      }
      const ssize_t n = read(fd, buffer.data(), buffer.size());
      if (n > 0) {
        (fd == from_out ? result.out : result.err).append(buffer.data(), static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close_fd(fd == from_out ? from_out : from_err);
      }
    }
  }
  close_fd(to_child);

  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(wstatus)) {
    result.status = WEXITSTATUS(wstatus);
  } else if (WIFSIGNALED(wstatus)) {
    result.signaled = true;
    result.status = 128 + WTERMSIG(wstatus);
  }
  return result;
}

temp_dir_t::temp_dir_t() {
  std::string pattern = (std::filesystem::temp_directory_path() / "skirmond-XXXXXX").string();
  // mkdtemp fills in the X's in place. On failure path stays empty, which the destructor takes as
  // nothing to remove.
  if (mkdtemp(pattern.data()) != nullptr) path = pattern;
}

temp_dir_t::~temp_dir_t() {
  std::error_code ec;
  if (!path.empty()) std::filesystem::remove_all(path, ec);
}

std::filesystem::path temp_dir_t::write(const std::string& name, const std::string& text) const {
  const std::filesystem::path file = path / name;
  // The temporary stream closes at the end of the statement, so the file is complete on return.
  std::ofstream(file, std::ios::binary) << text;
  return file;
}
