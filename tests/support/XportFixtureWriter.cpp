/*
 * Opens a file, declares the columns to ReadStat and feeds it the cells row by row, while
 * WriteBytes carries the encoded bytes to disk. The order matters: callback and version first, all
 * variables before writing begins, every row closed before the end call. A failed ASSERT returns
 * from the function at once, so a partial file can remain and the caller runs on unless it checks
 * for a fatal failure.
 */
#include "tests/support/XportFixtureWriter.h"

#include <gtest/gtest.h>
#include <readstat.h>

#include <cstdio>
#include <memory>

namespace qv::test {
namespace {

// The context is the FILE handed to readstat_begin_writing_xport; a short fwrite becomes -1 so
// that ReadStat reports an error.
ssize_t WriteBytes(const void* data, size_t length, void* context) {
  auto* file = static_cast<std::FILE*>(context);
  return std::fwrite(data, 1, length, file) == length ? static_cast<ssize_t>(length) : -1;
}

}  // namespace

void WriteXportWithReadStat(const std::filesystem::path& path, const std::vector<XportVariable>& variables,
                            const std::vector<std::vector<XportCell>>& rows) {
  // Declared before the writer, so it is destroyed after it.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
  ASSERT_NE(file, nullptr) << path;
  std::unique_ptr<readstat_writer_t, void (*)(readstat_writer_t*)> writer(readstat_writer_init(),
                                                                           &readstat_writer_free);
  ASSERT_EQ(readstat_set_data_writer(writer.get(), &WriteBytes), READSTAT_OK);
  ASSERT_EQ(readstat_writer_set_file_format_version(writer.get(), 5), READSTAT_OK);

  std::vector<readstat_variable_t*> handles;
  for (const XportVariable& v : variables) {
    readstat_variable_t* h = readstat_add_variable(
        writer.get(), v.name.c_str(), v.numeric ? READSTAT_TYPE_DOUBLE : READSTAT_TYPE_STRING, v.width);
    ASSERT_NE(h, nullptr);
    if (!v.label.empty()) readstat_variable_set_label(h, v.label.c_str());
    handles.push_back(h);
  }
  ASSERT_EQ(readstat_begin_writing_xport(writer.get(), file.get(), static_cast<long>(rows.size())), READSTAT_OK);
  for (const auto& row : rows) {
    // Guards handles[i] below, which is indexed by cell position.
    ASSERT_EQ(row.size(), handles.size());
    ASSERT_EQ(readstat_begin_row(writer.get()), READSTAT_OK);
    for (std::size_t i = 0; i < row.size(); ++i) {
      const XportCell& cell = row[i];
      readstat_error_t error = READSTAT_OK;
      switch (cell.kind) {
        case XportCell::kNumber: error = readstat_insert_double_value(writer.get(), handles[i], cell.number); break;
        case XportCell::kText: error = readstat_insert_string_value(writer.get(), handles[i], cell.text.c_str()); break;
        case XportCell::kMissing:
          error = cell.tag == '.' ? readstat_insert_missing_value(writer.get(), handles[i])
                                  : readstat_insert_tagged_missing_value(writer.get(), handles[i], cell.tag);
          break;
      }
      ASSERT_EQ(error, READSTAT_OK) << readstat_error_message(error);
    }
    ASSERT_EQ(readstat_end_row(writer.get()), READSTAT_OK);
  }
  ASSERT_EQ(readstat_end_writing(writer.get()), READSTAT_OK);
  // The unique_ptr discards fclose's result, so this flush is what exposes a failed buffered
  // write.
  ASSERT_EQ(std::fflush(file.get()), 0);
}

}  // namespace qv::test
