#pragma once
#include <cstddef>
#include <string>

namespace rankd {

// The name a player registers, as the server keeps it: the typed text in NFC, or nothing when the name
// could mislead or hide in the lists. Refused:
// - bytes that are not UTF-8 (overlong forms, surrogates, beyond U+10FFFF, cut-off sequences);
// - control characters and line or paragraph separators;
// - bidi controls (U+061C, U+200E/F, U+202A..202E, U+2066..2069), which turn the text around it;
// - default-ignorable characters, which show as nothing (U+200B..200D, U+2060, U+FEFF, U+00AD, the Hangul
//   fillers, tag characters…), the zero-width joiner between emoji too; variation selectors are taken;
// - non-characters (U+FDD0..FDEF and the last two code points of every plane);
// - a combining mark at the start, or more than two on one base;
// - a name that shows nothing but space (any kind of space: NBSP, U+3000…).
// The length limit counts the code points of the NFC form, the one stored and answered.
bool NormalizePlayerName(const std::string& typed, size_t maxChars, std::string& stored);

} // namespace rankd
