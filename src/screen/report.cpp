#include "screen/report.h"

#include "platform/runerror.h"

void ReportError(int, int) { throw plat::ProgramEnd{}; }
void TrapError(int errorNumber) { ReportError(errorNumber, plat::CurrentSectionLine()); }
