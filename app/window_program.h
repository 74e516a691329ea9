// keldoravinth runs headless itself and hands a run with a window to keldoravinth-window, the
// same command line with SDL linked in: a headless run then loads no more than the C and C++
// libraries and zlib.
#pragma once

// Runs keldoravinth-window with the same arguments in place of this program (the same process):
// it is beside this program (a build tree) or in ../libexec/keldoravinth (an install). Returns
// only when it cannot be run, with 1 and the reason on stderr.
int runWindowProgram(char** argv);
