// A text editor that owns its text buffer and attaches it only when asked. The toolkit measures text as
// soon as a buffer is attached, which needs a display; keeping the buffer apart until the windows are first
// shown lets the whole interface be built and bound without one.
#pragma once

#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Editor.H>

class SettingsTextEditor : public Fl_Text_Editor {
  public:
    SettingsTextEditor(int x, int y, int w, int h, const char* label = nullptr)
        : Fl_Text_Editor(x, y, w, h, label) {}
    ~SettingsTextEditor() override;

    // The editor's own text, attached or not.
    Fl_Text_Buffer& text_buffer() { return text_; }
    // Attaches the buffer to the editor (needs a display); later calls do nothing.
    void attach_buffer();
    bool buffer_attached() const { return buffer() == &text_; }

    void draw() override;

  private:
    Fl_Text_Buffer text_;
};
