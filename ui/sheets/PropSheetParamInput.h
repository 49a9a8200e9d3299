#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "ui/sheets/PropSheetQVNonModal.h"
#include "ui/sheets/SheetPages.h"

class QPushButton;
class QTabWidget;

namespace qv {

class ModelListSink;
class ModelSpec;
class ModelSpecPage;
class OutputChannelSet;
class ParamInputSpec;
class Prompter;
class SheetPage;

// The modeless parameter sheet in which the user specifies one pending procedure run: the
// Model Specification page first, then the Advanced Parameters page and the Other Model
// Options page when the procedure has them, as tabs, with OK and Cancel below. Several
// sheets may be open at once, one per pending run. OK stores the page being left, runs the
// Model Specification page's submit and, when it succeeds (the specification is ready for
// the scheduler), closes; Cancel or closing the window takes the run off the pending list.
// Either way the sheet deletes itself. The procedure owns the specification; the sheet
// owns the launch record and its pages, and never touches the specification once it has
// handed it back.
class CPropSheetParamInput : public CPropSheetQVNonModal {
  Q_OBJECT

 public:
  struct Services {
    CQvDoc& document;
    // The run list told on Cancel: the document's.
    ModelListSink& sink;
    Prompter& prompter;
    // The output channels the "Output to:" combo lists; none: an empty combo.
    OutputChannelSet* channels = nullptr;
    SheetPageMakers makers = {};
  };

  // The specification must be bound to its database. With `modelSpecificationOnly` the
  // sheet shows that page alone (the stand-alone Model Specification page).
  CPropSheetParamInput(Services services, ModelSpec& spec, std::unique_ptr<ParamInputSpec> launch,
                       bool modelSpecificationOnly, QWidget* parent = nullptr);
  ~CPropSheetParamInput() override;

  ModelSpecPage& SpecPage() const { return *specPage_; }
  QTabWidget* Tabs() const { return tabs_; }
  QPushButton* OkButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }
  int PageCount() const { return static_cast<int>(pages_.size()); }
  SheetPage* Page(int index) const;
  // The help id of the procedure, which the sheet takes while a page without its own is
  // current.
  int ProcedureHelpId() const { return procedureHelpId_; }

  // Makes the page at the index current, once the current page agrees to be left; false
  // when it refuses (the sheet stays on it).
  bool SetActivePage(int index);

  // OK: back to the Model Specification page, then its submit; the sheet closes when it
  // succeeds.
  void OnOK();

  // Cancel, Escape and closing the window: the run is taken off the pending list.
  void reject() override;
  void done(int result) override;

 protected:
  // Adds a page after those there, as a tab; the sheet owns it.
  void AddPage(std::unique_ptr<SheetPage> page);

 private:
  void OnTabChanged(int index);
  void TakeHelpIdOf(int index);

  Services services_;
  ModelSpec& spec_;
  std::unique_ptr<ParamInputSpec> launch_;
  QTabWidget* tabs_ = nullptr;
  ModelSpecPage* specPage_ = nullptr;
  std::vector<SheetPage*> pages_;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
  int procedureHelpId_ = 0;
  int currentIndex_ = 0;
  bool switching_ = false;
  // Set once the run has been handed back (made ready or taken off the list): the sheet
  // must not touch the specification after that.
  bool finished_ = false;
};

}  // namespace qv
