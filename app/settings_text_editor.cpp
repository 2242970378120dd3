#include "app/settings_text_editor.h"

SettingsTextEditor::~SettingsTextEditor() {
    // Detach before the buffer member is destroyed.
    if (buffer_attached()) buffer(nullptr);
}

void SettingsTextEditor::attach_buffer() {
    if (!buffer_attached()) buffer(&text_);
}

void SettingsTextEditor::draw() {
    // Drawing means a display exists; a buffer still apart is attached now.
    if (!buffer_attached()) attach_buffer();
    Fl_Text_Editor::draw();
}
