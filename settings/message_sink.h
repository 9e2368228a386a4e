#pragma once

#include <string>

namespace snipwell {

enum class MessageIcon { None, Information, Warning, Error };

// Where the headless layers send the texts that the program shows in a message box.
// The GUI shows a box; a command-line host prints the text. Implementations must not wait
// for the user when called from a thread other than the window's.
class MessageSink {
public:
    virtual ~MessageSink() = default;
    virtual void ShowMessage(const std::string& text, MessageIcon icon) = 0;
};

}  // namespace snipwell
