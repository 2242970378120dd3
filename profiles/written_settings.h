// The texts the numbers of a profile were written as, where the number a record holds does not show them.
//
// A record holds each number as its type and its clamp leave it: "-1e308" for a speed reads as the lowest
// float and is clamped up to the least speed, "0" for a bed size becomes 10. A refusal must name the value
// the user wrote, and the decision whether a value is refused must look at that value, not at the one the
// clamp made of it. So a record keeps, for the settings slicing checks (those with a printer range or a
// demand), the text each was given in and the number it read as, for as long as the record still holds what
// that text gave; a value set anew (from a file, a settings block or a control) replaces it.
//
// The written texts are no part of the settings: two records that differ only in them compare equal, and
// nothing of them is written to a file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// One setting's text and what became of it.
struct WrittenSetting {
    const char* key = nullptr;  // the setting row's key text (compared by address)
    std::string text;           // as written, at most kMostWrittenTextBytes of it
    double read = 0.0;          // the number the text reads as, before any clamp
    double held = 0.0;          // the number the record holds for it since
};

class WrittenSettings {
  public:
    // The longest text kept; a longer one is cut and ends in "...".
    static constexpr std::size_t kMostWrittenTextBytes = 40;

    // Forgets what was written for `key`.
    void forget(const char* key);
    // Keeps `text` as what was written for `key`, which reads as `read` and is held as `held`.
    void remember(const char* key, std::string_view text, double read, double held);
    // The clamp moved the value of `key` from `before` to `after` (equal when it left it alone): what was
    // written stays with the value when the record still held what it gave; otherwise it is forgotten, and a
    // value the clamp moved is kept as written in its own number form (`before_text`).
    void clamped(const char* key, double before, double after, std::string_view before_text);
    // What was written for `key` while the record holds `held` for it; null when nothing was, or when the
    // record holds another value by now.
    const WrittenSetting* find(const char* key, double held) const;

    bool empty() const { return settings_.empty(); }
    bool operator==(const WrittenSettings&) const { return true; }

  private:
    std::vector<WrittenSetting> settings_;
};
