// The current printer, style and support profiles as the bed reads them: the selected entry of each
// program-wide list, or a profile with every default when the list is empty or the index is out of range.
#pragma once

#include "profiles/profile_lists.h"

const PrinterProfile& current_printer_profile();
const StyleProfile& current_style_profile();
const SupportProfile& current_support_profile();
