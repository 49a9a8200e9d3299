#include "data/database/DatasetFile.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <typeinfo>

#include "data/items/Item.h"
#include "platform/Archive.h"

namespace qv {

static_assert(std::endian::native == std::endian::little,
              "records are copied as little-endian images");

namespace {

// The fewest bytes one variable takes in the file: the kind byte, two empty strings,
// two columns, type, kind, width, offset, flags, format and an empty print format.
constexpr std::uint64_t kMinVariableBytes = 1 + 1 + 1 + 4 + 4 + 1 + 4 + 1 + 4 + 1 + 4 + 1;
constexpr std::int64_t kRecordsPerChunk = 4096;

[[noreturn]] void Fail(ArchiveReader& in, std::string_view what) { throw ArchiveError(what, in.Position()); }

}  // namespace

int CheckArchiveVersion(ArchiveWriter& out) {
  out.WriteBytes(kDatasetStamp.data(), kDatasetStamp.size());
  return 1;
}

int CheckArchiveVersion(ArchiveReader& in) {
  char stamp[17];
  try {
    in.ReadBytes(stamp, sizeof stamp);
  } catch (const ArchiveError&) {
    return 0;
  }
  const std::string_view text(stamp, sizeof stamp);
  if (text == kDatasetStamp) return 2;
  if (text == kOldDatasetStamp) return 1;
  return 0;
}

// --- The database's saved form ------------------------------------------------------------

void CEADDatabase::WriteHeader(ArchiveWriter& out) {
  out.WriteInt32(slotCount_);
  out.WriteInt32(current_[0]);
  out.WriteInt32(current_[1]);
  for (int s = 0; s < slotCount_; ++s) {
    if (const CQuadrecord* q = slots_[static_cast<std::size_t>(s)].get()) {
      q->Serialize(out);
    } else {
      // A slot whose set-up failed: a stale grid without columns that nothing matches.
      CQuadrecord stale;
      stale.SetTestId(-1);
      stale.Serialize(out);
    }
  }
  tests_.Serialize(out);
  const int v = GetVariableCount();
  out.WriteInt32(v);
  out.WriteInt32(GetRecordLength());
  out.WriteString(GetDataFilePath().string());
  out.WriteInt32(GetRecordWidth());
  for (int i = 0; i < v; ++i) WriteVariable(*GetVariable(i), out);
  SaveFormats(out);
  out.WriteInt32(static_cast<std::int32_t>(GetRecordCount()));
}

// The kind byte alone tells a reader what follows the variable record: for an item kind,
// the item part and the model part of the class that kind makes; for any other kind,
// nothing. What is written follows the kind, not the object: a dropped item keeps its
// object but has the placeholder's kind, so only its variable record is written, as the
// placeholder it reads back as; a variable that has an item kind without being an item of
// that class is written as an item of the class whose parameters are all unset.
void CEADDatabase::WriteVariable(const CVariable& variable, ArchiveWriter& out) {
  const int kind = variable.GetKind();
  out.WriteUInt8(static_cast<std::uint8_t>(kind));
  std::unique_ptr<CVariable> made = CreateVariable(kind);
  auto* madeItem = dynamic_cast<item*>(made.get());
  if (madeItem == nullptr) {
    variable.CVariable::Serialize(out);
    return;
  }
  if (typeid(variable) == typeid(*made)) {
    variable.Serialize(out);
    return;
  }
  made->CopyFrom(variable);
  if (const auto* it = dynamic_cast<const item*>(&variable)) {
    madeItem->SetOnTest(it->GetOnTest());
    madeItem->SetOnSubtest(it->GetOnSubtest());
    madeItem->SetOmittedCode(it->GetOmittedCode());
  }
  made->Serialize(out);
}

void CEADDatabase::WriteRecords(ArchiveWriter& out) {
  const std::int64_t n = GetRecordCount();
  if (n == 0) return;
  VirtualRecordArray& store = *GetRecordStore();
  const int v = GetVariableCount();
  const auto used = static_cast<std::size_t>(GetRecordLength());
  std::vector<std::uint32_t> offsets(static_cast<std::size_t>(v));
  std::vector<std::uint8_t> widths(static_cast<std::size_t>(v));
  for (int i = 0; i < v; ++i) {
    offsets[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(GetVariable(i)->GetRecordOffset());
    widths[static_cast<std::size_t>(i)] = CVariable::WidthOfType(GetVariable(i)->GetType());
  }
  std::vector<std::uint8_t> chunk;
  chunk.reserve(used * static_cast<std::size_t>(kRecordsPerChunk));
  for (std::int64_t first = 0; first < n; first += kRecordsPerChunk) {
    const std::int64_t last = std::min(n, first + kRecordsPerChunk);
    chunk.clear();
    for (std::int64_t r = first; r < last; ++r) {
      const auto record = static_cast<std::uint64_t>(r);
      // Values in slot order, each at its width: the stored record's image.
      for (std::size_t i = 0; i < offsets.size(); ++i) {
        switch (widths[i]) {
          case 1: {
            std::uint8_t b;
            store.GetByte(record, offsets[i], b);
            chunk.push_back(b);
            break;
          }
          case 4: {
            float f;
            store.GetFloat(record, offsets[i], f);
            std::uint8_t bytes[4];
            std::memcpy(bytes, &f, 4);
            chunk.insert(chunk.end(), bytes, bytes + 4);
            break;
          }
          case 8: {
            double d;
            store.GetDouble(record, offsets[i], d);
            std::uint8_t bytes[8];
            std::memcpy(bytes, &d, 8);
            chunk.insert(chunk.end(), bytes, bytes + 8);
            break;
          }
          default:
            break;
        }
      }
    }
    out.WriteBytes(chunk.data(), chunk.size());
  }
}

void CEADDatabase::ReadHeader(ArchiveReader& in) {
  if (GetVariableCount() != 0 || tests_.GetCount() != 0 || slotCount_ != 0) {
    throw std::logic_error("a database is read from a file only when freshly constructed");
  }
  const std::int32_t q = in.ReadInt32();
  if (q < 0 || q > kMaxQuadratureSlots) Fail(in, "quadrature record count out of range");
  const std::int32_t current0 = in.ReadInt32();
  const std::int32_t current1 = in.ReadInt32();
  for (std::int32_t c : {current0, current1}) {
    if (c < -1 || c >= q) Fail(in, "current quadrature slot out of range");
  }
  std::array<std::unique_ptr<CQuadrecord>, kMaxQuadratureSlots> slots;
  for (std::int32_t s = 0; s < q; ++s) {
    auto record = std::make_unique<CQuadrecord>();
    record->Serialize(in);
    slots[static_cast<std::size_t>(s)] = std::move(record);
  }
  CTestMap tests;
  tests.Serialize(in);

  const std::int32_t v = in.ReadInt32();
  if (v < 0 || v > kMaxVariables) Fail(in, "variable count out of range");
  const std::int32_t used = in.ReadInt32();
  if (used < 0) Fail(in, "record length out of range");
  const std::string path = in.ReadString();
  const std::int32_t recordWidth = in.ReadInt32();
  in.RequireElements(static_cast<std::uint64_t>(v), kMinVariableBytes, "variables");
  std::int64_t offset = 0;
  for (std::int32_t i = 0; i < v; ++i) {
    const std::uint8_t kind = in.ReadUInt8();
    std::unique_ptr<CVariable> variable = CreateVariable(kind);
    variable->Serialize(in);
    const char type = variable->GetType();
    const std::uint8_t width = CVariable::WidthOfType(type);
    if (type != 'B' && type != 'F' && type != 'D') Fail(in, "unknown storage type");
    if (variable->GetWidth() != width) Fail(in, "variable width does not match its type");
    if (variable->GetRecordOffset() != offset) Fail(in, "variable offset outside its place in the record");
    if (variable->GetKind() != kind) Fail(in, "variable kind codes disagree");
    offset += width;
    if (offset > used) Fail(in, "variable lies outside the record");
    // Placeholders share names, so the variable is put in under a name of its own and
    // given its name back once in place. Any other name is one variable's alone: two
    // live variables of one name could not be told apart by anything that names them.
    const std::string name = variable->GetName();
    const int namesake = FindVariable(name);
    if (namesake >= 0 && (name != PlaceholderName(type) || name != PlaceholderName(GetVariable(namesake)->GetType()))) {
      Fail(in, "two variables share a name");
    }
    std::string temporary(1, '\x01');
    temporary.append(std::to_string(i));
    variable->SetName(temporary);
    if (InsertVariable(variable, true) != i) Fail(in, "variable could not be placed");
    SetVariableName(i, name);
  }
  if (offset != used) Fail(in, "record length does not match the variables");
  LoadFormats(in);
  for (std::int32_t i = 0; i < v; ++i) {
    const int format = GetVariable(i)->GetFormatIndex();
    if (format < -1 || format >= GetFormatCount()) Fail(in, "format index out of range");
  }
  // Grids and subtests refer to variables by index.
  for (std::int32_t s = 0; s < q; ++s) {
    const IndexList& columns = slots[static_cast<std::size_t>(s)]->GetColumns();
    for (int j = 0; j < columns.GetCount(); ++j) {
      const int c = columns[j];
      if (c < -1 || c >= v || (c >= 0 && GetVariable(c)->GetType() != 'D')) {
        Fail(in, "quadrature column out of range");
      }
    }
  }
  bool itemsOk = true;
  tests.ForEach([&](std::uint32_t, CTest& test) {
    test.Subtests().ForEach([&](std::uint32_t, CSubtest& subtest) {
      for (int index : subtest.GetItems()) {
        if (index < 0 || index >= v) itemsOk = false;
      }
    });
  });
  if (!itemsOk) Fail(in, "subtest item index out of range");
  const std::int32_t n = in.ReadInt32();
  if (n < 0) Fail(in, "record count out of range");

  SetDataFilePath(path);
  SetRecordWidth(recordWidth);
  tests_ = std::move(tests);
  slots_ = std::move(slots);
  slotCount_ = q;
  current_ = {current0, current1};
  headerRecordCount_ = n;
}

void CEADDatabase::ReadRecords(ArchiveReader& in) {
  const std::int64_t n = headerRecordCount_;
  if (n == 0) return;
  const auto used = static_cast<std::uint64_t>(GetRecordLength());
  // Records without any variable would take no bytes at all; such a count cannot be
  // checked against the file, so it is refused.
  if (used == 0) Fail(in, "records without variables");
  in.RequireElements(static_cast<std::uint64_t>(n), used, "records");
  AllocateRecords(GetRecordLength() + std::max(GetNewVariableReserve(), 0), n);
  VirtualRecordArray& store = *GetRecordStore();
  const int v = GetVariableCount();
  const bool oldBytes = GetVersion() == 1;
  std::vector<std::uint32_t> offsets(static_cast<std::size_t>(v));
  std::vector<char> types(static_cast<std::size_t>(v));
  for (int i = 0; i < v; ++i) {
    offsets[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(GetVariable(i)->GetRecordOffset());
    types[static_cast<std::size_t>(i)] = GetVariable(i)->GetType();
  }
  std::vector<std::uint8_t> chunk;
  for (std::int64_t first = 0; first < n; first += kRecordsPerChunk) {
    const std::int64_t last = std::min(n, first + kRecordsPerChunk);
    chunk.resize(static_cast<std::size_t>(last - first) * used);
    in.ReadBytes(chunk.data(), chunk.size());
    const std::uint8_t* image = chunk.data();
    for (std::int64_t r = first; r < last; ++r, image += used) {
      const auto record = static_cast<std::uint64_t>(r);
      for (std::size_t i = 0; i < offsets.size(); ++i) {
        const std::uint8_t* p = image + offsets[i];
        switch (types[i]) {
          case 'B': {
            std::uint8_t b = *p;
            if (oldBytes && b == 255) b = static_cast<std::uint8_t>(kMissingByte);
            store.SetByte(record, offsets[i], b);
            break;
          }
          case 'F': {
            float f;
            std::memcpy(&f, p, 4);
            // As the value setters store it: NaN and infinities are missing.
            if (!std::isfinite(f)) f = kMissingFloat;
            store.SetFloat(record, offsets[i], f);
            break;
          }
          default: {
            double d;
            std::memcpy(&d, p, 8);
            if (!std::isfinite(d)) d = kMissingValue;
            store.SetDouble(record, offsets[i], d);
            break;
          }
        }
      }
    }
  }
}

void CEADDatabase::SerializeHeader(ArchiveWriter& out) { WriteHeader(out); }

void CEADDatabase::SerializeHeader(ArchiveReader& in) { ReadHeader(in); }

void CEADDatabase::Serialize(ArchiveWriter& out) {
  WriteHeader(out);
  WriteRecords(out);
}

void CEADDatabase::Serialize(ArchiveReader& in) {
  ReadHeader(in);
  ReadRecords(in);
}

// --- Files --------------------------------------------------------------------------------------

void SaveDataset(CEADDatabase& database, std::vector<std::uint8_t>& bytes) {
  ArchiveWriter out(bytes);
  CheckArchiveVersion(out);
  database.Serialize(out);
  out.Flush();
}

bool SaveDatasetFile(CEADDatabase& database, const std::filesystem::path& path) {
  std::filesystem::path temp = path;
  temp += ".tmp~";
  std::error_code ec;
  {
    std::ofstream file(temp, std::ios::binary | std::ios::trunc);
    if (!file) {
      database.SetLastError(msg::kDatasetFileUnwritable);
      return false;
    }
    {
      ArchiveWriter out(file);
      CheckArchiveVersion(out);
      database.Serialize(out);
      out.Flush();
    }
    file.flush();
    if (!file) {
      file.close();
      std::filesystem::remove(temp, ec);
      database.SetLastError(msg::kDatasetFileUnwritable);
      return false;
    }
  }
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    database.SetLastError(msg::kDatasetFileUnwritable);
    return false;
  }
  return true;
}

DatasetOpenResult OpenDataset(std::span<const std::uint8_t> bytes, int reserve, bool headerOnly) {
  DatasetOpenResult result;
  ArchiveReader in(bytes);
  const int version = CheckArchiveVersion(in);
  if (version == 0) {
    result.message = msg::kNotReadableQvFile;
    return result;
  }
  auto database = std::make_unique<CEADDatabase>(reserve, "Untitled");
  database->SetVersion(version);
  try {
    if (headerOnly) {
      database->SerializeHeader(in);
    } else {
      database->Serialize(in);
      // The records are the end of the file: bytes after them mean the counts before
      // them are not the ones it was written with.
      if (!in.AtEnd()) Fail(in, "bytes after the last record");
    }
  } catch (const ArchiveError&) {
    result.message = msg::kDatasetFileDamaged;
    return result;
  }
  result.database = std::move(database);
  return result;
}

DatasetOpenResult OpenDatasetFile(const std::filesystem::path& path, int reserve, bool headerOnly) {
  DatasetOpenResult result;
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    result.message = msg::kNotReadableQvFile;
    return result;
  }
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                        std::istreambuf_iterator<char>());
  result = OpenDataset(bytes, reserve, headerOnly);
  if (result.database) result.database->SetSource(path, kSourceDatasetFile);
  return result;
}

}  // namespace qv
