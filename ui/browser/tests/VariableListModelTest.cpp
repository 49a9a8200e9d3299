// The variable list's table model over a generated database of 5,000 variables: its rows
// under every filter, texts, pictures, sorting with the selection kept on its rows, the
// dragged data and the rename through an edit.

#include "ui/browser/VariableListModel.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QSignalSpy>
#include <map>
#include <memory>
#include <set>
#include <span>

#include "tests/support/BrowserDatabaseFixture.h"
#include "tests/support/ShellTestSupport.h"
#include "ui/browser/BrowserImageStrip.h"

namespace qv {
namespace {

using Record = BrowserItemRecord;

// The order of the members matters: rules is built on prompter and sort, and model on rules, so
// each has to exist before the next and outlive it.
struct ModelBench {
  test::ShellPrompter prompter;
  ListSortState sort;
  VariableListRules rules{VariableListRules::Services{prompter}, sort};
  VariableListModel model{rules};
  std::unique_ptr<CEADDatabase> db = test::MakeBrowserDatabase(5000);

  // The fill goes through the rules and not the model. The model has to follow by itself, which is
  // what the signal counts in the tests check.
  explicit ModelBench(int filter = 3) {
    model.SetLayout(1, Record::kAnyVariable);
    rules.FillFromDatabase(db.get(), filter);
  }
  QString Text(int row, int column) const { return model.data(model.index(row, column)).toString(); }
};

// Null data gives an empty list, while a block that cannot be decoded fails the test and then also
// gives an empty list. The span points into bytes, so that copy has to live until the decoding is
// done.
std::vector<Record> Decode(const QMimeData* data) {
  if (data == nullptr) return {};
  const QByteArray bytes = data->data(QStringLiteral("application/x-qv-object"));
  const auto records = DecodeDragBlock(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())));
  EXPECT_TRUE(records.has_value());
  return records.value_or(std::vector<Record>{});
}

TEST(VariableListModel, ShowsEveryFilteredVariableWithItsTextsAndPicture) {
  ModelBench b;
  const std::map<std::uint16_t, int> images = {{Record::kUserVariable, 0},
                                               {Record::kDesignVariable, 2},
                                               {Record::kSystemVariable, 1},
                                               {Record::kItemVariable, 3}};
  ASSERT_EQ(b.model.columnCount(), 4);
  std::vector<QString> headings;
  for (int c = 0; c < 4; ++c) headings.push_back(b.model.headerData(c, Qt::Horizontal).toString());
  EXPECT_EQ(headings, (std::vector<QString>{QStringLiteral("Name"), QStringLiteral("Description"),
                                            QStringLiteral("Type"), QStringLiteral("Format")}));
  // Mask 15 lets all the variables through, 3 hides the system variables and the items, and 4 and
  // 8 each ask for a single kind.
  for (int mask : {3, 15, 4, 8}) {
    SCOPED_TRACE(mask);
    // Created after the bench has made its first fill, and anew for each mask, so it counts the
    // one reset of the fill below.
    QSignalSpy resets(&b.model, &QAbstractItemModel::modelReset);
    b.rules.FillFromDatabase(b.db.get(), mask);
    EXPECT_EQ(resets.count(), 1);
    int row = 0;
    // The expected rows are worked out from the generator: variables whose kind bit is not in the
    // mask are passed over and do not advance row. Under mask 3, V00004 to V00006 are skipped, so
    // V00007 is expected in row 4.
    for (int i = 0; i < 5000; ++i) {
      const test::BrowserVariableShape v = test::BrowserVariable(i);
      if ((v.kindBit & mask) == 0) continue;
      ASSERT_LT(row, b.model.rowCount());
      ASSERT_EQ(b.Text(row, 0).toStdString(), v.name);
      // A variable without a label shows its name as the description.
      ASSERT_EQ(b.Text(row, 1).toStdString(), v.label.empty() ? v.name : v.label);
      const QIcon icon = b.model.data(b.model.index(row, 0), Qt::DecorationRole).value<QIcon>();
      ASSERT_EQ(icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
                BrowserImageStrip::Image(images.at(v.kindBit)));
      ++row;
    }
    EXPECT_EQ(b.model.rowCount(), row);
  }
  // Only the name column has a picture.
  EXPECT_FALSE(b.model.data(b.model.index(0, 1), Qt::DecorationRole).isValid());
}

TEST(VariableListModel, EveryPictureIsDrawnAndDiffersFromTheOthers) {
  std::set<QByteArray> seen;
  for (int i = 0; i < browser_image::kCount; ++i) {
    const QImage& image = BrowserImageStrip::Image(i);
    ASSERT_EQ(image.size(), QSize(16, 16)) << i;
    // Counts the pixels that are more than half opaque, out of 256, so a blank or barely drawn
    // picture fails.
    int opaque = 0;
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) opaque += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
    }
    EXPECT_GT(opaque, 40) << "picture " << i << " is nearly empty";
    // The raw pixels serve as the key: insert reports false when an earlier picture had exactly
    // the same bytes.
    const QByteArray bytes(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
    EXPECT_TRUE(seen.insert(bytes).second) << "picture " << i << " looks like another";
  }
  // One past the last picture gives a null image.
  EXPECT_TRUE(BrowserImageStrip::Image(browser_image::kCount).isNull());
}

// Sorting moves the rows under the selection: the selected variables stay selected.
TEST(VariableListModel, SortingKeepsTheSelectionOnItsVariables) {
  ModelBench b(15);
  // A selection model without a view. It follows rows through layout changes, but a model reset
  // would clear it, so the sort has to report the former and move the persistent indexes along.
  QItemSelectionModel selection(&b.model);
  const std::vector<std::string> chosen = {"V00007", "V02345", "V04998"};
  for (const std::string& name : chosen) {
    const int row = std::stoi(name.substr(1));  // every variable shows: row = index
    selection.select(b.model.index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  QSignalSpy layouts(&b.model, &QAbstractItemModel::layoutChanged);
  // Column 0 twice gives ascending and then descending order, so the rows are turned round
  // completely; columns 1 and 3 then sort ascending. Each call is to report one layout change,
  // four in all.
  for (int column : {0, 0, 1, 3}) {
    b.rules.SortByColumn(column);
    std::set<std::string> selected;
    for (const QModelIndex& index : selection.selectedRows()) selected.insert(b.Text(index.row(), 0).toStdString());
    EXPECT_EQ(selected, std::set<std::string>(chosen.begin(), chosen.end())) << "column " << column;
  }
  EXPECT_EQ(layouts.count(), 4);
  // Sorted up by format at last: "%8.2f" before "%d" before "%f", each format together.
  EXPECT_EQ(b.Text(0, 3), QStringLiteral("%8.2f"));
  EXPECT_EQ(b.Text(b.model.rowCount() - 1, 3), QStringLiteral("%f"));
  std::set<QString> formats;
  QString last;
  // Checks that equal formats stand together: a format is put into the set when a run of it
  // begins, so one that turns up again after another format fails to insert.
  for (int r = 0; r < b.model.rowCount(); ++r) {
    if (b.Text(r, 3) != last) {
      last = b.Text(r, 3);
      EXPECT_TRUE(formats.insert(last).second) << "the format " << last.toStdString() << " comes back";
    }
  }
}

TEST(VariableListModel, DraggedRowsGoAsOneBlockOfTheirRecordsInRowOrder) {
  ModelBench b;
  EXPECT_EQ(b.model.supportedDragActions(), Qt::CopyAction);
  EXPECT_EQ(b.model.mimeTypes(), QStringList{QStringLiteral("application/x-qv-object")});
  b.rules.SortByColumn(0);
  b.rules.SortByColumn(0);  // V04999 first
  // Every column of three rows, picked in another order than they are shown.
  QModelIndexList indexes;
  // Twelve indexes for three rows. The block has to hold one record for each row, sorted by row,
  // so 40, 2, 17 comes out as 2, 17, 40.
  for (int row : {40, 2, 17}) {
    for (int c = 0; c < 4; ++c) indexes.push_back(b.model.index(row, c));
  }
  const std::unique_ptr<QMimeData> data(b.model.mimeData(indexes));
  ASSERT_NE(data, nullptr);
  std::vector<Record> expected;
  for (int row : {2, 17, 40}) {
    const std::string name = b.Text(row, 0).toStdString();
    // After the descending sort a row number says nothing about the variable, so the index is
    // taken from the digits of the name shown in the row.
    const int index = std::stoi(name.substr(1));
    expected.push_back(Record{test::BrowserVariable(index).kindBit, index, 0, name});
  }
  EXPECT_EQ(Decode(data.get()), expected);
  for (int row : {2, 17, 40}) EXPECT_TRUE(b.model.flags(b.model.index(row, 1)) & Qt::ItemIsDragEnabled);
}

TEST(VariableListModel, RowsAddedByAnOwnerAreNeitherDraggedNorRenamed) {
  test::ShellPrompter prompter;
  ListSortState sort;
  // There is no database behind these rows; the owner supplies name, number and kind itself.
  VariableListRules rules({prompter}, sort);
  VariableListModel model(rules);
  model.SetLayout(1, Record::kAnyVariable);
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  rules.AddNamedRow("SES", 5, Record::kUserVariable);
  rules.AddNamedRow("WT", 6, Record::kDesignVariable);
  // Added rows are announced one by one and not by a reset, so a view can keep its state.
  EXPECT_EQ(inserted.count(), 2);
  EXPECT_EQ(model.rowCount(), 2);
  // When no row can be dragged there is no data object at all, rather than an empty one.
  EXPECT_EQ(model.mimeData({model.index(0, 0), model.index(1, 0)}), nullptr);
  EXPECT_FALSE(model.flags(model.index(0, 0)) & Qt::ItemIsDragEnabled);
  EXPECT_FALSE(model.flags(model.index(0, 0)) & Qt::ItemIsEditable);
  QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
  rules.RemoveRow(0);
  EXPECT_EQ(removed.count(), 1);
  // WT has moved up into row 0.
  EXPECT_EQ(model.data(model.index(0, 0)).toString(), QStringLiteral("WT"));
}

TEST(VariableListModel, AnEditedNameRenamesTheVariableAndTheListIsFilledAnew) {
  ModelBench b;
  EXPECT_TRUE(b.model.flags(b.model.index(3, 0)) & Qt::ItemIsEditable);
  EXPECT_FALSE(b.model.flags(b.model.index(3, 1)) & Qt::ItemIsEditable);
  QSignalSpy resets(&b.model, &QAbstractItemModel::modelReset);
  // The system variable V00004 and the items V00005 and V00006 are hidden.
  ASSERT_EQ(b.Text(4, 0), QStringLiteral("V00007"));
  // The edit is accepted at once, although the variable still has its old name at this point.
  // Blanks at the ends are dropped, the inner one becomes an underscore and the rest is
  // upper-cased, which gives READING_SCORE.
  EXPECT_TRUE(b.model.setData(b.model.index(4, 0), QStringLiteral("  reading score ")));
  // The rename waits for the event loop, where the editor has closed.
  EXPECT_EQ(resets.count(), 0);
  QCoreApplication::sendPostedEvents();
  // The single reset is the refill after the rename; the variable keeps index 7 and so row 4.
  EXPECT_EQ(resets.count(), 1);
  EXPECT_EQ(b.db->GetVariableName(7), "READING_SCORE");
  EXPECT_EQ(b.Text(4, 0), QStringLiteral("READING_SCORE"));
  EXPECT_FALSE(b.model.setData(b.model.index(4, 1), QStringLiteral("x")));
}

}  // namespace
}  // namespace qv
