#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qv::chart_text {

// The number of characters of a UTF-8 text (code points; a stray continuation byte
// counts as one).
int CharacterCount(std::string_view text);

// The text cut to at most `most` characters, never inside a character's bytes.
std::string Cut(std::string_view text, int most);

// The lines a text of n characters takes when wrapped at w characters: 1 when it fits,
// else the whole part of n / w plus one. A width below 1 counts as 1.
int WrappedLines(int n, int w);

// The lines of a text for the frame and the legend: the larger of the lines it is
// broken into by line feeds and the lines it wraps into at `width` characters.
int LineCount(std::string_view text, int width);

}  // namespace qv::chart_text
