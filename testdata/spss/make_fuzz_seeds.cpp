// Writes the seed files of the SPSS fuzz target with ReadStat's own .sav writer, so that
// the fuzzer starts from well-formed files of each kind the reader meets: uncompressed,
// bytecode- and zlib-compressed, with value labels, discrete and range user-missing
// values, string variables, no cases, and a header that does not record the case count.
//
// Re-run from the repository root after a change:
//   g++ -std=c++20 -O1 testdata/spss/make_fuzz_seeds.cpp -lreadstat -o /tmp/make_fuzz_seeds
//   /tmp/make_fuzz_seeds testdata/spss/fuzz-seeds
#include <readstat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

ssize_t WriteBytes(const void* data, size_t length, void* ctx) {
  return static_cast<ssize_t>(std::fwrite(data, 1, length, static_cast<std::FILE*>(ctx)));
}

struct Options {
  readstat_compress_t compression = READSTAT_COMPRESS_NONE;
  long rows = 4;
  bool withString = true;
};

bool Write(const std::string& path, const Options& options) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  readstat_writer_t* writer = readstat_writer_init();
  readstat_set_data_writer(writer, WriteBytes);
  readstat_writer_set_compression(writer, options.compression);
  readstat_writer_set_file_label(writer, "seed");

  readstat_variable_t* code = readstat_add_variable(writer, "code", READSTAT_TYPE_DOUBLE, 0);
  readstat_variable_set_label(code, "Small code");
  readstat_label_set_t* labels = readstat_add_label_set(writer, READSTAT_TYPE_DOUBLE, "codes");
  readstat_label_double_value(labels, 1, "one");
  readstat_label_double_value(labels, 9, "missing");
  readstat_variable_set_label_set(code, labels);
  readstat_variable_add_missing_double_value(code, 9);

  readstat_variable_t* score = readstat_add_variable(writer, "score", READSTAT_TYPE_DOUBLE, 0);
  readstat_variable_add_missing_double_range(score, 90, 99);
  readstat_variable_add_missing_double_value(score, -1);

  readstat_variable_t* ident = readstat_add_variable(writer, "ident", READSTAT_TYPE_DOUBLE, 0);
  readstat_variable_t* name = nullptr;
  if (options.withString) name = readstat_add_variable(writer, "name", READSTAT_TYPE_STRING, 12);
  readstat_variable_t* Code = readstat_add_variable(writer, "CODE", READSTAT_TYPE_DOUBLE, 0);

  if (readstat_begin_writing_sav(writer, out, options.rows) != READSTAT_OK) return false;
  const double scores[] = {0.5, 95, -1, 1e300};
  const char* names[] = {"Ann", "Bob", "", "a longer one"};
  for (long r = 0; r < options.rows; ++r) {
    readstat_begin_row(writer);
    readstat_insert_double_value(writer, code, static_cast<double>(r % 3 == 2 ? 9 : r % 3));
    if (r == 1) {
      readstat_insert_missing_value(writer, score);
    } else {
      readstat_insert_double_value(writer, score, scores[r % 4]);
    }
    readstat_insert_double_value(writer, ident, 123456789.0 + static_cast<double>(r));
    if (name) readstat_insert_string_value(writer, name, names[r % 4]);
    readstat_insert_double_value(writer, Code, -127.0 + static_cast<double>(r));
    readstat_end_row(writer);
  }
  const bool ok = readstat_end_writing(writer) == READSTAT_OK;
  readstat_writer_free(writer);
  std::fclose(out);
  return ok;
}

// Marks the case count of the header (offset 80, little-endian) as unknown.
bool ForgetCaseCount(const std::string& path) {
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  file.seekp(80);
  const char unknown[4] = {'\xFF', '\xFF', '\xFF', '\xFF'};
  file.write(unknown, 4);
  return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s output-folder\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  bool ok = true;
  ok &= Write(folder + "/plain.sav", {READSTAT_COMPRESS_NONE, 4, true});
  ok &= Write(folder + "/bytecode.sav", {READSTAT_COMPRESS_ROWS, 4, true});
  ok &= Write(folder + "/zlib.zsav", {READSTAT_COMPRESS_BINARY, 4, true});
  ok &= Write(folder + "/no-cases.sav", {READSTAT_COMPRESS_NONE, 0, false});
  ok &= Write(folder + "/unknown-count.sav", {READSTAT_COMPRESS_ROWS, 3, false});
  ok &= ForgetCaseCount(folder + "/unknown-count.sav");
  if (!ok) std::fprintf(stderr, "a seed could not be written\n");
  return ok ? 0 : 1;
}
