// Start-up: command line, local set-up or configuration file and drop
// file, status line, and the caller's link.
#pragma once

void StartDoor();
