#pragma once
// Text from the other end of a transfer (file names, error messages): read as characters
// whatever its encoding, and made safe to show.
#include <string>

namespace zorv {

// Text from the other end of a line (file names, error messages) read as characters:
// UTF-8 where the bytes form valid UTF-8, and each byte that does not read as Latin-1,
// the code page of senders older than UTF-8. So every byte becomes a character, none is
// lost and no invalid sequence survives; an overlong or surrogate form counts as invalid.
std::u32string DecodeRemoteText(const std::string& text);

// Adds `c` to `out` in UTF-8.
void AppendUtf8(std::string& out, char32_t c);

// Characters that are not seen themselves but change how the text around them is shown:
// the bidirectional controls, the zero-width space and word joiners, the line and
// paragraph separators and the byte-order mark. The zero-width (non-)joiners are left
// out: they belong to ordinary writing in several scripts.
bool IsFormatControl(char32_t c);

// Remote text made safe to print on a terminal or show in a window, in UTF-8: control
// characters in caret notation ("^[" for ESC, "^?" for DEL), C1 controls as "M-" and
// the caret form of the control 128 lower ("M-^[" for CSI), format controls as "<U+202E>";
// printable characters stay as they are. The result contains no control character, so
// making it visible again changes nothing.
std::string VisibleText(const std::string& text);

}  // namespace zorv
