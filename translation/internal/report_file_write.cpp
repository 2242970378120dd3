#include "translation/internal/report_file_write.h"

#include <cstdio>

#include "platform/user_interface.h"
#include "translation/format_texts.h"

bool write_file_or_report(const std::string& path, std::string_view bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    bool written = file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (file != nullptr) written = std::fclose(file) == 0 && written;
    if (!written) show_alert(format_translated(kSaveFailedText, path.c_str()));
    return written;
}
