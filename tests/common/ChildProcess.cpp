/*
 * Runs a function in a forked child and links it to the parent by two pipes, one for each
 * direction. Both sides talk through a ChildChannel, which cuts the byte stream into lines and
 * keeps what follows a line for the next call. Wait, also run by the destructor, ends the
 * conversation and collects the exit status.
 */
#include "common/ChildProcess.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

std::string ChildChannel::Receive() {
  for (;;) {
    const size_t nl = pending_.find('\n');
    if (nl != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return line;
    }
    char buf[256];
    const ssize_t n = read(in_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::string rest;
      rest.swap(pending_);
      return rest;
    }
    pending_.append(buf, static_cast<size_t>(n));
  }
}

void ChildChannel::Send(const std::string& line) {
  const std::string data = line + "\n";
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = write(out_, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

ChildProcess::ChildProcess(const std::function<int(ChildChannel&)>& body) {
  int down[2];
  int up[2];
  if (pipe2(down, O_CLOEXEC) != 0) return;
  if (pipe2(up, O_CLOEXEC) != 0) {
    close(down[0]);
    close(down[1]);
    return;
  }
  pid_ = fork();
  if (pid_ == 0) {
    // Each side closes the ends it does not use; a child holding its own copy of down[1] would
    // never see end of file.
    close(down[1]);
    close(up[0]);
    ChildChannel ch(down[0], up[1]);
    int code = 99;
    try {
      code = body(ch);
    } catch (...) {
      code = 98;
    }
    // Leaves without running the exit handlers or flushing the buffers copied from the test
    // process.
    _exit(code);
  }
  close(down[0]);
  close(up[1]);
  if (pid_ < 0) {
    close(down[1]);
    close(up[0]);
    return;
  }
  to_child_ = down[1];
  from_child_ = up[0];
  channel_ = ChildChannel(from_child_, to_child_);
}

ChildProcess::~ChildProcess() { Wait(); }

int ChildProcess::Wait() {
  // Closed before waiting, so a child blocked in Receive wakes up and can finish.
  if (to_child_ >= 0) {
    close(to_child_);
    to_child_ = -1;
  }
  if (pid_ > 0) {
    int st = 0;
    while (waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
    }
    // A child killed by signal 9 gives 137.
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
    pid_ = -1;
  }
  if (from_child_ >= 0) {
    close(from_child_);
    from_child_ = -1;
  }
  return status_;
}

ChildProcess HoldFileLocked(const std::string& native) {
  return ChildProcess([native](ChildChannel& ch) {
    const int fd = ::open(native.c_str(), O_RDWR);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) {
      ch.Send("fail");
      return 1;
    }
    ch.Send("held");
    ch.Receive();
    ::close(fd);
    return 0;
  });
}
