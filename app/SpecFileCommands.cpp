#include "app/SpecFileCommands.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/FrameMessages.h"
#include "app/ProcedureCommands.h"
#include "app/QvDoc.h"
#include "estimation/output/OutputChannel.h"
#include "estimation/output/Prompter.h"
#include "estimation/run/BaseModel.h"
#include "estimation/run/ModelFactory.h"
#include "estimation/spec/ModelSpec.h"
#include "estimation/spec/SpecificationFile.h"

namespace qv {

bool SpecFileCommands::BrowseSpecificationFile(const SpecFileBrowser& browser) {
  CEADDatabase* database = document_.GetDatabase();
  if (database == nullptr) return false;

  // The file: asked for again while the one chosen cannot be read.
  SpecFileContents contents;
  for (;;) {
    const std::optional<std::filesystem::path> path =
        chooser_.ChooseOpenFile(msg::kReadSpecificationTitle, "sQV", msg::kSpecificationFileFilter);
    if (!path) return false;
    contents = ReadSpecificationFile(*path, database);
    if (contents.status != SpecFileStatus::kCannotOpen) break;
    prompter_.ShowMessage(FormatOutputMessage(msg::kUnableToOpenSpecificationFile, {path->string()}));
  }
  if (contents.status != SpecFileStatus::kOk) {
    prompter_.ShowMessage(contents.message);
    return false;
  }

  // Reading bound each specification to the database and marked whether every variable
  // it names was found there; the browser shows that and refuses to run the incomplete.
  std::vector<ModelSpec*> shown;
  shown.reserve(contents.specs.size());
  for (const std::unique_ptr<ModelSpec>& spec : contents.specs) shown.push_back(spec.get());
  const SpecBrowserChoice choice = browser(shown);

  for (std::size_t i = 0; i < contents.specs.size(); ++i) {
    // A specification without a mark, or with any other, is dropped here.
    std::unique_ptr<ModelSpec> spec = std::move(contents.specs[i]);
    const int mark = i < choice.marks.size() ? choice.marks[i] : SpecBrowserChoice::kDiscard;
    if (mark != SpecBrowserChoice::kRunImmediately && mark != SpecBrowserChoice::kModifyAndRun) continue;
    const std::string model = spec->GetShortName();
    std::unique_ptr<qvBaseModel> procedure = ModelFactory().CreateModelForSpec(std::move(spec), nullptr);
    if (!procedure) {
      prompter_.ShowMessage(FormatOutputMessage(frame_messages::kNotImplementedForModel, {model}));
      continue;
    }
    if (mark == SpecBrowserChoice::kModifyAndRun) {
      // The sheet's own drop-down chooses the channel.
      procedures_.OpenParamSheet(std::move(procedure));
      continue;
    }
    auto* built = dynamic_cast<ModelSpec*>(procedure->GetSpec());
    if (built == nullptr) continue;
    // The grids follow the subtests the file named, as the sheet's OK would build them.
    built->BuildQuadrecords();
    built->OutputChannelNumber = static_cast<std::int16_t>(choice.outputChannel);
    document_.ModelAdded(std::move(procedure));
    // Confirmed already: it runs without a sheet.
    built->Ready = 1;
  }
  return true;
}

}  // namespace qv
