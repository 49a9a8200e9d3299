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
// "%d" is the line's number, counted from 1.
inline constexpr std::string_view kZeroByteInLine =
    "Line %d of the data file holds a zero byte, which a text record cannot hold. No records were read.";
// The same words as the extraction of records uses for records it cannot read.
inline constexpr std::string_view kRecordsMissing = "Only %d of %d records could be read; the others are missing.";

}  // namespace qv::dataset_messages
