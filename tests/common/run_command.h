// Runs a shell command for the tool tests: its exit status and what it printed.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

struct MCommandResult {
  int status = -1;     // the exit status; -1 when it could not run or did not exit
  std::string output;  // what the command wrote to standard output (and error, when it redirects it there)
};

/// Runs `command` through the shell and collects its standard output.
inline MCommandResult MRunCommand(const std::string& command) {
  MCommandResult result;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  char chunk[512];
  size_t n;
  while ((n = fread(chunk, 1, sizeof(chunk), pipe)) > 0) result.output.append(chunk, n);
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}
