// Standard input, output and error that a starter left closed.
//
// A program started with one of them closed would hand that number to the next file it opens: its
// messages would then go into that file (a G-code file, a profile). `keep_standard_streams_open` gives
// each closed one /dev/null instead, so that what is said there goes nowhere and every file the program
// opens gets a number of its own. Async-signal-safe and needing no initialised objects, so it may run
// first of all.
#pragma once

// Opens /dev/null on each of descriptors 0, 1 and 2 that is not open (read-only for 0, write-only for the
// others). Does nothing for those that are open, also when they are pipes whose reader has gone.
void keep_standard_streams_open();
