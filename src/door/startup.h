// Start-up: command line, local set-up or configuration file and drop
// file, status line, and the caller's link.
#pragma once

#include <string>

void StartDoor();

// The session was started with LOCAL on the command line (a drop file that
// marks a local caller does not count).
bool StartedLocal();

// Before start-up, for the process entry: whether the configuration names
// a DOOR32.SYS that puts the caller on standard input and output (a handle
// of 0, 1 or 2), so that no console is drawn there.  False on any doubt:
// start-up reads the files again and reports what is wrong.
bool DropFileHandsOverStdio(const std::string& configPath);
