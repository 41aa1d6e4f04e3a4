// Choosing the drop-file kind from the configured path, and running the
// reader and the writer of that kind.
#pragma once

#include <string>
#include <vector>

// The kind that a drop-file path (upper-cased) selects, 0 when it names none.
int DropFileKindOf(const std::string& path);
// The name a sysop knows a kind by ("SFDOORS.DAT"), "" for none.
std::string DropFileName(int kind);
// Reads the configured drop file into the session record.  An unrecognised
// name shows the configuration error, which ends the program.
void ReadDropFile();
// Writes the drop file back through the writer of DropFileKind (nothing for
// a kind that is never written back).  False when no drop file was read, so
// there is nothing to write.
bool WriteDropFile();
// Takes what the configuration file carries beyond its four lines for the
// kinds that need it.
void ConfigurationExtra(const std::vector<std::string>& lines);
