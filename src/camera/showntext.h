// Texts from outside the program as the window shows them: what the camera library says
// (names, serial numbers, error and status texts) and what the user typed, quoted in a
// message. Each text is treated on its own, before it is joined to a prefix or another
// text, so that whatever it holds, a message keeps its one line and its order:
//  - control characters (line and paragraph separators, U+0085 and NUL included) are
//    shown as U+FFFD;
//  - a text that holds a bidi control or a right-to-left character is isolated
//    (U+2068 ... U+2069), every isolate it opens closed and a close it did not open
//    shown as U+FFFD, so it cannot reorder what stands beside it;
//  - its length is bounded, cut between characters with "…" where it was cut.
// Ordinary texts are shown as they are.
#pragma once

#include <QString>

#include <string>

// Typed text quoted in a message: at most 100 characters, the first 50, "…" and the
// last 49.
inline constexpr qsizetype kMaxQuotedCharacters = 100;
QString QuotedText(const QString& typed);

// A text the camera library hands out, copied at once (it stays the library's): at most
// 256 characters, the first 255 and "…". `text` may be null (shown as empty); it is read
// only up to its bound, so a text of a megabyte costs what a short one does. Not stated
// by the maker: the encoding, taken as UTF-8.
inline constexpr qsizetype kMaxLibTextCharacters = 256;
QString LibText(const char* text);

// A text for standard streams, messages and GStreamer: its UTF-8 bytes.
std::string Utf8(const QString& text);
// Typed bytes (taken as UTF-8) in double quotes, treated as QuotedText: for the one-line
// messages of the tool, the GStreamer element and the acquisition core.
std::string Quoted(const std::string& typed);
