// The access text: the shared secret a sender's connect request must carry. Its build
// default is a build setting; the environment variable named below replaces it at run time.
// It is never logged, shown or written to a file.
#pragma once

namespace ScreenPlugin {

// Length of the access text without its terminator.
constexpr int kAccessTextLength = 7;
// The environment variable that replaces the build default when set.
extern const wchar_t kAccessTextVariable[];

// Fills out with the access text and its terminator. False, with out cleared, when the
// variable is set to anything but exactly 7 printable ASCII characters: the plug-in must then
// refuse to start, naming the variable (never its value) in its log.
bool ResolveAccessText(char out[kAccessTextLength + 1]);

// Clears a copy of the access text so it does not linger in memory.
void WipeAccessText(char text[kAccessTextLength + 1]);

}  // namespace ScreenPlugin
