// The last guard before a G-code line reaches the file: a number that is not finite, or that no printer
// can take, never goes to a printer, whatever setting, template or arithmetic produced it.
//
// A line is checked as firmware reads it: its comment (from ";"), any "( ... )" comment and a "*"
// checksum are left out, and the commands that take a text (M23, M28, M30, M32, M117, M118, M928) are not
// read past their command word. Every other letter that does not follow a letter starts a word, and its
// number follows after any blanks or tabs (firmware skips them: "S 9999" is S9999). Where firmwares read a
// number differently, the widest reading counts: a hexadecimal "0x270F" is 9999, and "1E3" or "1e3" is
// 1000 (and its "E3" is also a word, as firmware that stops at the exponent reads it). The number must be
// finite and smaller in size than the limit of its letter:
//
// | words | limit | why |
// |---|---|---|
// | X, Y, Z | 100,000 mm | no printer's axis is a hundred metres long |
// | F | 1,000,000 mm/min | 16.7 m/s, beyond any printer's head |
// | S, R of M104, M109, M140, M190, M141, M191 | 10,000 C | no heater reaches it |
// | P of G4 | 100,000,000 ms | a pause of more than a day |
// | S of G4 | 100,000 s | a pause of more than a day |
// | any other | 1,000,000,000 | beyond any count, length or value a firmware takes |
//
// Within that size, the words that the settings also produce are held to the settings' own ranges, so that a
// template line cannot do what a setting may not:
//
// | words | range |
// |---|---|
// | S, R of M104, M109 (nozzle) | 0 to 600 C, as `temperature_C` |
// | S, R of M140, M190 (bed), M141, M191 (chamber) | 0 to 300 C, as `bed_C` and `chamber_C` |
// | F of G0, G1, G2, G3 | above 0 |
// | Z of G0, G1, G2, G3 | at least -1,000 mm, the lowest `bed_offset_z_mm` |
//
// In the commands whose every word is a number the firmware acts on (the moves G0 to G3, the pause G4, G92,
// the heaters M104, M109, M140, M190, M141, M191 and the machine limits M92, M201, M203, M204, M205), a
// letter without a number ("G1 Z", "M104 S", "G1 Xabc") is refused: firmware reads it as 0, a move to Z 0 or
// a heater switched off. "M104 S0" itself stays: it switches the heater off on purpose.
#pragma once

#include <string>
#include <string_view>

// Why `line` (one line without its line end) must not be written: "E = -nan is not a number",
// "X = 1000000 is more than any printer takes (the limit is 100000)", "S = 9999 is outside what a nozzle
// heater takes (0 to 600 C)", "Z has no number, which a firmware reads as 0"; empty when it may be written.
std::string unprintable_gcode_number(std::string_view line);

// The command word at the start of `code` (a line without its comment), upper case as firmware reads it,
// after any blanks and a line number: "G1" of "n5 g1 X2", "M104"; empty when the code holds no command.
std::string gcode_command_word(std::string_view code);

// True when `line` plainly passes the check above, decided in one cheap pass: an empty line, a comment, or a
// G or M command of at most four digits that is neither a heater, a pause nor a text command, then
// upper-case words of plain numbers ("X-12.5", no exponent, no sign "+") separated by spaces, up to the
// end, a comment or a checksum, each number within its letter's limit (and, in a move, a feed above 0 and a
// Z not below 0). False says nothing: such a line must go through `unprintable_gcode_number`. The G-code
// output asks this first for every line.
bool plainly_printable_gcode_line(std::string_view line);
