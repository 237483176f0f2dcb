#pragma once
// Texts inside the program are bytes of a single-byte code page (Latin-1); they become
// QStrings only at the window boundary, through these two.
#include <QString>
#include <string>

namespace zorv {

inline QString ToQString(const std::string& text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// Characters outside Latin-1 become "?".
inline std::string FromQString(const QString& text) { return text.toLatin1().toStdString(); }

// Text the system hands the program (command-line arguments) is in the locale's
// encoding; it enters the program through the same conversion as a window's text.
inline std::string FromLocalText(const char* text) { return FromQString(QString::fromLocal8Bit(text)); }

}  // namespace zorv
