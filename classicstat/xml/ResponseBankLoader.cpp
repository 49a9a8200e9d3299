#include "classicstat/xml/ResponseBankLoader.h"

#include <new>

#include "classicstat/xml/XmlTexts.h"
#include "classicstat/xml/XmlValues.h"
#include "data/database/DatasetFile.h"
#include "data/database/EADDatabase.h"
#include "data/formats/SasTransportReader.h"
#include "data/language/ParseLog.h"
#include "data/store/SpssSavReader.h"
#include "data/store/VirtualRecordArray.h"

namespace qv {

namespace texts = xml_texts;
using xml_values::EqualsIgnoreCase;

namespace {

constexpr int kTextReadFailed = -9;
constexpr int kDictionaryFailed = -10;
constexpr int kRecordStoreFailed = -11;
constexpr int kSpssOpenFailed = -12;
constexpr int kSpssReadFailed = -13;
constexpr int kTransportDataFailed = -14;
constexpr int kTransportHeaderFailed = -15;
constexpr int kQvFileFailed = -16;
constexpr int kUnknownType = -20;

int LoadDictionary(const std::filesystem::path& path, std::unique_ptr<CEADDatabase>& database) {
  auto db = std::make_unique<CEADDatabase>();
  std::unique_ptr<ParseLog> log;
  if (db->ReadDictionary(path, log) == 0) {
    database = std::move(db);
    return kDictionaryFailed;
  }
  log.reset();
  try {
    if (!db->ReadDataFile()) return kTextReadFailed;
  } catch (const RecordStoreError&) {
    return kRecordStoreFailed;
  }
  db->SetSource(path, kSourceTextWithDictionary);
  database = std::move(db);
  return 0;
}

int LoadDatasetFile(const std::filesystem::path& path, std::unique_ptr<CEADDatabase>& database) {
  DatasetOpenResult opened;
  try {
    opened = OpenDatasetFile(path, CEADDatabase::kDefaultReserve);
  } catch (const RecordStoreError&) {
    return kRecordStoreFailed;
  }
  if (opened.database == nullptr) return kQvFileFailed;
  database = std::move(opened.database);
  return 0;
}

int LoadSpss(const std::filesystem::path& path, std::unique_ptr<CEADDatabase>& database) {
  SpssSavReader reader;
  if (reader.Open(path.string(), 0) != 0) return kSpssOpenFailed;
  auto db = std::make_unique<CEADDatabase>();
  try {
    if (reader.Read(*db) != 0) return kSpssReadFailed;
  } catch (const RecordStoreError&) {
    return kRecordStoreFailed;
  }
  db->SetSource(path, kSourceSpss);
  reader.Close();
  database = std::move(db);
  return 0;
}

int LoadSasTransport(const std::filesystem::path& path, std::unique_ptr<CEADDatabase>& database) {
  auto db = std::make_unique<CEADDatabase>();
  db->SetDataFilePath(path);
  SasTransportReader reader(path, "rb");
  if (db->DefineTransportVariables(reader) != 0) return kTransportHeaderFailed;
  try {
    // A file that ends inside a record is refused rather than loaded in part.
    if (db->LoadFixedColumnRecords(reader) < 0) return kTransportDataFailed;
  } catch (const RecordStoreError&) {
    return kTransportDataFailed;
  }
  db->SetSource(path, kSourceSasTransport);
  database = std::move(db);
  return 0;
}

}  // namespace

int LoadResponseBank(std::string_view sourceType, const std::filesystem::path& path,
                     std::unique_ptr<CEADDatabase>& database) {
  database.reset();
  try {
    if (EqualsIgnoreCase(sourceType, texts::kTypeQvDictionary)) return LoadDictionary(path, database);
    if (EqualsIgnoreCase(sourceType, texts::kTypeQv)) return LoadDatasetFile(path, database);
    if (EqualsIgnoreCase(sourceType, texts::kTypeSpss)) return LoadSpss(path, database);
    if (EqualsIgnoreCase(sourceType, texts::kTypeSasTransport)) return LoadSasTransport(path, database);
  } catch (const std::bad_alloc&) {
    database.reset();
    return kRecordStoreFailed;
  }
  return kUnknownType;
}

}  // namespace qv
