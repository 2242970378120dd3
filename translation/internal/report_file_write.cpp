#include "translation/internal/report_file_write.h"

#include <cstdio>

#include "platform/file_replacement.h"
#include "platform/user_interface.h"
#include "translation/format_texts.h"

bool write_file_or_report(const std::string& path, std::string_view bytes) {
    FileReplacement replacement(path);
    // A short write sets the stream's error flag, which `commit` refuses with the system's reason.
    if (replacement.file() != nullptr) std::fwrite(bytes.data(), 1, bytes.size(), replacement.file());
    const bool written = replacement.commit();
    if (!written) show_alert(save_failed_message(path, replacement.failure_error()));
    return written;
}
