/*
 * Runs a set of numbered output slots, of which at most one has an open stream, and keeps a popup
 * menu in step with each menu channel's remembered files. A channel is added under an unused
 * generated name, then opened, written through a buffered CR LF stream, flushed, and closed before
 * it is displayed. OutputChannelSet handles slots and the stream, OutputChannelWriter sends tables
 * through it, and OutputManager adds questions to the user and the menus. The menu items below the
 * separator must mirror the slot's remembered list in order, because a command id carries only a
 * position in it.
 */
#include "estimation/output/OutputManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <streambuf>

#include "estimation/output/OutputMessages.h"
#include "estimation/output/WebOutputChannel.h"
#include "numerics/Table.h"
#include "platform/Settings.h"
#include "platform/TempFolder.h"
#include "platform/TextModeStream.h"

namespace qv {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------
// The open output file: a descriptor, a buffer over it, and the CR LF stream the writers
// write through.

namespace {

// Owns the descriptor and closes it on destruction. Copying is disabled because two owners would
// close the same descriptor twice.
class DescriptorBuf : public std::streambuf {
 public:
  explicit DescriptorBuf(int fd) : fd_(fd) {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
  }
  ~DescriptorBuf() override { Close(); }
  DescriptorBuf(const DescriptorBuf&) = delete;
  DescriptorBuf& operator=(const DescriptorBuf&) = delete;

  // False once any byte could not be written.
  bool Good() const { return !failed_; }
  void Close() {
    // Makes a second Close harmless: the destructor calls it again after an explicit one.
    if (fd_ < 0) return;
    // Bytes still in the buffer exist nowhere else, so they must be written before the descriptor
    // goes.
    Flush();
    ::close(fd_);
    fd_ = -1;
  }

 protected:
  int_type overflow(int_type ch) override {
    // Called when the buffer is full. Flush empties it, so there is room for ch directly
    // afterwards.
    if (!Flush()) return traits_type::eof();
    if (!traits_type::eq_int_type(ch, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(ch);
      pbump(1);
    }
    // Returning ch itself would report failure when ch is eof, which only asks for a flush.
    return traits_type::not_eof(ch);
  }
  int sync() override { return Flush() ? 0 : -1; }

 private:
  // Writes the whole buffer, looping because write may accept fewer bytes than it was given: with
  // 8192 pending and 5000 taken, the next round offers the remaining 3192.
  bool Flush() {
    const char* p = pbase();
    std::size_t left = static_cast<std::size_t>(pptr() - pbase());
    while (left > 0 && !failed_) {
      const ssize_t n = ::write(fd_, p, left);
      if (n < 0 && errno == EINTR) continue;
      // A return of zero counts as failure too, otherwise the loop could spin without progress.
      if (n <= 0) {
        failed_ = true;
        break;
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    // The buffer is emptied even after a failure, so unwritten bytes are dropped. failed_ is never
    // reset, which lets a later Good still report the loss.
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return !failed_;
  }

  int fd_;
  bool failed_ = false;
  std::array<char, 8192> buffer_{};
};

// Opens a channel's file. A generated name lives in the output folder and may only be
// a regular file of this user: it is never followed through a link, a FIFO cannot make
// the open wait, and it is truncated only after that check. A file the user chose is
// opened as chosen.
int OpenOutputFile(const fs::path& path, int flags, bool userChosen) {
  int mode = O_WRONLY | O_CREAT | O_CLOEXEC;
  if (flags & kAppendOutput) {
    mode |= O_APPEND;
  } else if ((flags & kOverwriteOutput) == 0) {
    // With neither flag set, an existing file makes the open fail. OutputManager::OpenChannel
    // relies on that failure to ask the user before touching the file.
    mode |= O_EXCL;
  }
  // Append wins when both flags are set, so a retry that adds kAppendOutput to overwrite flags
  // does not empty the file.
  const bool truncate = (flags & kAppendOutput) == 0 && (flags & kOverwriteOutput) != 0;
  if (userChosen) {
    return ::open(path.c_str(), mode | (truncate ? O_TRUNC : 0), 0666);
  }

  // Mode 0600 keeps a newly created generated file private to this user, whereas a chosen file
  // gets the usual 0666 reduced by the umask.
  const int fd = ::open(path.c_str(), mode | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) return -1;
  struct stat info {};
  // The chain stops at the first failing test, so ftruncate runs last and only on a file that
  // passed the others. F_SETFL replaces the status flags, which drops O_NONBLOCK again but must
  // pass O_APPEND along to keep it.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
      ::fcntl(fd, F_SETFL, mode & O_APPEND) != 0 || (truncate && ::ftruncate(fd, 0) != 0)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

// Bundles the three layers of an open file. Each member is built on the one declared before it, so
// the declaration order must stay: construction follows it and destruction runs in reverse.
class OutputChannelSet::OpenFile {
 public:
  explicit OpenFile(int fd) : buffer_(fd), raw_(&buffer_), crlf_(raw_) {}
  std::ostream& stream() { return crlf_; }
  bool Flush() {
    // Flushing the outer stream first pushes its text down to the descriptor. All three layers are
    // then checked, as a failure may be recorded in any of them.
    crlf_.flush();
    return buffer_.Good() && crlf_.good() && raw_.good();
  }

 private:
  DescriptorBuf buffer_;
  std::ostream raw_;
  CrLfOStream crlf_;
};

// ---------------------------------------------------------------------------------------
// OutputChannelSet

OutputChannelSet::OutputChannelSet(Prompter& prompter, DesktopServices desktop, fs::path folder,
                                   std::string_view baseName, int channelCount)
    : prompter_(prompter),
      desktop_(std::move(desktop)),
      folder_(folder.empty() ? PrivateTempFolder() : std::move(folder)),
      baseName_(baseName) {
  // Room for the longest name made here: base, four digits, '.', a three-letter
  // extension. A path is never cut to fit.
  const std::size_t longest = folder_.native().size() + 1 + baseName_.size() + 4 + 1 + 3;
  // The eight characters after the base are four digits, the dot and the extension. A 7-character
  // folder and a 3-character base give 7 + 1 + 3 + 4 + 1 + 3 = 19. PATH_MAX counts the terminating
  // null, hence >= there but > for NAME_MAX.
  if (longest >= PATH_MAX || baseName_.size() + 8 > NAME_MAX) {
    throw OutputError("The output folder path is too long for the output files: " +
                      folder_.string());
  }
  channels_.reserve(static_cast<std::size_t>(std::max(channelCount, 0)));
  // Ids start at 1, because 0 in openChannel_ means that nothing is open.
  for (int i = 1; i <= channelCount; ++i) channels_.emplace_back(static_cast<std::uint16_t>(i));
}

OutputChannelSet::~OutputChannelSet() { CloseStream(); }

// The slot is occupied only by Assign, after a name has been found, so a return of -1 leaves it
// free.
int OutputChannelSet::AddFileChannel(int kind, std::string_view name,
                                     std::optional<std::string_view> extension) {
  OutputChannel* slot = FirstFreeChannel();
  if (slot == nullptr) return -1;
  const std::optional<fs::path> path =
      UniqueFileName(extension ? *extension : OutputTypeExtension(kind));
  if (!path) return -1;
  const int n = slot->GetId();
  slot->Assign(*path, folder_, kind, name.empty() ? UnnamedChannelName(n) : std::string(name));
  return n;
}

int OutputChannelSet::AddChannelForPath(int kind, const fs::path& path, std::string_view name) {
  OutputChannel* slot = FirstFreeChannel();
  // An empty path is refused because the slot would still count as free after Assign.
  if (slot == nullptr || path.empty()) return -1;
  const int n = slot->GetId();
  slot->Assign(path, folder_, kind, name.empty() ? UnnamedChannelName(n) : std::string(name));
  return n;
}

int OutputChannelSet::AddViewerChannel(int kind, std::string_view name, std::uint16_t port,
                                       const fs::path& homePath, const fs::path& userFolder,
                                       std::string_view pageName) {
  OutputChannel* slot = FirstFreeChannel();
  if (slot == nullptr) return -1;
  const std::optional<fs::path> path = UniqueFileName(OutputTypeExtension(kind));
  if (!path) return -1;
  const int n = slot->GetId();
  const std::string channelName = name.empty() ? UnnamedChannelName(n) : std::string(name);
  // The setup may fail after the slot has taken its path, so RemoveChannel frees it again. If no
  // path was set yet, RemoveChannel finds no such channel and changes nothing.
  if (slot->SetUpViewerPages(*path, folder_, kind, channelName, port, homePath, userFolder,
                             pageName, prompter_) != 0) {
    RemoveChannel(n);
    return -1;
  }
  return n;
}

int OutputChannelSet::RemoveChannel(int channel) {
  OutputChannel* c = FindChannel(channel);
  if (c == nullptr) return 1;
  // The stream belongs to this channel's file and must not outlive the slot's assignment.
  if (openChannel_ == channel) CloseStream();
  c->Clear();
  return 0;
}

// Restarts the one cursor that the whole set shares. A second loop started inside a first one
// would move the first one's position, so iterations must not be nested.
OutputChannel* OutputChannelSet::FirstChannel(bool includeFree) {
  iterateFree_ = includeFree;
  iterator_ = 0;
  return NextChannel();
}

OutputChannel* OutputChannelSet::NextChannel() {
  while (iterator_ < channels_.size()) {
    // The cursor advances before the test, so the next call resumes behind the slot returned here.
    OutputChannel& c = channels_[iterator_++];
    if (iterateFree_ || !c.IsFree()) return &c;
  }
  return nullptr;
}

OutputChannel* OutputChannelSet::FindChannel(int channel) {
  for (OutputChannel& c : channels_) {
    if (!c.IsFree() && c.GetId() == channel) return &c;
  }
  return nullptr;
}

OutputChannel* OutputChannelSet::FirstFreeChannel() {
  for (OutputChannel& c : channels_) {
    if (c.IsFree()) return &c;
  }
  return nullptr;
}

// Tries base1, base2 and so on up to kMaxFileNumber, and returns the first name that does not
// exist. Nothing is created, so the name is not reserved: opening without the append or overwrite
// flag uses O_EXCL to notice a file that has appeared since.
std::optional<fs::path> OutputChannelSet::UniqueFileName(std::string_view extension) const {
  for (int i = 1; i <= kMaxFileNumber; ++i) {
    std::array<char, 8> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), i).ptr;
    const std::string name =
        baseName_ + std::string(digits.data(), end) + "." + std::string(extension);
    const fs::path candidate = folder_ / name;
    if (candidate.native().size() >= PATH_MAX || name.size() > NAME_MAX) {
      throw OutputError("The output file name is too long: " + candidate.string());
    }
    // Only ENOENT proves a name unused. Any other lstat error, such as a denied permission, counts
    // as taken and moves on to the next number.
    struct stat info {};
    // lstat: a dangling link is a name somebody else may have planted.
    if (::lstat(candidate.c_str(), &info) != 0 && errno == ENOENT) return candidate;
  }
  return std::nullopt;
}

int OutputChannelSet::OpenChannel(int channel, int flags) {
  OutputChannel* c = FindChannel(channel);
  if (c == nullptr) return -1;
  // The previous stream is closed before the new open is tried, so after a failure no channel is
  // open.
  CloseStream();
  const int fd = OpenOutputFile(c->GetPath(), flags, c->IsUserChosen());
  if (fd < 0) return -1;
  stream_ = std::make_unique<OpenFile>(fd);
  openChannel_ = static_cast<std::uint16_t>(channel);
  c->SetOpen(true);
  return channel;
}

int OutputChannelSet::DisplayChannel(int channel) {
  // Channel 0 stands for the open channel. It is still 0 afterwards when none is open, which the
  // next test catches.
  if (channel == 0) channel = openChannel_;
  if (channel == 0) return kNothingToDisplay;
  OutputChannel* c = FindChannel(channel);
  if (c == nullptr) return kNothingToDisplay;
  // Closing writes out the buffered bytes, without which the program shown the file could see it
  // cut short.
  if (openChannel_ == channel) CloseStream();
  if (c->GetKind() == kHtmlOutput) {
    // The viewer reports its own failures to the user; the result file stays on disk
    // and can be shown again later.
    NotifyOutputViewer(c->GetPageFolder() / c->GetPageName(), c->GetPort(), c->GetPath(), prompter_,
                       desktop_);
    return kDisplayed;
  }
  if (!desktop_.openFile || !desktop_.openFile(c->GetPath())) return kCannotShowFile;
  return kDisplayed;
}

void OutputChannelSet::CloseStream() {
  // Destroying the OpenFile flushes and closes its descriptor, but a write error at this point
  // reaches nobody. Callers that need to know must call FlushStream first.
  stream_.reset();
  openChannel_ = 0;
}

std::ostream* OutputChannelSet::Stream() { return stream_ ? &stream_->stream() : nullptr; }

// Also false when no stream is open.
bool OutputChannelSet::FlushStream() { return stream_ && stream_->Flush(); }

// ---------------------------------------------------------------------------------------
// OutputChannelWriter

int OutputChannelWriter::WriteTable(Table& table, int channel, int flags) {
  OutputChannel* c = FindChannel(channel);
  if (c == nullptr) return -1;
  TableWriter* writer = &textWriter_;
  if (c->GetKind() == kHtmlOutput) {
    writer = &htmlWriter_;
  } else {
    // The text writer is shared by the non-HTML channels, so its delimiter is set again for each
    // table.
    textWriter_.SetDelimiter(OutputTypeDelimiter(c->GetKind()));
  }
  if (OpenChannel(channel, flags) == -1) return -1;
  writer->SetTable(&table);
  writer->WriteAll(*Stream());
  // The writer does not keep a pointer to the caller's table, which may be gone by the next call.
  writer->SetTable(nullptr);
  // A full disk must not pass for a written table.
  if (!FlushStream()) {
    CloseStream();
    return -1;
  }
  // On success the stream stays open, so the caller can write more to the same channel.
  return channel;
}

// ---------------------------------------------------------------------------------------
// OutputManager

OutputManager::OutputManager(Prompter& prompter, FileChooser& chooser, DesktopServices desktop,
                             fs::path folder, std::string_view baseName, int channelCount)
    : OutputChannelWriter(prompter, std::move(desktop), std::move(folder), baseName, channelCount),
      chooser_(chooser),
      resultsMenuName_(output_messages::kResultsMenu) {}

int OutputManager::AddChannel(int kind, std::string_view name) {
  const int n = AddFileChannel(kind, name);
  if (n > 0) AddChannelPopup(n);
  return n;
}

int OutputManager::AddWebChannel(int kind, std::string_view name, std::uint16_t port,
                                 const fs::path& homePath, const fs::path& userFolder,
                                 std::string_view pageName) {
  const int n = AddViewerChannel(kind, name, port, homePath, userFolder, pageName);
  if (n > 0) AddChannelPopup(n);
  return n;
}

// Builds the fixed part of a popup: two commands and a separator. Remembered files are added below
// the separator later, by UpdateChannelMenu.
void OutputManager::AddChannelPopup(int channel) {
  const OutputChannel* c = FindChannel(channel);
  const std::optional<std::uint16_t> base = channel_command::Base(channel);
  // Channels past 7 have no command ids of their own, so they get no popup.
  if (c == nullptr || !base) return;
  ChannelMenu menu;
  menu.channel = channel;
  menu.name = c->GetName();
  menu.base = *base;
  // For channel 2 the base is 0xFA00, so this item gets 0xFA00 and "Display Results" gets 0xFAFF.
  // The ids between them are left for remembered files.
  menu.items.push_back(MenuItem{*base, std::string(output_messages::kSelectFile)});
  menu.items.push_back(
      MenuItem{static_cast<std::uint16_t>(*base + channel_command::kDisplayResultsOffset),
               std::string(output_messages::kDisplayResults)});
  menu.items.push_back(MenuItem{0, {}, true});
  menus_.push_back(std::move(menu));
}

ChannelMenu* OutputManager::MenuOf(int channel) {
  for (ChannelMenu& m : menus_) {
    if (m.channel == channel) return &m;
  }
  return nullptr;
}

const ChannelMenu* OutputManager::FindChannelMenu(int channel) const {
  for (const ChannelMenu& m : menus_) {
    if (m.channel == channel) return &m;
  }
  return nullptr;
}

namespace {

// The position where the remembered files begin, or end() when the items hold no separator.
std::vector<MenuItem>::iterator AfterSeparator(std::vector<MenuItem>& items) {
  auto it = std::find_if(items.begin(), items.end(), [](const MenuItem& i) { return i.separator; });
  return it == items.end() ? it : it + 1;
}

}  // namespace

void OutputManager::Renumber(ChannelMenu& menu) {
  std::uint16_t id = menu.base;
  // The increment comes first, so the file at position k gets base + 1 + k, which Decode turns
  // back into k. In channel 2 the first file gets 0xFA01.
  for (auto it = AfterSeparator(menu.items); it != menu.items.end(); ++it) it->id = ++id;
}

// Puts the current path at the front of both the menu and the remembered list. Both must change
// together, since SelectRememberedFile applies a menu position to the list.
void OutputManager::UpdateChannelMenu(int channel) {
  OutputChannel* c = FindChannel(channel);
  if (c == nullptr) return;
  const std::string& text = c->GetPath().native();
  if (ChannelMenu* menu = MenuOf(channel)) {
    // Removing the old item and inserting a new one matches AddRecent, which moves a known path to
    // the front instead of listing it twice.
    std::erase_if(menu->items, [&](const MenuItem& i) { return !i.separator && i.text == text; });
    // The id 0 is provisional until Renumber runs at the end, when the positions are final.
    menu->items.insert(AfterSeparator(menu->items), MenuItem{0, text});
  }
  c->AddRecent(c->GetPath());
  // Past the last id a popup has, the oldest files are forgotten rather than given ids
  // that belong to "Display Results" or to the next channel.
  while (static_cast<int>(c->GetRecent().size()) > kMaxRememberedFiles) {
    // A copy is needed: RemoveRecent erases the list entry, and the text is still used for the
    // menu afterwards.
    const fs::path oldest = c->GetRecent().back();
    c->RemoveRecent(oldest);
    if (ChannelMenu* menu = MenuOf(channel)) {
      std::erase_if(menu->items,
                    [&](const MenuItem& i) { return !i.separator && i.text == oldest.native(); });
    }
  }
  if (ChannelMenu* menu = MenuOf(channel)) Renumber(*menu);
}

// Forgets the current path if it was neither opened nor picked from the list, so a name that was
// merely chosen and then replaced leaves no entry. The remaining ids are not renumbered here;
// ChooseFile calls UpdateChannelMenu afterwards, which does it.
void OutputManager::RemoveFromChannelMenu(int channel) {
  OutputChannel* c = FindChannel(channel);
  if (c == nullptr || c->IsOpen() || c->IsFromList()) return;
  if (ChannelMenu* menu = MenuOf(channel)) {
    const std::string& text = c->GetPath().native();
    // The search starts behind the separator so that a path can never match one of the fixed
    // commands.
    const auto it = std::find_if(AfterSeparator(menu->items), menu->items.end(),
                                 [&](const MenuItem& i) { return i.text == text; });
    if (it != menu->items.end()) menu->items.erase(it);
  }
  c->RemoveRecent(c->GetPath());
}

void OutputManager::SelectRememberedFile(int channel, int k) {
  OutputChannel* c = FindChannel(channel);
  // An id can carry an index past the end of the list, for instance index 4 when two files are
  // remembered. Such a command changes nothing.
  if (c == nullptr || k < 0 || k >= static_cast<int>(c->GetRecent().size())) return;
  c->SelectRecent(k);
  // Moves the picked file to the front: picking k = 2 from A B C gives C A B with new ids, so
  // indices obtained earlier no longer apply.
  UpdateChannelMenu(channel);
  // The open flag described the previous path; the new one has not been opened yet.
  c->SetOpen(false);
}

// Returns 0 when a new path was taken and -1 when the channel is unknown, the user cancelled or
// the folder is unusable. In the failing cases the old path and the menu stay as they were.
int OutputManager::ChooseFile(int channel) {
  OutputChannel* c = FindChannel(channel);
  if (c == nullptr) return -1;
  const std::string extension(c->GetExtension());
  const std::optional<fs::path> chosen =
      chooser_.ChooseSaveFile(output_messages::kChooseFileTitle, extension, "*." + extension);
  if (!chosen || chosen->empty()) return -1;

  // Drive types mean nothing here; what matters is that the folder
  // exists and takes new files.
  fs::path folder = chosen->parent_path();
  // A bare name such as "a.txt" has no parent path and refers to the current folder.
  if (folder.empty()) folder = ".";
  std::error_code error;
  // Creating a file needs both write and search permission on the folder.
  if (!fs::is_directory(folder, error) || ::access(folder.c_str(), W_OK | X_OK) != 0) {
    GetPrompter().ShowMessage(output_messages::kCannotSaveToDrive);
    return -1;
  }
  // Must run before SetPath, because it looks at the old path and at the flags that belong to it.
  RemoveFromChannelMenu(channel);
  c->SetPath(*chosen);
  UpdateChannelMenu(channel);
  c->SetOpen(false);
  return 0;
}

int OutputManager::OnChannelCommand(std::uint16_t id) {
  if (!channel_command::IsChannelCommand(id)) return -1;
  const channel_command::Decoded d = channel_command::Decode(id);
  switch (d.action) {
    case channel_command::Decoded::Action::kSelectFile:
      return ChooseFile(d.channel);
    case channel_command::Decoded::Action::kDisplayResults:
      return DisplayResults(d.channel);
    case channel_command::Decoded::Action::kRememberedFile:
      // The result is 0 even when the index is out of range and nothing was selected.
      SelectRememberedFile(d.channel, d.index);
      return 0;
  }
  return -1;
}

// Makes at most two attempts. The first uses the caller's flags; if it fails, the flags or the
// path are changed, by rule or by asking the user, and the second attempt decides.
int OutputManager::OpenChannel(int channel, int flags) {
  OutputChannel* c = FindChannel(channel);
  if (c == nullptr) return -1;
  for (int attempt = 1;; ++attempt) {
    if (OutputChannelSet::OpenChannel(channel, flags) != -1) {
      // A file enters the remembered list on a successful open, so a generated name that was never
      // opened by this method is not added here.
      UpdateChannelMenu(channel);
      return channel;
    }
    if (attempt == 2) return -1;
    // The user already picked this file, so no question is asked. If the first attempt failed
    // because the file exists, appending opens it and keeps its contents.
    if (c->IsUserChosen()) {
      flags |= kAppendOutput;
      continue;
    }
    // Appending accepts an existing file, so the failure has another cause and the overwrite
    // question would not help.
    if (flags & kAppendOutput) {
      GetPrompter().ShowMessage(output_messages::kUnableToOpenFile);
      return -1;
    }
    switch (GetPrompter().AskOverwrite(output_messages::kOverwriteCaption,
                                       output_messages::kOverwriteQuestion)) {
      case Prompter::kOverwrite:
        flags |= kOverwriteOutput;
        break;
      case Prompter::kAppend:
        flags |= kAppendOutput;
        break;
      case Prompter::kNewLocation:
        // ChooseFile changes the path in the same slot, so c stays valid and the second attempt
        // opens the newly chosen file with unchanged flags.
        ChooseFile(channel);
        break;
      default:
        return -1;
    }
  }
}

// ---------------------------------------------------------------------------------------
// ChannelPopupMenu

void ChannelPopupMenu::Build(OutputChannelSet& channels) {
  items_.clear();
  // Free slots are skipped, so an item's position may differ from its channel number. The id
  // therefore comes from the channel: with channels 1 and 3 in use, the items get baseId_ + 1 and
  // baseId_ + 3.
  for (OutputChannel* c = channels.FirstChannel(false); c != nullptr; c = channels.NextChannel()) {
    items_.push_back(MenuItem{static_cast<std::uint16_t>(baseId_ + c->GetId()), c->GetName()});
  }
}

// Checks the item of one channel and unchecks the others; a channel without an item leaves none
// checked. Returns the number of items.
int ChannelPopupMenu::CheckChannel(int channel) {
  for (MenuItem& item : items_) item.checked = item.id == baseId_ + channel;
  return static_cast<int>(items_.size());
}

// The order of the calls decides the numbers, as each takes the first free slot. In an empty
// manager with enough slots the web channel gets 1, the spreadsheet 2 and the plain text 3;
// without the web channel the other two move up to 1 and 2. A failed web setup is reported and
// does not stop the others.
void AddStartupChannels(OutputManager& manager, const Settings& settings) {
  const OutputViewerSetup viewer = ReadOutputViewerSettings(settings);
  if (!viewer.settings) {
    manager.GetPrompter().ShowMessage(viewer.message);
  } else if (manager.AddWebChannel(kHtmlOutput, output_messages::kWebBrowserOutput, viewer.settings->port,
                                   viewer.settings->homePath, viewer.settings->userFolder,
                                   viewer.settings->pageName) == -1) {
    manager.GetPrompter().ShowMessage(output_messages::kWebNotSetUp);
  }
  manager.AddChannel(kSpreadsheetOutput, output_messages::kSpreadsheetOutput);
  manager.AddChannel(kPlainTextOutput, output_messages::kPlainTextOutput);
}


}  // namespace qv
