// The "About" box and the quick-reference document of the "Help / Info" menu on the toolkit (the texts
// and the opener process: app/about_box.h).
#pragma once

// Looks at every started opener without waiting: an opener that failed (ended with a status other than 0
// or by a signal) gives the alert "Opening the QuickStart PDF failed." followed by the file it was given
// and the reason, each on a line. Returns how many still run.
// A toolkit timeout calls it while openers run.
int poll_quick_reference_openers();
