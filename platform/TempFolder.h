#pragma once

#include <filesystem>
#include <string_view>

#include "platform/Exception.h"

namespace qv {

// The temporary folder could not be made or a file in it could not be created.
class TempFileError : public Exception {
 public:
  using Exception::Exception;
};

// The user's private folder for the system's temporary files (record-store pages, parse
// logs, output files). It is made on first use with mode 0700 under $QV_TMPDIR, else
// $TMPDIR, else /tmp, and is refused when it exists but is a link, belongs to somebody
// else or can be read by others: files placed there cannot be read, replaced or
// pre-created by another user.
std::filesystem::path PrivateTempFolder();

// A new file created exclusively in the private folder (mkstemp), named
// prefix + six unique characters + suffix. The file is open for reading and writing.
struct TempFile {
  std::filesystem::path path;
  int descriptor = -1;
};
TempFile CreateTempFile(std::string_view prefix, std::string_view suffix = {});

}  // namespace qv
