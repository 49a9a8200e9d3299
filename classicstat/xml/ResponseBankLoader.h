#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

namespace qv {

class CEADDatabase;

// Loads the response data an analysis definition names, by its source type ("QVDCT",
// "QV", "SPSS" or "SASTRANSPORT", in any case) into a new analysis database. Returns
// the definition reader's status: 0, or -9 to -16 and -20 (see XmlDefinitionReader).
// `database` receives what was built: the database on success, and for a dictionary
// that could not be read the half-built one; nothing otherwise.
int LoadResponseBank(std::string_view sourceType, const std::filesystem::path& path,
                     std::unique_ptr<CEADDatabase>& database);

}  // namespace qv
