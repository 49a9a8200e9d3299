#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qv {

class CDataset;
class CVariable;

// Imports an SPSS ".sav" file into an empty dataset: every numeric variable with its
// label, value labels and user-missing values, and every case as a record. String
// variables are left out. The file is read through the SPSS I/O layer (data/formats/SpssIo.h).
//
// Each variable gets the smallest storage type that holds all its values unchanged:
// 'B' when every value is an integer from -127 to 126 (127 is the byte missing code),
// 'F' when every value survives the round trip through a float, else 'D'. User-missing
// values are stored as missing.
class SpssSavReader {
 public:
  SpssSavReader() = default;
  SpssSavReader(const SpssSavReader&) = delete;
  SpssSavReader& operator=(const SpssSavReader&) = delete;
  virtual ~SpssSavReader();

  // Opens the file with the open call of the mode (0, 1 or 2). 0 on success; -2 when
  // the file cannot be opened or read; -1 when it is no valid file or on any other
  // failure (the reader then stays closed).
  int Open(const std::string& path, int mode);
  // 0 when an open file was closed, -1 when the reader was closed already.
  int Close();
  // Opens the same file in the same mode again, in place of the handle open now (which
  // is closed either way); results as Open. The new handle takes over the cases the
  // old one decoded, so that reading them again costs no second pass over the file.
  int Reopen();
  // Imports the file into the dataset. 0 on success; -1 when the reader is not open;
  // -2 when the number of variables cannot be read; -3 when a variable cannot be added
  // or the cases cannot be read in full, or when their number is not the one the header
  // records (a negative count records none) (the dataset's last error, where there is
  // one, tells why). Variables are read by their position in the file, so that two of
  // one name each keep their own values, labels and missing values.
  int Read(CDataset& dataset);

  bool IsOpen() const { return handle_ >= 0; }
  const std::string& GetPath() const { return path_; }
  int GetMode() const { return mode_; }

  // The value, or the system-missing value when the missing-value specification (type,
  // m1, m2, m3) marks it missing: type 1 to 3 that many discrete values, -2 the range
  // m1 to m2, -3 that range and the value m3.
  static double ApplyUserMissing(double value, int type, double m1, double m2, double m3,
                                 double systemMissing);

  // The storage type a variable gets from the facts its values gave.
  static char StorageType(bool byteCandidate, bool floatCandidate);
  // Whether a (non-missing) value may be kept as a byte, or as a float.
  static bool FitsByte(double value);
  static bool FitsFloat(double value);

 private:
  struct KeptVariable {
    int position = 0;         // in the file: names may repeat, positions do not
    double variableHandle = 0;
    bool byteCandidate = true;
    bool floatCandidate = true;
    int index = -1;           // slot in the dataset
    char type = 'D';
    int missingType = 0;
    double m[3] = {0, 0, 0};
  };

  int Adopt(int code, int handle, const std::string& path, int mode);
  std::vector<double> VariableHandles() const;
  // The current case's values of the kept variables, in their order.
  void GetCaseValues(const std::vector<double>& handles, std::vector<double>& values) const;
  int ReadVariable(CDataset& dataset, std::unique_ptr<CVariable>& variable, int position,
                   KeptVariable& kept);
  int ReadValueLabels(int position, const std::string& name, CDataset& dataset);
  int ScanTypes();
  int ReadCases(CDataset& dataset);
  int CloseFile();

  std::string path_;
  int mode_ = 3;
  int handle_ = -1;
  std::vector<KeptVariable> kept_;
  std::int64_t scannedCases_ = 0;
};

}  // namespace qv
