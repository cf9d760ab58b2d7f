#pragma once
// The outside model editor's hand-over: the editor empties a path buffer (code 0), appends the
// path two characters at a time (code 1, the characters in the value's two low bytes, low byte
// first, a zero byte ending them) and asks for the model at that path to be opened (code 2).
// The messages arrive on the user's own channel ("Quillmorax3D/editor" in the runtime folder).

#include <cstdint>
#include <string>

namespace app {

constexpr const char* kEditorChannelFolder = "Quillmorax3D";
constexpr const char* kEditorChannelName = "editor";
// Characters the path buffer keeps; further appends are dropped.
constexpr size_t kEditorPathMax = 259;

class EditorHandOver {
public:
    // One message; true, with the path to open, for code 2. Other codes do nothing.
    bool Message(uint32_t code, uint32_t value, std::string* open);
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

} // namespace app
