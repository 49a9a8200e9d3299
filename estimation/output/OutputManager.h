#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "estimation/output/OutputChannel.h"
#include "estimation/output/Prompter.h"
#include "numerics/TableWriter.h"
#include "platform/Exception.h"

namespace qv {

class Settings;
class Table;

// An output folder or file name that cannot be used, such as a folder path too long to
// hold the output files' names.
class OutputError : public Exception {
 public:
  using Exception::Exception;
};

// Flags of an open: append (the file is made when missing), else overwrite (the same),
// else make a new file and fail when one exists.
inline constexpr int kAppendOutput = 1;
inline constexpr int kOverwriteOutput = 2;

// Results of DisplayChannel.
inline constexpr int kDisplayed = 0;
inline constexpr int kNothingToDisplay = 1;  // no such channel, or channel 0 with no file open
inline constexpr int kCannotShowFile = 2;    // the desktop could not open the file

// The numbered output channels and the one output file stream. At most one channel's
// file is open at a time; writing to another channel, or displaying the open one,
// closes it first.
//
// The channels' own files are made in the output folder (by default the user's private
// temporary folder) as QVOut1.htm, QVOut2.htm, ...: a generated name is created
// exclusively, never through a symbolic link, and is only ever reopened when it is a
// regular file this user owns. A file the user chose is opened as chosen.
class OutputChannelSet {
 public:
  static constexpr std::string_view kDefaultBaseName = "QVOut";
  static constexpr int kDefaultChannelCount = 10;
  static constexpr int kMaxFileNumber = 9999;

  // An empty folder means the private temporary folder. Throws OutputError when the
  // folder's path leaves no room for the file names, TempFileError when the private
  // folder cannot be made.
  OutputChannelSet(Prompter& prompter, DesktopServices desktop, std::filesystem::path folder = {},
                   std::string_view baseName = kDefaultBaseName,
                   int channelCount = kDefaultChannelCount);
  virtual ~OutputChannelSet();
  OutputChannelSet(const OutputChannelSet&) = delete;
  OutputChannelSet& operator=(const OutputChannelSet&) = delete;

  const std::filesystem::path& GetFolder() const { return folder_; }
  const std::string& GetBaseName() const { return baseName_; }
  int GetChannelCount() const { return static_cast<int>(channels_.size()); }
  // The channel whose file is open, 0 for none.
  int GetOpenChannel() const { return openChannel_; }

  // Takes the first free slot with a new file name of the extension (the kind's when
  // none is given) and the name ("Stream #nn" when empty); returns the channel number,
  // or -1 when no slot or no file name is free.
  int AddFileChannel(int kind, std::string_view name = {},
                     std::optional<std::string_view> extension = std::nullopt);
  // The same with a given path.
  int AddChannelForPath(int kind, const std::filesystem::path& path, std::string_view name = {});
  // The web channel: a free slot, a new file name of the kind's extension, then the
  // viewer's pages (OutputChannel::SetUpViewerPages); the slot is freed again when they
  // cannot be prepared. The channel number, or -1.
  int AddViewerChannel(int kind, std::string_view name, std::uint16_t port,
                       const std::filesystem::path& homePath,
                       const std::filesystem::path& userFolder, std::string_view pageName);
  // Frees the channel's slot: 0, or 1 when there is no such channel.
  int RemoveChannel(int channel);

  // Iterate the slots in number order: all of them, or only those in use.
  OutputChannel* FirstChannel(bool includeFree);
  OutputChannel* NextChannel();
  // The channel numbered n among the slots in use, or null.
  OutputChannel* FindChannel(int channel);
  OutputChannel* FirstFreeChannel();

  // Folder/QVOut<i>.<extension> for the first i from 1 to 9999 naming no file (a
  // dangling link counts as a file); nothing when all of them are taken. Throws
  // OutputError when the name would be too long for the system.
  std::optional<std::filesystem::path> UniqueFileName(std::string_view extension) const;

  // Opens the channel's file with the flags above, closing any open file first; the
  // channel number, or -1. The manager overrides this with a version that asks the user.
  virtual int OpenChannel(int channel, int flags);
  // Shows a channel's file: the viewer is told for kind 1 (always kDisplayed), other
  // kinds go to the desktop's opener. Channel 0 is the open channel. The open file is
  // closed first so that it is complete on disk.
  int DisplayChannel(int channel);
  void CloseStream();

  Prompter& GetPrompter() { return prompter_; }
  const DesktopServices& GetDesktop() const { return desktop_; }

 protected:
  // The open file, writing CR LF line ends; null when no file is open.
  std::ostream* Stream();
  // Flushes the open file; false when any byte written to it since it was opened could
  // not be stored.
  bool FlushStream();

 private:
  class OpenFile;

  Prompter& prompter_;
  DesktopServices desktop_;
  std::unique_ptr<OpenFile> stream_;
  std::uint16_t openChannel_ = 0;
  std::filesystem::path folder_;
  std::string baseName_;
  std::vector<OutputChannel> channels_;
  // Iteration state.
  std::size_t iterator_ = 0;
  bool iterateFree_ = false;
};

// Adds the table writers: HTML for kind 1, delimited text for the others.
class OutputChannelWriter : public OutputChannelSet {
 public:
  using OutputChannelSet::OutputChannelSet;

  // Opens the channel (OpenChannel, the manager's asking version) and writes the table
  // whole through the writer of its kind. The channel number, or -1 when there is no
  // such channel, it cannot be opened or the file cannot be written; the caller then
  // shows "Unable to write to specified output file". The file stays open until the
  // next open or display.
  int WriteTable(Table& table, int channel, int flags);
  int DisplayResults(int channel) { return DisplayChannel(channel); }

 private:
  HtmlTableWriter htmlWriter_{4096};
  TableWriter textWriter_{4096};
};

// A menu item of the channel popups, rendered by the main window.
struct MenuItem {
  std::uint16_t id = 0;
  std::string text;
  bool separator = false;
  bool checked = false;
};

// The popup of one channel under the main menu's "&Results": "Select File",
// "Display Results", a separator, then the remembered files, most recent first.
struct ChannelMenu {
  int channel = 0;
  std::string name;
  std::uint16_t base = 0;
  std::vector<MenuItem> items;
};

// Adds the questions to the user and the channel popups.
class OutputManager : public OutputChannelWriter {
 public:
  // Remembered files a popup can hold: the ids base + 1 to base + 254 lie between
  // "Select File" and "Display Results".
  static constexpr int kMaxRememberedFiles = 254;

  OutputManager(Prompter& prompter, FileChooser& chooser, DesktopServices desktop,
                std::filesystem::path folder = {}, std::string_view baseName = kDefaultBaseName,
                int channelCount = kDefaultChannelCount);

  // A file channel and its popup; the channel number or -1.
  int AddChannel(int kind, std::string_view name);
  // The web channel (AddViewerChannel) and its popup; the channel number or -1.
  int AddWebChannel(int kind, std::string_view name, std::uint16_t port,
                    const std::filesystem::path& homePath, const std::filesystem::path& userFolder,
                    std::string_view pageName);

  // Opens the channel's file, asking the user when it cannot: a file the user chose is
  // appended to; a generated file that exists brings the output-exists dialog
  // (overwrite, append, new location, cancel). At most two attempts. On success the
  // path heads the channel's remembered files.
  int OpenChannel(int channel, int flags) override;

  // Puts the channel's path at the head of its popup and its remembered files.
  void UpdateChannelMenu(int channel);
  // Forgets the channel's path when it was never opened and did not come from the
  // remembered files (a choice the user replaced before anything was written to it).
  void RemoveFromChannelMenu(int channel);
  // Makes remembered file k (0 the most recent) the channel's path.
  void SelectRememberedFile(int channel, int k);
  // Asks for a new output file for the channel. The file's folder must exist and be
  // writable, else "You cannot save to specified drive" and the channel keeps its path.
  // 0 when the channel took the new path, -1 otherwise.
  int ChooseFile(int channel);
  // Carries out a command of a channel popup (see channel_command); -1 for an id that
  // is not one.
  int OnChannelCommand(std::uint16_t id);

  // The file dialogs the manager asks with, for the commands of the plug-ins that ask
  // for an output file of their own.
  FileChooser& GetFileChooser() { return chooser_; }

  const std::string& GetResultsMenuName() const { return resultsMenuName_; }
  // The popups under "&Results", in the order the channels were added.
  const std::vector<ChannelMenu>& GetChannelMenus() const { return menus_; }
  const ChannelMenu* FindChannelMenu(int channel) const;

 private:
  void AddChannelPopup(int channel);
  ChannelMenu* MenuOf(int channel);
  static void Renumber(ChannelMenu& menu);

  FileChooser& chooser_;
  std::string resultsMenuName_;
  std::vector<ChannelMenu> menus_;
};

// The popup of channels the run list offers: one item per channel in use, id
// baseId + channel number, text the channel's name.
class ChannelPopupMenu {
 public:
  explicit ChannelPopupMenu(std::uint16_t baseId) : baseId_(baseId) {}
  void Build(OutputChannelSet& channels);
  // Checks the item of channel n and unchecks the others; returns the item count.
  int CheckChannel(int channel);
  const std::vector<MenuItem>& GetItems() const { return items_; }

 private:
  std::uint16_t baseId_;
  std::vector<MenuItem> items_;
};

// The channels the program starts with: "Web Browser Output" when its settings are
// complete and its pages can be prepared (else the user is told it is not available),
// then "Spreadsheet Output" and "Plain Text Output".
void AddStartupChannels(OutputManager& manager, const Settings& settings);

}  // namespace qv
