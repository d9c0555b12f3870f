#include "platform/ParentConsole.h"

// A program started from a terminal prints there already.
void ParentConsole::attach() {}
