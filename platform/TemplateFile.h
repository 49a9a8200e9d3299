#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/Exception.h"

namespace qv {

// A template could not be read, or could not be read completely.
class TemplateFileError : public Exception {
 public:
  using Exception::Exception;
};

// A small text file held whole in memory for one substitution job: read it, replace its
// placeholders, write the result elsewhere. The viewer pages and the help pages are made
// this way.
class CTemplateFile {
 public:
  // Reads the whole regular file at `path`. A file that cannot be opened, is not a
  // regular file or cannot be read to its end throws TemplateFileError: a page made from
  // half a template must never be written out.
  explicit CTemplateFile(const std::filesystem::path& path);

  // Replaces every occurrence of `placeholder` by `value`, scanning left to right and
  // never rescanning inserted text; returns the number of replacements (0 for an empty
  // placeholder). The value goes in as given: callers escape it for the page's language.
  int Replace(std::string_view placeholder, std::string_view value);

  // Writes the held text, without a terminating zero, as the whole file at `path`,
  // through the file writer (never through a symbolic link at the last step, nor over
  // another user's file). 0, or -1 when the file cannot be made or written, and then a
  // file that was there is as it was; the held text is unchanged either way.
  int WriteTo(const std::filesystem::path& path) const;

  const std::string& GetText() const { return text_; }

 private:
  std::string text_;
};

// `text` with &, <, >, " and ' written as character references, ready to stand in
// element content or in an attribute value of an HTML page.
std::string EscapeHtml(std::string_view text);

}  // namespace qv
