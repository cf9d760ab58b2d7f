/*
 * Builds a path from small messages in a buffer that lives on between calls.
 */
#include "app/editor_handover.h"

namespace app {

bool EditorHandOver::Message(uint32_t code, uint32_t value, std::string* open)
{
    switch (code) {
    case 0: path_.clear(); return false;
    case 1:
        for (int i = 0; i < 2; ++i) {
            const char c = static_cast<char>((value >> (8 * i)) & 0xFF);
            if (c == '\0') break;
            if (path_.size() < kEditorPathMax) path_ += c;
        }
        return false;
    case 2:
        // The buffer is not cleared, so asking again gives the same path.
        if (open != nullptr) *open = path_;
        return true;
    default: return false;
    }
}

} // namespace app
