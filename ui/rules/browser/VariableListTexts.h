#pragma once

#include <string_view>

// The texts of the dataset browser's variable list and of its view, kept byte for byte
// as users have always seen them; "%s" marks where the caller's value goes (filled in by
// FormatOutputMessage).
namespace qv::variable_list_texts {

// --- The view ------------------------------------------------------------------------------
inline constexpr std::string_view kVariablesTab = "Variables";
inline constexpr std::string_view kTestsTab = "Tests";
inline constexpr std::string_view kSearchFor = "Search for:";
inline constexpr std::string_view kSearchIn = "in:";
inline constexpr std::string_view kSearchNames = "Names";
inline constexpr std::string_view kSearchDescriptions = "Descriptions";
inline constexpr std::string_view kFindNext = "Find Next";

// --- The columns -----------------------------------------------------------------------------
inline constexpr std::string_view kNameColumn = "Name";
inline constexpr std::string_view kDescriptionColumn = "Description";
inline constexpr std::string_view kTypeColumn = "Type";
inline constexpr std::string_view kFormatColumn = "Format";
inline constexpr std::string_view kTestColumn = "Test/Subtest Name";

// --- The context menu ------------------------------------------------------------------------
inline constexpr std::string_view kNewVariable = "New Variable";
inline constexpr std::string_view kDelete = "Delete";
inline constexpr std::string_view kEditMetadata = "Edit Metadata";
inline constexpr std::string_view kDummyCode = "Dummy Code This Variable";
inline constexpr std::string_view kCollapseCategories = "Collapse Categories";
inline constexpr std::string_view kSetMissingValues = "Set Missing Values";
inline constexpr std::string_view kSetReplicateWeights = "Set Replicate Weights";

// --- Messages --------------------------------------------------------------------------------
inline constexpr std::string_view kCannotRename = "Cannot rename variables while database is in use";
// Said when a change other than a rename (the Delete key, a command reached while the
// list is locked) is refused while a run is current or the list is not for editing.
inline constexpr std::string_view kCannotChange = "Cannot change variables while database is in use";
// "%s" is the name of the variable.
inline constexpr std::string_view kReallyDrop = "Do you really want to drop %s?";
inline constexpr std::string_view kNoItemsSelected = "No items are selected\n";
inline constexpr std::string_view kNewNameInUse =
    "That new variable name is already in use, and a new variant cannot be constructed.  Please try again";
// "%d" is how many values were set missing.
inline constexpr std::string_view kValuesSetMissing = "%d values changed to missing.";
// The statistics shown in the Set Missing Values dialog: name, display name, minimum,
// maximum, mean, standard deviation, valid and missing counts, in that order.
inline constexpr std::string_view kMissingInfo =
    "Variable: %s \nLabel: %s\nRange:%9.3f  -  %9.3f\nMean: %9.3f \nSt.Dev. %9.3f\nN %6d Miss. %6d";
// The label a collapsed category of the missing value gets.
inline constexpr std::string_view kMissingLabel = "Missing";

}  // namespace qv::variable_list_texts
