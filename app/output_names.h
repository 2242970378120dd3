// Names and inputs of the Save G-code command that need no window: the file name proposed from the models
// on the bed, the extension added to a chosen name, and the pause heights typed into "Pause after Z".
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "printjob/layer_stack.h"

// One model of the list as the proposed name sees it.
struct NamedModel {
    std::string label;
    uint32_t copies = 0;
};

// The proposed file name: the labels of the models with copies (" x<count>" after a count above 1),
// sorted in byte order, line breaks turned into blanks and double blanks into one, trimmed, each cut to an
// equal share of 248 bytes less the extension (never inside a UTF-8 character), joined by blanks, then
// "." and the extension. "." and the extension alone when no model has copies.
std::string default_output_name(const std::vector<NamedModel>& models, const std::string& extension);

// `name` with "." and the extension appended when its file part has no extension.
std::string with_default_extension(const std::string& name, const std::string& extension);

// Why the G-code may not be written under `name` (as typed or chosen, before `with_default_extension`)
// with the printer's `extension`; empty when it may. Refused: an extension holding "/", "\\" or ".." (it
// would place the file outside the chosen folder), a name without a file part ("/", "dir/", "dir/.."), a
// name under which lies something that is not a regular file (a folder, a device such as "/dev/null", a
// named pipe, a socket; also at the end of a link), looked at as typed and again with the extension, and
// a name that is (after the extension is added) the same file as one of `kept_files` (the models being
// sliced, the profile files), which the G-code would replace. A link that leads to a regular file or
// nowhere is no reason: the G-code replaces the link, never writes through it.
std::string output_name_problem(const std::string& name, const std::string& extension,
                                const std::vector<std::string>& kept_files);

// The layers after which the print pauses, from the "Pause after Z" text: for each number z the key of
// the first layer whose key is above z (none when no layer is). Words that are no number are listed in
// `bad_words` and skipped; the words after them are still read.
struct PauseHeights {
    std::set<float> keys;
    std::vector<std::string> bad_words;
};
PauseHeights pause_keys_from_text(const std::string& text, const LayerStack& layers);
