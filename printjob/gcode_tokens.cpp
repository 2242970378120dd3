/*
 * Expands the tokens of G-code templates, reads a material's user variables, formats times as
 * h:m:s, and builds and runs the post-process shell command. expand_gcode_tokens copies the
 * template and splices in the decoded material G-code first, then each user variable. It then
 * makes one pass per numeric opening, and each pass through replace_numeric_token turns a token's
 * offset text plus a base value into text. build_post_process_command scans the command byte by
 * byte, tracking whether each byte stands bare or inside double or single quotes, and escapes each
 * substituted name for that context. run_post_process_command decodes the printer's command,
 * builds it, asks before running the command of an imported profile, and runs it through
 * run_shell_command.
 */
#include "printjob/gcode_tokens.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/c_locale_format.h"
#include "platform/shell_command.h"
#include "platform/stop_signals.h"
#include "platform/user_interface.h"
#include "profiles/hex_text.h"
#include "profiles/printer_profile.h"
#include "profiles/text_helpers.h"
#include "translation/format_texts.h"
#include "translation/translation_catalogue.h"

namespace {

// The largest size that replace_text lets a text reach: 4 << 20 = 4194304 bytes. A replacement
// that would go past it leaves the text as it was.
constexpr size_t kMaxExpandedBytes = size_t(4) << 20;

std::string integer_text(long long value) {
    return std::to_string(value);
}

// printf "%g": the default form of a text stream (6 significant digits).
std::string stream_default_text(double value) {
    return c_format("%g", value);
}

// Fixed notation with `decimals` digits after the point, e.g. 12.3456 with 3 gives "12.346". Each
// token picks its own count.
std::string fixed_text(double value, int decimals) {
    return c_format("%.*f", decimals, value);
}

// The integer part of a value, kept within the int range (not-a-number gives 0).
long long whole_part(double value) {
    // NaN is the only value not equal to itself, so this catches it before the casts. A value such
    // as 3e12 becomes INT_MAX rather than an out-of-range conversion.
    if (!(value == value)) return 0;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<long long>(value);
}

std::string hms_text(double seconds) {
    // Token times always show seconds and two-digit hours: 90 s gives "00:01:30".
    return format_hms(seconds, 0.0, 0.0, true, true);
}

// Replaces every `opening` ... ">" by the value for the text between them (the offset), resuming after
// each inserted value. A token without ">" ends the pass.
template <typename ValueForOffset>
void replace_numeric_token(std::string& text, std::string_view opening, ValueForOffset value_for_offset) {
    // Text without the opening is left untouched and no copy is made.
    size_t at = text.find(opening);
    if (at == std::string::npos) return;
    std::string out;
    out.reserve(text.size() + 16);
    size_t copied = 0;
    while (at != std::string::npos) {
        const size_t offset_start = at + opening.size();
        // The offset runs up to the first ">" after the opening. For "<TEMP+10>" with opening
        // "<TEMP" it is "+10"; for "<TEMP>" it is empty.
        const size_t close = text.find('>', offset_start);
        if (close == std::string::npos) break;
        out.append(text, copied, at - copied);
        out += value_for_offset(std::string_view(text).substr(offset_start, close - offset_start));
        // Scanning resumes after the ">", so a value that itself holds the opening is never
        // expanded again.
        copied = close + 1;
        at = text.find(opening, copied);
    }
    // The rest after the last token, or everything from an unclosed token on, is kept as it was.
    out.append(text, copied, std::string::npos);
    text.swap(out);
}

// Replaces every occurrence of `name` by `value`, resuming after each inserted value. False (text left
// as it was) when the result would exceed the expansion limit.
bool replace_text(std::string& text, std::string_view name, std::string_view value) {
    // An empty name would match at every position, so it counts as nothing to replace.
    if (name.empty()) return true;
    size_t at = text.find(name);
    if (at == std::string::npos) return true;
    std::string out;
    size_t copied = 0;
    while (at != std::string::npos) {
        out.append(text, copied, at - copied);
        out.append(value);
        // Checked after each insertion, so a runaway expansion stops early. Returning here drops
        // `out` and leaves `text` untouched.
        if (out.size() > kMaxExpandedBytes) return false;
        copied = at + name.size();
        // The search continues in the original text after the replaced name, so a value containing
        // the name is not replaced again.
        at = text.find(name, copied);
    }
    out.append(text, copied, std::string::npos);
    if (out.size() > kMaxExpandedBytes) return false;
    text.swap(out);
    return true;
}

}  // namespace

// Each definition is found by searching forward for "<", its ">", "=", "[" and "]". The key runs
// from "<" to ">" inclusive, and the value is everything between "[" and "]": "<PURGE>=[G1 E5]"
// stores "<PURGE>" -> "G1 E5". A later definition with the same key overwrites the earlier one.
// Reading resumes after "]", so a value may hold "<" or "=" but never "]".
GcodeVariableMap parse_gcode_variables(std::string_view text) {
    GcodeVariableMap variables;
    size_t position = 0;
    while (true) {
        const size_t open = text.find('<', position);
        if (open == std::string_view::npos) break;
        const size_t close = text.find('>', open + 1);
        if (close == std::string_view::npos) break;
        const size_t equals = text.find('=', open);
        if (equals == std::string_view::npos) break;
        const size_t value_open = text.find('[', equals + 1);
        if (value_open == std::string_view::npos) break;
        const size_t value_close = text.find(']', value_open + 1);
        if (value_close == std::string_view::npos) break;
        variables[std::string(text.substr(open, close - open + 1))] =
            std::string(text.substr(value_open + 1, value_close - value_open - 1));
        position = value_close + 1;
    }
    return variables;
}

// Order matters here. <MATL> goes first, so the material G-code it inserts can itself use user
// variables and numeric tokens. The user variables go before the numeric tokens, so their values
// may use those too.
std::string expand_gcode_tokens(std::string_view template_text, const GcodeTokenValues& v) {
    std::string text(template_text);
    replace_text(text, "<MATL>", trim_text(hex_decode_text(v.material_gcode_hex)));
    if (v.variables) {
        for (const auto& [name, value] : *v.variables) {
            if (!replace_text(text, name, value)) break;
        }
    }

    const auto integer_token = [&](std::string_view opening, long long base) {
        replace_numeric_token(text, opening, [base](std::string_view offset) {
            return integer_text(base + leading_integer(offset));
        });
    };
    const auto number_token = [&](std::string_view opening, double base, auto format) {
        replace_numeric_token(text, opening, [base, format](std::string_view offset) {
            return format(base + leading_number(offset));
        });
    };
    // Builds formatters: fixed(3) yields a callable that prints a value with three decimals,
    // passed as number_token's `format`.
    const auto fixed = [](int decimals) {
        return [decimals](double value) { return fixed_text(value, decimals); };
    };

    // Build time arrives in minutes, while the time tokens work in seconds: 12.5 min is 750 s.
    const double total_s = double(v.total_build_min) * 60.0;
    integer_token("<EXT", v.extruder);
    number_token("<DESTRING", v.destring_length_mm, stream_default_text);
    number_token("<TUNINGVAL", v.tuning_value, stream_default_text);
    number_token("<PRIMEX", v.prime_x_mm, fixed(3));
    number_token("<PRIMEY", v.prime_y_mm, fixed(3));
    // This pass must follow the <EXT> pass, because "<E" is a prefix of "<EXT". In the other order
    // "<EXT>" would read as "<E" with offset "XT".
    number_token("<E", v.e_written, fixed(5));
    integer_token("<TEMP", v.temperature_C);
    integer_token("<BED", v.bed_C);
    integer_token("<BOX", v.chamber_C);
    integer_token("<LAYER", v.layer);
    number_token("<X", v.last_x_mm, fixed(3));
    number_token("<Y", v.last_y_mm, fixed(3));
    number_token("<Z", v.last_z_mm, fixed(4));
    number_token("<MAXZ", v.max_z_mm, fixed(4));
    number_token("<NEXTX", v.next_x_mm, fixed(3));
    number_token("<NEXTY", v.next_y_mm, fixed(3));
    number_token("<%", v.percent_done, fixed(1));
    // Remaining time is total minus elapsed plus the offset, never below zero. A total of 10 min
    // with 450 s elapsed gives 150 s, written "00:02:30".
    replace_numeric_token(text, "<TREMAIN", [&](std::string_view offset) {
        const double remaining = total_s - double(v.elapsed_s) + leading_number(offset);
        return hms_text(remaining > 0 ? remaining : 0.0);
    });
    number_token("<TTOTAL", total_s, hms_text);
    number_token("<TELAPSED", v.elapsed_s, hms_text);
    number_token("<ACCEL", v.accel_mm_per_s2, fixed(3));
    // Temperatures round half up: 0.5 is added before whole_part truncates, so 209.6 gives 210 and
    // 209.4 gives 209.
    const auto rounded_token = [&](std::string_view opening, float value) {
        replace_numeric_token(text, opening, [value](std::string_view offset) {
            return integer_text(whole_part(double(value) + 0.5 + leading_number(offset)));
        });
    };
    // <WARMn> and <MAINn> address extruders by position: index n - 1 of keep_warm_C and main_C.
    const char* const warm_openings[4] = {"<WARM1", "<WARM2", "<WARM3", "<WARM4"};
    const char* const main_openings[4] = {"<MAIN1", "<MAIN2", "<MAIN3", "<MAIN4"};
    for (int i = 0; i < 4; ++i) rounded_token(warm_openings[i], v.keep_warm_C[i]);
    for (int i = 0; i < 4; ++i) rounded_token(main_openings[i], v.main_C[i]);
    return text;
}

// All three parts combine into one count of seconds, so any part may carry fractions or exceed its
// unit: 90 min and 0 h is 5400 s.
std::string format_hms(double seconds, double minutes, double hours, bool show_seconds,
                       bool two_digit_hours) {
    double t = (hours * 60.0 + minutes) * 60.0 + seconds;
    if (!(t >= 0.0)) t = 0.0;    // negative or not a number
    if (t > 3.6e15) t = 3.6e15;  // keeps the hour count a whole number that fits
    long long h = static_cast<long long>(t / 3600.0);
    t -= double(h) * 3600.0;
    // Without seconds the minutes round to nearest: 150 s gives m = int(2.5 + 0.5) = 3. With
    // seconds they truncate, and the leftover becomes s.
    long long m = static_cast<long long>(show_seconds ? t / 60.0 : t / 60.0 + 0.5);
    long long s = static_cast<long long>(t + 0.5 - double(m) * 60.0);
    // Rounding may reach a full minute or hour: carry it, so 3599.7 s reads 1:00:00, never 59:60.
    if (s >= 60) {
        s -= 60;
        ++m;
    }
    if (m >= 60) {
        m -= 60;
        ++h;
    }
    // This can only happen without seconds, where the minutes were rounded up: 150 s gives s =
    // -29.
    if (s < 0) s = 0;

    std::string out;
    // Hours appear when nonzero or requested. 3725 s reads "01:02:05" with two_digit_hours and
    // "1:02:05" without.
    if (h > 0 || two_digit_hours) {
        if (two_digit_hours && h < 10) out += '0';
        out += std::to_string(h);
        out += ':';
        if (m <= 9) out += '0';
        out += std::to_string(m);
    } else if (m == 0 && show_seconds) {
        // Under a minute with seconds shown, only the bare seconds are written: 42 s reads "42".
        return std::to_string(s);
    } else {
        // Under an hour the minutes have no leading zero: 90 s reads "1:30".
        out += std::to_string(m);
    }
    if (show_seconds) {
        out += ':';
        if (s <= 9) out += '0';
        out += std::to_string(s);
    }
    return out;
}

// A negative value is a multiple of the base: -1.5 with base 0.4 gives 0.6. Zero and positive
// values are taken as they are.
float resolve_relative_setting(float value, float base) {
    return value >= 0 ? value : -value * base;
}

// ---- Post-process command ----

namespace {

// Where a byte of the command stands for the shell: outside quotes, inside "..." or inside '...'.
enum class ShellContext { bare, double_quoted, single_quoted };

// `name` escaped so that, standing in `context`, the shell reads exactly its bytes as one word part.
void append_shell_escaped(std::string& out, std::string_view name, ShellContext context) {
    switch (context) {
        case ShellContext::double_quoted:
            for (char c : name) {
                if (c == '$' || c == '`' || c == '"' || c == '\\') out += '\\';
                out += c;
            }
            return;
        case ShellContext::single_quoted:
            for (char c : name) {
                if (c == '\'')
                    out += "'\\''";  // close, an escaped quote, reopen
                else
                    out += c;
            }
            return;
        case ShellContext::bare:
            // Outside quotes the name is wrapped in single quotes, with each quote in it handled
            // as in single_quoted: a'b becomes 'a'\''b'.
            out += '\'';
            append_shell_escaped(out, name, ShellContext::single_quoted);
            out += '\'';
            return;
    }
}

}  // namespace

// Copies the command byte by byte while tracking its quoting context, so each token's replacement
// is escaped for where it stands. In cp <FILE> "/x/<FILE>.bak" the first token becomes a
// single-quoted word, and the second gets backslash escapes inside the double quotes.
std::string build_post_process_command(std::string_view command, std::string_view output_file,
                                       std::string_view settings_folder) {
    constexpr std::string_view kFileToken = "<FILE>";
    constexpr std::string_view kFolderToken = "<PVPATH>";
    std::string out;
    ShellContext context = ShellContext::bare;
    size_t i = 0;
    while (i < command.size()) {
        const std::string_view rest = command.substr(i);
        // Tokens are recognised in every context, single quotes included, and each is escaped for
        // that context.
        if (rest.starts_with(kFileToken)) {
            append_shell_escaped(out, output_file, context);
            i += kFileToken.size();
            continue;
        }
        if (rest.starts_with(kFolderToken)) {
            append_shell_escaped(out, settings_folder, context);
            i += kFolderToken.size();
            continue;
        }
        const char c = command[i];
        // Inside single quotes, backslashes and double quotes are copied as plain bytes; only the
        // next ' closes the quote.
        if (context == ShellContext::single_quoted) {
            if (c == '\'') context = ShellContext::bare;
            out += c;
            ++i;
            continue;
        }
        // A lone backslash at the very end fails this test and is copied as a plain byte below.
        if (c == '\\' && i + 1 < command.size()) {
            // A backslash escapes the next byte; before a token it is dropped, the token being quoted anyway.
            const std::string_view after = command.substr(i + 1);
            if (after.starts_with(kFileToken) || after.starts_with(kFolderToken)) {
                ++i;
                continue;
            }
            // An escaped pair is copied whole and skips the quote checks, so \" or \' never opens
            // or closes a quote.
            out += c;
            out += command[i + 1];
            i += 2;
            continue;
        }
        // A double quote toggles between bare and double-quoted. A single quote opens a
        // single-quoted span only when bare; inside double quotes it is a plain byte.
        if (c == '"')
            context =
                context == ShellContext::double_quoted ? ShellContext::bare : ShellContext::double_quoted;
        else if (c == '\'' && context == ShellContext::bare)
            context = ShellContext::single_quoted;
        out += c;
        ++i;
    }
    return out;
}

PostProcessResult run_post_process_command(const PrinterProfile& printer, std::string_view output_file,
                                           std::string_view settings_folder) {
    // The profile keeps the command hex-encoded; an empty decoded text means no command is set.
    const std::string command_template = hex_decode_text(printer.post_process);
    if (command_template.empty()) return PostProcessResult::not_configured;
    const std::string command = build_post_process_command(command_template, output_file, settings_folder);

    // A command that arrived with an imported file runs only with the user's consent.
    if (printer.display_name.starts_with("@>> ")) {
        const std::string question =
            c_format(tr_format("The printer profile '%s' was imported from a file and asks to run this "
                               "post-process command:\n\n%s\n\nRun it?"),
                     printer.display_name.c_str(), command.c_str());
        // Choice 0, "Do not run", is the default, so anything other than an explicit "Run"
        // declines.
        const int answer = user_interface().ask_choice(question, {tr("Do not run"), tr("Run")}, 0);
        if (answer != 1) {
            std::fprintf(stderr, "Post-process command of imported printer profile '%s' not run.\n",
                         printer.display_name.c_str());
            return PostProcessResult::declined;
        }
    }

    std::fflush(nullptr);  // the command may read files this process still buffers
    // The G-code is written whole by now: a stop signal during the command ends it and the run at once.
    const StopResponseScope stop_ends_the_run(StopResponse::exit_now);
    const int result = run_shell_command(command).status;
    // Only status 0 counts as success. Any other status is shown to the user together with the
    // command.
    if (result == 0) return PostProcessResult::succeeded;
    show_alert(c_format(tr_format("Running the post process command:\n\n%s\n\nFailed, returning %i"),
                        command.c_str(), result));
    return PostProcessResult::failed;
}
