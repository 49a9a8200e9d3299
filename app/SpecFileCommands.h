#pragma once

#include <functional>
#include <span>
#include <vector>

namespace qv {

class CQvDoc;
class FileChooser;
class ModelSpec;
class ProcedureCommands;
class Prompter;

// What the browser of a saved-specification file hands back: one mark per specification,
// in file order, and the output channel the ones run at once write to.
struct SpecBrowserChoice {
  enum Mark : int { kDiscard = 0, kRunImmediately = 1, kModifyAndRun = 2 };
  std::vector<int> marks;
  int outputChannel = -1;
};

// Shows the specifications read from a file and returns the user's choice. The
// specifications stay the caller's; the browser may write copies of them elsewhere.
using SpecFileBrowser = std::function<SpecBrowserChoice(std::span<ModelSpec* const> specs)>;

// The document's command that opens a file of saved specifications: it reads every
// specification in it onto the open database, lets the user choose in the browser what to
// do with each, and queues them accordingly. User-interface thread only.
class SpecFileCommands {
 public:
  SpecFileCommands(CQvDoc& document, Prompter& prompter, FileChooser& chooser, ProcedureCommands& procedures)
      : document_(document), prompter_(prompter), chooser_(chooser), procedures_(procedures) {}

  // "&File/&Browse Model Specification File": asks for the file until one can be read or
  // the user cancels; a file that is not a specification file, or is damaged, is refused
  // with a message. Each specification is bound to the database, which marks whether all
  // its variables were found. Then the browser runs, and by its mark each specification is
  // built into its procedure and queued ready to run on the browser's channel (run
  // immediately), queued with its parameter sheet open (modify and run), or dropped. A
  // specification whose procedure this version does not build is dropped with a message
  // naming its model. False when the browser did not run: no database, the user
  // cancelled, or the file was refused.
  bool BrowseSpecificationFile(const SpecFileBrowser& browser);

 private:
  CQvDoc& document_;
  Prompter& prompter_;
  FileChooser& chooser_;
  ProcedureCommands& procedures_;
};

}  // namespace qv
