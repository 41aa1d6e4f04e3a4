// Start-up: command line, local set-up or configuration file and drop
// file, status line, and the caller's link.
#pragma once

void StartDoor();

// The session was started with LOCAL on the command line (a drop file that
// marks a local caller does not count).
bool StartedLocal();
