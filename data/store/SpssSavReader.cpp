#include "data/store/SpssSavReader.h"

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <algorithm>

#include "data/store/Dataset.h"
#include "data/formats/SpssIo.h"
#include "data/store/ValueLabelFormat.h"
#include "data/store/Variable.h"

namespace qv {
namespace {

std::string UpperCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

int OpenWithMode(const std::string& path, int mode, int* handle) {
  switch (mode) {
    case 0: return spssio::OpenRead(path.c_str(), handle);
    case 1: return spssio::OpenReadAlt(path.c_str(), handle);
    case 2: return spssio::OpenReadUnicode(path.c_str(), handle);
    default: return spssio::kInvalidArgument;
  }
}

void CloseHandle(int handle, int mode) {
  switch (mode) {
    case 0: spssio::CloseRead(handle); break;
    case 1: spssio::CloseReadAlt(handle); break;
    case 2: spssio::CloseReadUnicode(handle); break;
    default: break;
  }
}

// The scan asks these of every value, so they are kept where they can be inlined.
inline bool ByteFits(double value) {
  return value >= -127.0 && value <= 126.0 && std::trunc(value) == value;
}

inline bool FloatFits(double value) {
  // FLT_MAX is the float missing code, so it cannot be kept as a value.
  return std::isfinite(value) && value != static_cast<double>(FLT_MAX) &&
         std::fabs(value) <= static_cast<double>(FLT_MAX) &&
         static_cast<double>(static_cast<float>(value)) == value;
}

inline double UserMissingApplied(double value, int type, double m1, double m2, double m3, double systemMissing) {
  switch (type) {
    case 1:
      return value == m1 ? systemMissing : value;
    case 2:
      return value == m1 || value == m2 ? systemMissing : value;
    case 3:
      return value == m1 || value == m2 || value == m3 ? systemMissing : value;
    case -2:
      return m1 <= value && value <= m2 ? systemMissing : value;
    case -3:
      return (m1 <= value && value <= m2) || value == m3 ? systemMissing : value;
    default:
      return value;
  }
}

}  // namespace

SpssSavReader::~SpssSavReader() { CloseFile(); }

int SpssSavReader::Open(const std::string& path, int mode) {
  // A file open already is closed first, so that its handle is not lost.
  CloseFile();
  int handle = -1;
  const int code = OpenWithMode(path, mode, &handle);
  return Adopt(code, handle, path, mode);
}

int SpssSavReader::Adopt(int code, int handle, const std::string& path, int mode) {
  switch (code) {
    case spssio::kOk:
      handle_ = handle;
      mode_ = mode;
      path_ = path;
      return 0;
    case spssio::kFileOpenError:
    case spssio::kFileReadError:
    case spssio::kTooManyFiles:
      return -2;
    default:
      // Every other failure is a failure too: the reader stays closed and says so.
      return -1;
  }
}

int SpssSavReader::CloseFile() {
  if (handle_ < 0) return -1;
  CloseHandle(handle_, mode_);
  handle_ = -1;
  mode_ = 3;
  return 0;
}

int SpssSavReader::Close() { return CloseFile(); }

int SpssSavReader::Reopen() {
  const std::string path = path_;
  const int mode = mode_;
  // The new handle is opened before the old one is closed, so that it takes over the
  // cases the old one has decoded instead of parsing the file again.
  int handle = -1;
  int code = OpenWithMode(path, mode, &handle);
  // The file at the path must still be the one whose dictionary was read.
  if (code == spssio::kOk && spssio::CheckSameFile(handle_, handle) != spssio::kOk) {
    CloseHandle(handle, mode);
    code = spssio::kFileReadError;
  }
  CloseFile();
  return Adopt(code, handle, path, mode);
}

double SpssSavReader::ApplyUserMissing(double value, int type, double m1, double m2, double m3,
                                       double systemMissing) {
  return UserMissingApplied(value, type, m1, m2, m3, systemMissing);
}

bool SpssSavReader::FitsByte(double value) { return ByteFits(value); }

bool SpssSavReader::FitsFloat(double value) { return FloatFits(value); }

char SpssSavReader::StorageType(bool byteCandidate, bool floatCandidate) {
  if (!floatCandidate) return 'D';
  return byteCandidate ? 'B' : 'F';
}

int SpssSavReader::ReadValueLabels(int position, const std::string& name, CDataset& dataset) {
  double* values = nullptr;
  char** labels = nullptr;
  int count = 0;
  if (spssio::GetValueLabelsAt(handle_, position, &values, &labels, &count) != spssio::kOk) {
    return -1;
  }
  auto format = std::make_unique<ValueLabelFormat>(dataset.MakeUniqueFormatName(name));
  for (int k = 0; k < count; ++k) format->SetLabel(values[k], labels[k], true);
  spssio::FreeValueLabels(values, labels, count);
  return dataset.AppendFormat(std::move(format));
}

int SpssSavReader::ReadVariable(CDataset& dataset, std::unique_ptr<CVariable>& variable,
                                int position, KeptVariable& kept) {
  std::string fileName;
  int type = 0;
  spssio::GetVariableInfo(handle_, position, &fileName, &type);
  if (type > 0) return 0;  // string variables are left out
  const std::string name = UpperCase(fileName);
  std::string label;
  spssio::GetVariableLabelAt(handle_, position, &label);
  variable = dataset.CreateVariable(kKindUser);
  variable->SetName(name);
  variable->SetLabel(label);
  variable->SetKind(kKindUser);
  variable->SetStartColumn(position);
  kept.position = position;
  // Later calls name the variable by its position: a file may give two variables one
  // name (or names that differ only in case), and each must keep its own values.
  if (spssio::GetVariableHandleAt(handle_, position, &kept.variableHandle) != spssio::kOk) {
    return -1;
  }
  const int format = ReadValueLabels(position, name, dataset);
  if (format >= 0) variable->SetFormatIndex(format);
  return 1;
}

std::vector<double> SpssSavReader::VariableHandles() const {
  std::vector<double> handles;
  handles.reserve(kept_.size());
  for (const KeptVariable& v : kept_) handles.push_back(v.variableHandle);
  return handles;
}

void SpssSavReader::GetCaseValues(const std::vector<double>& handles, std::vector<double>& values) const {
  // A value that cannot be had counts as system-missing.
  if (spssio::GetCaseValues(handle_, handles.data(), static_cast<int>(handles.size()), values.data()) !=
      spssio::kOk) {
    std::fill(values.begin(), values.end(), spssio::SystemMissingValue());
  }
}

int SpssSavReader::ScanTypes() {
  const double systemMissing = spssio::SystemMissingValue();
  if (spssio::SeekNextCase(handle_, 0) != spssio::kOk) return -1;
  scannedCases_ = 0;
  const std::vector<double> handles = VariableHandles();
  std::vector<double> values(kept_.size(), systemMissing);
  int code;
  while ((code = spssio::ReadNextCase(handle_)) == spssio::kOk) {
    ++scannedCases_;
    GetCaseValues(handles, values);
    for (std::size_t k = 0; k < kept_.size(); ++k) {
      KeptVariable& v = kept_[k];
      if (!v.floatCandidate) continue;  // settled as a double
      const double value = values[k];
      if (value == systemMissing) continue;
      if (!FloatFits(value)) {
        v.floatCandidate = false;
        v.byteCandidate = false;
      } else if (!ByteFits(value)) {
        v.byteCandidate = false;
      }
    }
  }
  return code == spssio::kEndOfFile ? 0 : -1;
}

int SpssSavReader::ReadCases(CDataset& dataset) {
  std::int64_t cases = 0;
  if (spssio::GetNumberOfCases(handle_, &cases) != spssio::kOk) return -1;
  const double systemMissing = spssio::SystemMissingValue();
  if (cases < 1) return scannedCases_ == 0 ? 0 : -1;
  // The records are made only for cases the scan has read, so a damaged count cannot
  // make a store far larger than the file.
  if (cases != scannedCases_) return -1;
  for (KeptVariable& v : kept_) {
    if (spssio::GetMissingValuesAt(handle_, v.position, &v.missingType, &v.m[0], &v.m[1], &v.m[2]) !=
        spssio::kOk) {
      v.missingType = 0;
    }
  }
  dataset.AllocateRecords(dataset.SetNewVariableReserve(dataset.GetNewVariableReserve()), cases);
  if (spssio::SeekNextCase(handle_, 0) != spssio::kOk) return -1;
  int compression = 0;
  spssio::GetCompression(handle_, &compression);
  const std::vector<double> handles = VariableHandles();
  std::vector<double> values(kept_.size(), systemMissing);
  std::int64_t record = 0;
  while (record < cases && spssio::ReadNextCase(handle_) == spssio::kOk) {
    GetCaseValues(handles, values);
    for (std::size_t k = 0; k < kept_.size(); ++k) {
      const KeptVariable& v = kept_[k];
      const double value = UserMissingApplied(values[k], v.missingType, v.m[0], v.m[1], v.m[2], systemMissing);
      const bool missing = value == systemMissing;
      switch (v.type) {
        case 'B':
          dataset.SetValueFromByte(record, v.index,
                                   missing ? std::uint8_t{127}
                                           : static_cast<std::uint8_t>(static_cast<std::int8_t>(value)));
          break;
        case 'F':
          dataset.SetValueFromFloat(record, v.index, missing ? FLT_MAX : static_cast<float>(value));
          break;
        default:
          dataset.SetValue(record, v.index, missing ? DBL_MAX : value);
          break;
      }
    }
    ++record;
  }
  // A file that holds fewer cases than it announces has lost data: say so.
  return record == cases ? 0 : -1;
}

int SpssSavReader::Read(CDataset& dataset) {
  if (handle_ < 0) return -1;
  int count = 0;
  if (spssio::GetNumberOfVariables(handle_, &count) != spssio::kOk) return -2;
  kept_.clear();
  std::vector<std::unique_ptr<CVariable>> variables;
  for (int i = 0; i < count; ++i) {
    std::unique_ptr<CVariable> variable;
    KeptVariable kept;
    const int result = ReadVariable(dataset, variable, i, kept);
    if (result < 0) return -3;
    if (result == 0) continue;
    variables.push_back(std::move(variable));
    kept_.push_back(kept);
  }
  if (ScanTypes() != 0) return -3;
  if (Reopen() != 0 || handle_ < 0) return -3;
  for (std::size_t k = 0; k < kept_.size(); ++k) {
    KeptVariable& kept = kept_[k];
    std::unique_ptr<CVariable>& variable = variables[k];
    kept.type = StorageType(kept.byteCandidate, kept.floatCandidate);
    variable->SetType(kept.type);
    int index = dataset.InsertVariable(variable, true);
    if (index < 0) {
      dataset.ClearLastError();
      variable->SetName(dataset.MakeUniqueVariableName(variable->GetName()));
      index = dataset.InsertVariable(variable, true);
      if (index < 0) return -3;
    }
    kept.index = index;
  }
  return ReadCases(dataset) == 0 ? 0 : -3;
}

}  // namespace qv
