#pragma once

#include <string_view>

// Every text that the variable dictionary and the dataset leave in their last error, in
// one place. The first group is what users have always seen and is kept byte for byte;
// the second group names the checks added where a request once went through unchecked.
namespace qv::dataset_messages {

// "%s" is the variable's name.
inline constexpr std::string_view kVariableExists = "Variable %s already exists.";
inline constexpr std::string_view kReserveExhausted =
    "Cannot add new variable.\nSave and reopen dataset. \nMaybe try increasing the New "
    "Variable Reserve \nfrom the data menu.";
inline constexpr std::string_view kReserveExhaustedShort =
    "Cannot add new variable.\nSave and reopen dataset.";

// Added checks.
inline constexpr std::string_view kTableFull =
    "Cannot add new variable.\nThe dataset already holds the largest number of variables.";
inline constexpr std::string_view kUnknownStorageType =
    "Cannot add new variable.\nIts storage type is not B, F or D.";

}  // namespace qv::dataset_messages
