#include "ui/shell/MainFrame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <iterator>
#include <optional>
#include <string_view>

#include "app/DataCommands.h"
#include "app/FrameMessages.h"
#include "app/HelpRouting.h"
#include "app/ItemRecodeCommand.h"
#include "app/QvDoc.h"
#include "app/RunScheduler.h"
#include "app/ShellMessages.h"
#include "app/SpecFileCommands.h"
#include "data/database/EADDatabase.h"
#include "estimation/output/OutputChannel.h"
#include "estimation/output/OutputManager.h"
#include "estimation/run/StatModel.h"
#include "numerics/Table.h"
#include "ui/browser/TestTreeCtrl.h"
#include "ui/browser/VariableBrowserView.h"
#include "ui/browser/VariablePropertySheet.h"
#include "ui/data/AddNewVariableDialog.h"
#include "ui/data/AddedVariablesHistoryDialog.h"
#include "ui/data/CollapseCategoriesDialog.h"
#include "ui/data/DataWindows.h"
#include "ui/data/DummyCodeDialog.h"
#include "ui/data/EditValueLabelsDialog.h"
#include "ui/data/GeneratePvDialog.h"
#include "ui/data/NewVariableNameDialog.h"
#include "ui/data/NewVariableReserveDialog.h"
#include "ui/data/RecodeItemsDialog.h"
#include "ui/data/ReplicateWeightsDialog.h"
#include "ui/data/SelectObservationsDialog.h"
#include "ui/data/SetMissingDialog.h"
#include "ui/dialogs/SimulationSetupDialog.h"
#include "ui/dialogs/SpecFileBrowserDialog.h"
#include "ui/dialogs/TTestsDialog.h"
#include "ui/dialogs/WaldTestDialog.h"
#include "ui/rules/data/HiddenMenu.h"
#include "ui/rules/shell/GuiMessages.h"
#include "ui/sheets/QtParamSheetHost.h"
#include "ui/shell/QtShellWindows.h"
#include "ui/shell/QvApp.h"
#include "ui/shell/RunListPane.h"
#include "ui/shell/TransferNotInstalledDialog.h"

namespace qv {

namespace fc = frame_command;
namespace dc = document_command;
namespace fmsg = frame_messages;

namespace {

QString ToQt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A menu text "&Open...\tCtrl+O": the entry's text and its shortcut.
void SetTextAndShortcut(QAction& action, std::string_view text) {
  const std::size_t tab = text.find('\t');
  action.setText(ToQt(text.substr(0, tab)));
  if (tab == std::string_view::npos) return;
  QString keys = ToQt(text.substr(tab + 1));
  keys.replace(QStringLiteral("Ctrl-"), QStringLiteral("Ctrl+"));
  action.setShortcut(QKeySequence(keys, QKeySequence::PortableText));
}

}  // namespace

// The views the document and the scheduler refresh: the browser, the run-list panes and
// the title.
class CMainFrame::FrameViews : public DocumentViews {
 public:
  explicit FrameViews(CMainFrame& frame) : frame_(frame) {}
  void UpdateAllViews() override {
    frame_.UpdateTitle();
    // While an extraction window is open the browser shows the file being extracted from.
    const bool extracting =
        frame_.dataWindows_ != nullptr && frame_.dataWindows_->Rules().Kind() == DataWindowKind::kExtraction;
    if (frame_.browser_ != nullptr && !extracting) frame_.browser_->OnUpdate();
  }
  void RefreshQueueForm() override {
    if (frame_.queuePane_ != nullptr) frame_.queuePane_->RefreshQueue();
  }
  void RefreshCompletedForm() override {
    if (frame_.queuePane_ != nullptr) frame_.queuePane_->RefreshCompleted();
  }
  int GetQueueFormRowCount() const override {
    return frame_.queuePane_ != nullptr ? frame_.queuePane_->QueueRowCount() : -1;
  }
  void InvalidateMainWindow() override { frame_.update(); }
  bool PostExtractCommand() override {
    QTimer::singleShot(0, &frame_, [f = &frame_] { f->OnCommand(dc::kExtract); });
    return true;
  }
  // The shell's windows ask this question themselves.
  SaveAnswer AskSaveChanges(std::string_view) override { return SaveAnswer::kCancel; }
  void ShowTransferNotInstalled() override {
    QvApp& app = frame_.app_;
    TransferNotInstalledDialog dialog(app.GetProductWebPage(), [&app] { app.OpenProductWebPage(); }, &frame_);
    dialog.exec();
  }

 private:
  CMainFrame& frame_;
};

CMainFrame::CMainFrame(QvApp& app, QWidget* parent)
    : QMainWindow(parent),
      app_(app),
      rules_(app.Document(), app.GetPrompter()),
      procedures_(app.Document(), app.GetPrompter()) {
  // The bridge's file dialogs open over this window.
  app.Document().Transfer().SetWindow(this);
  // Each queued procedure opens its parameter sheet over this window; the channels are
  // the application's, made at start-up.
  sheetHost_ = std::make_unique<QtParamSheetHost>(app.Document(), app.GetPrompter(),
                                                  [&app]() -> OutputChannelSet* { return app.GetOutputManager(); }, this);
  procedures_.SetParamSheetHost(sheetHost_.get());
  // A plug-in's context command on a completed run writes the table the plug-in returns.
  auto pluginCommand = [&document = app.Document()](int id, qvBaseModel& run) -> std::optional<Table> {
    const Table* table = document.RunPluginContextCommand(id, run);
    if (table == nullptr) return std::nullopt;
    return *table;
  };
  runLists_ = std::make_unique<RunListControl>(RunListControl::Services{app.Document(), app.Scheduler(),
                                                                        app.GetPrompter(), app.GetChooser(),
                                                                        procedures_, app.GetOutputManager(),
                                                                        pluginCommand});
  // The completed runs' commands that add variables ask for their names in these dialogs.
  const auto nameDialog = [this](NewVariableNameDialog::Form form) -> std::optional<RunVariableName> {
    NewVariableNameDialog dialog(form, app_.GetPrompter(), this);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return RunVariableName{dialog.GetName(), dialog.GetLabel()};
  };
  RunListControl::VariableDialogs runDialogs;
  runDialogs.predictedValueName = [nameDialog] { return nameDialog(NewVariableNameDialog::Form::kEnterNewName); };
  runDialogs.sampleIndicatorName = [nameDialog] { return nameDialog(NewVariableNameDialog::Form::kNameAndLabel); };
  runDialogs.plausibleValues = [this](MmlModel& run) {
    GeneratePvDialog dialog(run, app_.GetPrompter(), this);
    return dialog.exec() == QDialog::Accepted;
  };
  runLists_->SetVariableDialogs(std::move(runDialogs));
  // The completed runs' t-tests and Wald tests; both dialogs write to the run's channel.
  RunListControl::ResultDialogs resultDialogs;
  resultDialogs.tTests = [this](StatModel& run) {
    const auto write = [this, &run](Table& table) { app_.Scheduler().WriteRunOutput(table, &run); };
    TTestsDialog dialog(run, app_.GetPrompter(), write, this);
    dialog.exec();
  };
  resultDialogs.waldTest = [this](StatModel& run) -> std::optional<Table> {
    WaldTestDialog dialog(run, app_.GetPrompter(), this);
    if (dialog.exec() != QDialog::Accepted || !dialog.Outcome()) return std::nullopt;
    return WaldTestRules::BuildResultTable(run, *dialog.Outcome());
  };
  runLists_->SetResultDialogs(std::move(resultDialogs));
  views_ = std::make_unique<FrameViews>(*this);

  // The client: the browser pane beside the run lists.
  splitter_ = new QSplitter(Qt::Horizontal, this);
  browser_ = new CQvVarList(app.Document(), app.GetPrompter(), splitter_);
  browser_->setObjectName(QStringLiteral("browserPane"));
  browser_->SetDatabaseChanged([this] { OnDatabaseChanged(); });
  // "Edit Metadata" of the list and a click on an item of the test tree open the variable
  // property sheet, whose OK marks the document changed and refreshes the views.
  auto editMetadata = [this](CEADDatabase& database, int variableIndex) {
    CVariablePropertySheet sheet(database, variableIndex, app_.GetPrompter(), this);
    sheet.SetDocument(&app_.Document());
    sheet.SetLabelEditor([this](CEADDatabase&, int position, QWidget* parent) {
      return EditValueLabelsDialog::Run(app_.Document(), app_.GetPrompter(), position, parent);
    });
    sheet.exec();
  };
  browser_->Dialogs().editMetadata = editMetadata;
  browser_->Dialogs().newVariable = [this](CEADDatabase& database) {
    return AddNewVariableDialog::Run(database, app_.Document(), app_.GetPrompter(), this);
  };
  // The list's transformations of a variable, each through its modal dialog.
  browser_->Dialogs().dummyCode = [this](std::string_view name) { return DummyCodeDialog::Ask(name, this); };
  browser_->Dialogs().collapseCategories = [this](const CollapseRequest& request) {
    return CollapseCategoriesDialog::Ask(request, app_.GetPrompter(), this);
  };
  browser_->Dialogs().setMissingValues = [this](std::string_view info) {
    return SetMissingDialog::Ask(info, app_.GetPrompter(), this);
  };
  browser_->Dialogs().setReplicateWeights = [this](CEADDatabase& database) {
    // Modeless, so that variables can be dragged into it; it deletes itself on closing.
    auto* dialog = new ReplicateWeightsDialog(app_.Document(), database, app_.GetPrompter(), this);
    dialog->show();
  };
  auto* tree = new TestTreeCtrl(TestTreeCtrl::Services{app.Document(), app.Scheduler(), app.GetPrompter(),
                                                       app.GetChooser(), app.GetOutputManager(), editMetadata});
  tree->setObjectName(QStringLiteral("testTree"));
  browser_->SetTestsPane(CQvVarList::TestsPane{tree, [tree](CEADDatabase* database) { tree->Fill(database); },
                                               [tree] { tree->Clear(); }});
  dataWindows_ = std::make_unique<DataWindows>(app.Document(), app.GetPrompter(), app.GetChooser(), *browser_, *this);
  queuePane_ = new CQueuePane(*runLists_, splitter_);
  splitter_->addWidget(browser_);
  splitter_->addWidget(queuePane_);
  splitter_->setChildrenCollapsible(false);
  splitter_->setStretchFactor(0, 0);
  splitter_->setStretchFactor(1, 1);
  splitter_->setSizes({500, 500});
  setCentralWidget(splitter_);

  // The status bar: the message pane, then the keyboard indicators.
  statusMessage_ = new QLabel(ToQt(fmsg::kReady), this);
  statusBar()->addWidget(statusMessage_, 1);
  for (const char* indicator : {"CAP", "NUM", "SCRL"}) {
    auto* label = new QLabel(QString::fromLatin1(indicator), this);
    label->setObjectName(QString::fromLatin1(indicator));
    label->setAlignment(Qt::AlignCenter);
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QStringLiteral("SCRL")) + 12);
    label->setEnabled(false);
    statusBar()->addPermanentWidget(label);
  }

  // The plug-ins' commands are there already when the window is made after start-up.
  bar_ = MainMenuBar();
  for (const QvApp::PluginMenu& plugin : app_.GetPluginMenus()) AddPluginMenu(bar_, plugin.path, plugin.commandId);
  AddHelpKeys();
  AddHiddenMenuKey();
  qApp->installEventFilter(this);
  BuildMenus();
  UpdateTitle();
  resize(1000, 640);
  queuePane_->RefreshCompleted();
  queuePane_->RefreshQueue();
}

CMainFrame::~CMainFrame() {
  // An open data window goes first, while the browser it may fill is still there.
  dataWindows_.reset();
}

void CMainFrame::SetParamSheetHost(ParamSheetHost* sheets) {
  procedures_.SetParamSheetHost(sheets != nullptr ? sheets : sheetHost_.get());
}

QWidget* CMainFrame::BrowserPane() const { return browser_; }

void CMainFrame::OnDatabaseChanged() {
  app_.Document().SetModifiedFlag();
  browser_->RefreshLists();
}

void CMainFrame::OnRefreshBrowser() { browser_->RefreshLists(); }

DocumentViews& CMainFrame::Views() { return *views_; }

void CMainFrame::SetOutputManager(OutputManager* output) { runLists_->SetChannels(output); }

void CMainFrame::AddPluginMenus(const std::vector<QvApp::PluginMenu>& menus) {
  for (const QvApp::PluginMenu& plugin : menus) AddPluginMenu(bar_, plugin.path, plugin.commandId);
  BuildMenus();
}

void CMainFrame::BuildMenus() {
  // The bar is built anew from its model: the old entries go, the help keys stay.
  for (QAction* top : menuBar()->actions()) {
    if (QMenu* menu = top->menu()) {
      menu->deleteLater();
    } else if (top->parent() == menuBar()) {
      top->deleteLater();
    }
  }
  menuBar()->clear();
  channelMenus_.clear();
  resultsMenu_ = nullptr;
  for (auto it = actions_.begin(); it != actions_.end();) {
    it = it->first == fc::kHelp || it->first == fc::kContextHelp ? std::next(it) : actions_.erase(it);
  }
  texts_.clear();

  for (const MenuNode& top : bar_) {
    if (top.kind == MenuNode::Kind::kItem) {
      // A plug-in path of one level: the command sits on the bar itself.
      menuBar()->addAction(AddCommand(*menuBar(), top));
      continue;
    }
    if (top.kind != MenuNode::Kind::kPopup) continue;
    QMenu* menu = menuBar()->addMenu(ToQt(top.text));
    menu->setObjectName(ToQt(top.text));
    AddNodes(*menu, top.children);
    if (top.text == fmsg::kResultsMenu && resultsMenu_ == nullptr) resultsMenu_ = menu;
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
      if (menu == resultsMenu_) RebuildChannelMenus();
      UpdateActions(*menu);
    });
  }

  RebuildChannelMenus();
  UpdateCommandUi();
}

void CMainFrame::AddHelpKeys() {
  // The help keys have no menu entries; they work wherever the program has the focus.
  for (const auto& [id, key] : {std::pair{fc::kHelp, QKeySequence(Qt::Key_F1)},
                                std::pair{fc::kContextHelp, QKeySequence(Qt::SHIFT | Qt::Key_F1)}}) {
    auto* action = new QAction(this);
    action->setShortcut(key);
    action->setShortcutContext(Qt::ApplicationShortcut);
    action->setData(id);
    connect(action, &QAction::triggered, this, [this, id = id] { OnCommand(id); });
    addAction(action);
    actions_[id] = action;
  }
}

void CMainFrame::AddHiddenMenuKey() {
  auto* action = new QAction(this);
  action->setObjectName(QStringLiteral("hiddenMenuKey"));
  action->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_K));
  connect(action, &QAction::triggered, this, [this] {
    const std::unique_ptr<QMenu> menu = MakeHiddenMenu();
    menu->exec(QPoint(0, 0));
  });
  addAction(action);
  // The simulation set-up has a key of its own beside its menu entries.
  auto* simulation = new QAction(this);
  simulation->setObjectName(QStringLiteral("simulationKey"));
  simulation->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S));
  connect(simulation, &QAction::triggered, this, [this] { OnCommand(fc::kSetUpSimulation); });
  addAction(simulation);
}

std::unique_ptr<QMenu> CMainFrame::MakeHiddenMenu() {
  auto menu = std::make_unique<QMenu>(this);
  menu->setObjectName(QStringLiteral("hiddenMenu"));
  for (const HiddenMenu::Entry& entry : HiddenMenu::Entries()) {
    QAction* action = menu->addAction(ToQt(entry.text));
    action->setData(entry.id);
    if (entry.id == HiddenMenu::kWhatIsThisMenu) {
      connect(action, &QAction::triggered, this,
              [this] { app_.GetPrompter().ShowMessage(HiddenMenu::Explanation()); });
      continue;
    }
    action->setEnabled(rules_.IsEnabled(entry.id));
    connect(action, &QAction::triggered, this, [this, id = entry.id] { OnCommand(id); });
  }
  return menu;
}

QAction* CMainFrame::AddCommand(QWidget& owner, const MenuNode& item) {
  auto* action = new QAction(&owner);
  SetTextAndShortcut(*action, item.text);
  action->setData(item.id);
  action->setCheckable(item.checkable);
  connect(action, &QAction::triggered, this, [this, id = item.id] { OnCommand(id); });
  actions_[item.id] = action;
  texts_[item.id] = item.text;
  return action;
}

void CMainFrame::AddNodes(QMenu& menu, const std::vector<MenuNode>& nodes) {
  for (const MenuNode& n : nodes) {
    switch (n.kind) {
      case MenuNode::Kind::kSeparator:
        menu.addSeparator();
        break;
      case MenuNode::Kind::kPopup: {
        QMenu* sub = menu.addMenu(ToQt(n.text));
        AddNodes(*sub, n.children);
        break;
      }
      case MenuNode::Kind::kItem:
        menu.addAction(AddCommand(menu, n));
        break;
    }
  }
}

void CMainFrame::RebuildChannelMenus() {
  if (resultsMenu_ == nullptr) return;
  for (QMenu* m : channelMenus_) {
    resultsMenu_->removeAction(m->menuAction());
    m->deleteLater();
  }
  channelMenus_.clear();
  OutputManager* output = app_.GetOutputManager();
  if (output == nullptr) return;
  // The channel popups: "Select File", "Display Results", a separator, then the files
  // the channel wrote, most recent first.
  for (const ChannelMenu& channel : output->GetChannelMenus()) {
    QMenu* popup = resultsMenu_->addMenu(ToQt(channel.name));
    for (const MenuItem& item : channel.items) {
      if (item.separator) {
        popup->addSeparator();
        continue;
      }
      QAction* action = popup->addAction(ToQt(item.text));
      action->setData(static_cast<int>(item.id));
      if (item.checked) {
        action->setCheckable(true);
        action->setChecked(true);
      }
      connect(action, &QAction::triggered, this, [this, id = static_cast<int>(item.id)] { OnCommand(id); });
    }
    channelMenus_.push_back(popup);
  }
}

void CMainFrame::UpdateActions(QMenu& menu) {
  for (QAction* action : menu.actions()) {
    if (QMenu* sub = action->menu()) {
      UpdateActions(*sub);
      continue;
    }
    if (action->isSeparator() || !action->data().isValid()) continue;
    const int id = action->data().toInt();
    action->setEnabled(rules_.IsEnabled(id));
    if (const std::optional<bool> checked = rules_.IsChecked(id)) action->setChecked(*checked);
  }
}

void CMainFrame::UpdateCommandUi() {
  RebuildChannelMenus();
  for (QAction* top : menuBar()->actions()) {
    if (QMenu* menu = top->menu()) {
      UpdateActions(*menu);
    } else if (top->data().isValid()) {
      top->setEnabled(rules_.IsEnabled(top->data().toInt()));
    }
  }
}

QAction* CMainFrame::FindAction(int id) const {
  const auto it = actions_.find(id);
  return it != actions_.end() ? it->second : nullptr;
}

QMenu* CMainFrame::FindMenu(const QString& text) const {
  for (QAction* top : menuBar()->actions()) {
    if (top->menu() != nullptr && top->menu()->title() == text) return top->menu();
  }
  return nullptr;
}

std::string CMainFrame::MenuTextOf(int id) const {
  const auto it = texts_.find(id);
  return it != texts_.end() ? it->second : std::string();
}

void CMainFrame::UpdateTitle() {
  setWindowTitle(ToQt(app_.Document().GetTitle()) + QStringLiteral(" - ") + ToQt(gui_messages::kProgramName));
}

void CMainFrame::OnOpen() {
  const QString path = QFileDialog::getOpenFileName(this, QString(), QString(), QStringLiteral("QV files (*.qv)"));
  if (path.isEmpty()) return;
  app_.Document().OnOpenDocument(std::filesystem::path(path.toStdString()));
  UpdateTitle();
}

void CMainFrame::OnCommand(int id) {
  // A command reached while it is greyed (a shortcut, a stale menu) does nothing.
  if (!rules_.IsEnabled(id)) return;
  CQvDoc& document = app_.Document();
  if (FindProcedureCommand(id) != nullptr) {
    procedures_.OnCommand(id);
    return;
  }
  if (id >= dc::kFirstPluginCommand && id <= dc::kLastPluginCommand) {
    document.RunPluginMenuCommand(id);
    return;
  }
  if (const int bit = MainFrameRules::FilterBit(id); bit != 0) {
    // The check marks show the browser's filter.
    browser_->ToggleFilter(bit);
    rules_.ToggleFilter(bit);
    UpdateCommandUi();
    return;
  }
  if (id >= 0 && id <= 0xFFFF && channel_command::IsChannelCommand(static_cast<std::uint16_t>(id))) {
    if (OutputManager* output = app_.GetOutputManager()) {
      const channel_command::Decoded d = channel_command::Decode(static_cast<std::uint16_t>(id));
      if (d.action == channel_command::Decoded::Action::kDisplayResults) {
        // Shown the way a run's results are, which says what failed.
        const int shown = app_.Windows().DisplayResults(d.channel);
        if (shown != kDisplayed && shown != kNothingToDisplay) {
          app_.GetPrompter().ShowMessage(shell_messages::ShellExecuteErrorText(shown - 1));
        }
      } else {
        output->OnChannelCommand(static_cast<std::uint16_t>(id));
      }
    }
    RebuildChannelMenus();
    return;
  }
  switch (id) {
    case dc::kOpen:
      OnOpen();
      return;
    case dc::kCloseDatabase:
      document.CloseDatabase();
      UpdateTitle();
      return;
    case dc::kSave:
      document.OnFileSave();
      UpdateTitle();
      return;
    case dc::kSaveAs:
      document.OnFileSaveAs();
      UpdateTitle();
      return;
    case dc::kExtract:
      dataWindows_->Rules().OnExtract();
      UpdateTitle();
      return;
    case fc::kSimpleExport:
    case fc::kSimpleExportNoMenu:
      dataWindows_->Rules().OnSimpleExport();
      return;
    case dc::kFilterObservations:
      if (CEADDatabase* database = document.GetDatabase()) {
        // The dialog itself stores or clears the filter.
        SelectObservationsDialog dialog(*database, app_.GetPrompter(), [&document] { return document.IsRunActive(); },
                                        this);
        dialog.exec();
      }
      return;
    case dc::kEditValueLabels:
      if (EditValueLabelsDialog::Run(document, app_.GetPrompter(), -1, this)) document.SetModifiedFlag();
      document.UpdateAllViews();
      return;
    case dc::kGeneralImport:
      document.GeneralImport();
      UpdateTitle();
      return;
    case dc::kGeneralExport:
      document.GeneralExport();
      return;
    case dc::kSasTransportImport:
    case dc::kTextImportFixed:
    case dc::kSpssImport:
    case dc::kUpdateMetadata:
    case fc::kCheckTestMetadata: {
      // Reports go to the web-browser channel the application made at start-up.
      DataCommands data(DataCommands::Services{document, app_.GetPrompter(), app_.GetChooser(), app_.Windows(),
                                               [this] { return app_.GetWebChannel(); }});
      if (id == dc::kSasTransportImport) {
        data.ImportSasTransport();
      } else if (id == dc::kTextImportFixed) {
        data.ImportDictionary();
      } else if (id == dc::kSpssImport) {
        data.ImportSpss();
      } else if (id == dc::kUpdateMetadata) {
        data.UpdateMetadata();
      } else {
        data.CheckTestMetadata();
      }
      UpdateTitle();
      return;
    }
    case fc::kBrowseSpecificationFile:
      if (OutputManager* output = app_.GetOutputManager()) {
        SpecFileCommands(document, app_.GetPrompter(), app_.GetChooser(), procedures_)
            .BrowseSpecificationFile([this, output](std::span<ModelSpec* const> specs) {
              return SpecFileBrowserDialog::Browse(specs, *output, app_.GetPrompter(), app_.GetChooser(), this);
            });
      }
      return;
    case fc::kOutputPrecision:
      app_.OnOutputPrecision(this);
      return;
    case fc::kSetUpSimulation: {
      // A file list that does not parse shows its messages as the dictionary imports do.
      auto showParseLog = [this](ParseLog& log) {
        DataCommands(DataCommands::Services{app_.Document(), app_.GetPrompter(), app_.GetChooser(), app_.Windows(),
                                            [this] { return app_.GetWebChannel(); }})
            .ShowParseLog(log);
      };
      SimulationSetupDialog::Open(SimulationSetupDialog::Services{app_.Document(), app_.GetPrompter(),
                                                                  app_.GetChooser(), sheetHost_.get(),
                                                                  app_.GetOutputManager(), showParseLog},
                                  this);
      return;
    }
    case fc::kBrowseDerivedVariables:
      OnBrowseDerivedVariables();
      return;
    case dc::kRecodeTestItems: {
      // The dialog gathers the recodes; only its OK changes the items.
      RecodeItemsDialog::Launcher dialog(app_.GetPrompter(), this);
      RecodeTestItems(document, dialog);
      return;
    }
    case dc::kNewVariableReserve: {
      // The reserve is given to the next database the document opens or makes.
      NewVariableReserveDialog dialog(document.GetNewVariableReserve(), app_.GetPrompter(), this);
      if (dialog.exec() == QDialog::Accepted) document.SetNewVariableReserve(dialog.GetReserve());
      return;
    }
    case fc::kAbout:
      app_.ShowAboutBox(this);
      return;
    case fc::kExit:
      close();
      return;
    case fc::kHelpTopics:
    case fc::kHelp:
    case fc::kContextHelp:
    case fc::kDefaultHelp:
      OnHelpCommand(id);
      return;
    case fc::kWebPage:
      // No web address is built in: without one in the settings nothing opens.
      app_.OpenProductWebPage();
      return;
    default:
      rules_.SayNotBuilt(MenuTextOf(id));
      return;
  }
}

void CMainFrame::OnBrowseDerivedVariables() {
  OutputManager* output = app_.GetOutputManager();
  if (output == nullptr) return;
  AddedVariablesHistoryRules::Services services{app_.GetPrompter()};
  services.writeTable = [this](Table& table, int channel) {
    return app_.Windows().WriteTable(table, channel, kAppendOutput);
  };
  services.displayResults = [this](int channel) { return app_.Windows().DisplayResults(channel); };
  BrowseDerivedVariables(
      app_.Document(), app_.GetPrompter(),
      [&](std::span<const AddedVariableRecord> records) {
        return AddedVariablesHistoryDialog::Choose(records, *output, services, this);
      },
      [this](CEADDatabase& database, const AddedVariableRecord& record) {
        return AddNewVariableDialog::Run(database, app_.Document(), app_.GetPrompter(), this, &record);
      },
      [this] { OnRefreshBrowser(); });
}

void CMainFrame::OnHelpCommand(int id) {
  switch (id) {
    case fc::kHelp:
      // F1 on a highlighted menu entry asks for the entry's topic. Otherwise the main
      // window gives no command help of its own: F1 asks for the context help of
      // whatever window is active.
      if (const auto* menu = qobject_cast<const QMenu*>(QApplication::activePopupWidget())) {
        const QAction* entry = menu->activeAction();
        if (entry != nullptr && entry->menu() == nullptr && entry->data().isValid()) {
          const int entryId = entry->data().toInt();
          // The menus close first: showing the topic may wait for the help viewer.
          while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
          OnHelpInfo(HelpRequest::kMenuItem, entryId);
          return;
        }
      }
      OnHelpInfo(HelpRequest::kWindow);
      return;
    case fc::kContextHelp:
      app_.WinHelp(0, help_command::kContext);
      return;
    default:
      // "&Help Topics" and the default help open the index.
      app_.WinHelp(0, help_command::kFinder);
      return;
  }
}

void CMainFrame::OnHelpInfo(HelpRequest request, int menuItemId) {
  int topic = 0;
  if (request == HelpRequest::kWindow) {
    QWidget* active = QApplication::activeWindow();
    topic = app_.FindContextHelpId(active != nullptr ? active : this);
  } else {
    topic = QvApp::LookupHelpTopic(menuItemId);
  }
  app_.WinHelp(static_cast<std::uintptr_t>(topic), help_command::kForceFile);
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
  // A modal dialog shuts the help keys of the main window out; its own F1 asks for its
  // context help all the same. Elsewhere the keys' shortcuts take the press first.
  if (event->type() == QEvent::KeyPress && QApplication::activeModalWidget() != nullptr) {
    const auto* key = static_cast<const QKeyEvent*>(event);
    if (key->key() == Qt::Key_F1 && !key->isAutoRepeat()) {
      const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
      if (modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier) {
        // The help is the dialog's that took the key, not whichever window the window
        // system has made active by now: activation can lag behind a dialog's opening.
        const auto* source = qobject_cast<const QWidget*>(watched);
        const QWidget* dialog = source != nullptr ? source->window() : QApplication::activeModalWidget();
        app_.WinHelp(static_cast<std::uintptr_t>(app_.FindContextHelpId(dialog)), help_command::kForceFile);
        return true;
      }
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  if (rules_.CanClose()) {
    event->accept();
  } else {
    event->ignore();
  }
}

}  // namespace qv
