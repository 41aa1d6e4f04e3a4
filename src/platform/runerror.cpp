/*
 * Keeps the running section's number in one global; each Section sets it and restores the
 * enclosing number when destroyed.
 */
#include "platform/runerror.h"

namespace plat {

namespace {
int g_sectionLine = 0;
}

int CurrentSectionLine() { return g_sectionLine; }
void ResetSectionLine() { g_sectionLine = 0; }

Section::Section(int line) : saved_(g_sectionLine) { g_sectionLine = line; }
Section::~Section() { g_sectionLine = saved_; }

}  // namespace plat
