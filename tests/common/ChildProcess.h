#pragma once
// A second process for tests of what two processes do to one file: a fork of the
// test process that runs a body and talks with the test line by line through two
// pipes, so that either side is held at the exact point the test needs, without
// sleeping. Fork before opening the files of the test: a child shares the open
// files (and their locks) that the test holds at the moment of the fork.
#include <sys/types.h>

#include <functional>
#include <string>

class ChildChannel {
 public:
  ChildChannel(int in, int out) : in_(in), out_(out) {}
  // The next line from the other side, without its line end; "" when it is gone.
  std::string Receive();
  // Sends one line (a line end is added).
  void Send(const std::string& line);

 private:
  int in_;
  int out_;
  std::string pending_;
};

class ChildProcess {
 public:
  // Forks; the child runs body and exits with its result (no test assertions
  // there: it reports through the channel and its exit code).
  explicit ChildProcess(const std::function<int(ChildChannel&)>& body);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  std::string Receive() { return channel_.Receive(); }
  void Send(const std::string& line) { channel_.Send(line); }
  // Closes the way to the child and waits for it: its exit code, or 128 + signal.
  int Wait();

 private:
  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  ChildChannel channel_{-1, -1};
  int status_ = -1;
};

// A child that takes an exclusive flock on the file at the native path, says
// "held" once it holds it ("fail" when it cannot, exit code 1), keeps it until
// it receives a line, then lets go and exits with 0.
ChildProcess HoldFileLocked(const std::string& native);
