// Choosing the drop-file kind from the configured path and reading it.
#pragma once

#include <string>
#include <vector>

// The kind that a drop-file path selects, 0 when it names none.
int DropFileKindOf(const std::string& path);
// Reads the configured drop file into the session record; an unrecognised
// name shows the configuration error and ends the program.
void ReadDropFile();
// Takes what the configuration file carries beyond its four lines for the
// kinds that need it.
void ConfigurationExtra(const std::vector<std::string>& lines);
