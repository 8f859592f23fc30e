// The process's limit of open files, raised once at start.
//
// Every document a job holds until its write (a merge of hundreds of files) keeps the descriptor
// it was opened on, so it never reads a file put at its name later. Desktop sessions start
// programs with a soft limit of 1024 and a far higher hard limit; the soft one exists for
// programs that still use select(), which this one does not. Thread rules: call from main
// before any thread starts.
#pragma once

namespace tarvex {

// Raises the soft limit of open files to the hard one; a refusal leaves it as it was.
void raiseOpenFileLimit();

}  // namespace tarvex
