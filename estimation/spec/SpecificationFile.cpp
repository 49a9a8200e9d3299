#include "estimation/spec/SpecificationFile.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#include "platform/Archive.h"

namespace qv {

namespace {

constexpr std::string_view kFileTag = "QVXPRFVersionXX0.001";

bool ReadAll(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Writes the bytes to a new file beside the target and renames it over the target.
bool ReplaceFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::filesystem::path temp = path;
  temp += ".tmp~";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      out.close();
      std::error_code ignored;
      std::filesystem::remove(temp, ignored);
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    return false;
  }
  return true;
}

// The count of specifications an existing file holds, after the tag: the count it
// states, when its specifications are all there and end where the file ends. Nothing for
// a file whose count its contents contradict or that ends inside a specification. A
// specification with an unknown version tag hides where the ones after it end, so from
// there on the stated count is taken as it is.
std::optional<std::uint32_t> WholeSpecificationCount(std::span<const std::uint8_t> bytes,
                                                     CEADDatabase* database) {
  try {
    ArchiveReader in(bytes.subspan(kFileTag.size()));
    const std::int32_t n = in.ReadInt32();
    if (n < 0) return std::nullopt;
    in.RequireElements(static_cast<std::uint64_t>(n), 200, "specifications");
    for (std::int32_t i = 0; i < n; ++i) {
      ModelSpec spec(database);
      spec.Read(in);
      if (spec.LoadState == 0) return static_cast<std::uint32_t>(n);
    }
    if (!in.AtEnd()) return std::nullopt;
    return static_cast<std::uint32_t>(n);
  } catch (const ArchiveError&) {
    return std::nullopt;
  }
}

}  // namespace

std::string_view SpecFileVersionTag() { return kFileTag; }

std::string_view SpecFileVersionTag(int& length) {
  length = static_cast<int>(kFileTag.size());
  return kFileTag;
}

SpecFileStatus AppendSpecification(const std::filesystem::path& path, ModelSpec& spec) {
  std::vector<std::uint8_t> old;
  std::error_code ec;
  if (std::filesystem::exists(path, ec) && !ReadAll(path, old)) return SpecFileStatus::kCannotOpen;
  std::uint32_t count = 0;
  if (!old.empty()) {
    const std::size_t n = std::min(old.size(), kFileTag.size());
    if (std::string_view(reinterpret_cast<const char*>(old.data()), n) != kFileTag.substr(0, n) ||
        old.size() < kFileTag.size()) {
      return SpecFileStatus::kNotSpecFile;
    }
    // The count goes up by one only when it is right: appending to a file that does not
    // read whole would hide the new specification, or lose the old ones to the reader.
    const std::optional<std::uint32_t> held = WholeSpecificationCount(old, spec.GetDatabase());
    if (!held) return SpecFileStatus::kDamaged;
    count = *held;
  }
  std::vector<std::uint8_t> bytes;
  {
    ArchiveWriter out(bytes);
    out.WriteBytes(kFileTag.data(), kFileTag.size());
    out.WriteUInt32(count + 1);
    if (old.size() > kFileTag.size() + 4) {
      out.WriteBytes(old.data() + kFileTag.size() + 4, old.size() - kFileTag.size() - 4);
    }
    spec.Write(out);
    out.Flush();
  }
  return ReplaceFile(path, bytes) ? SpecFileStatus::kOk : SpecFileStatus::kCannotOpen;
}

SpecFileStatus WriteSpecificationFile(const std::filesystem::path& path,
                                      std::span<ModelSpec* const> specs) {
  std::vector<std::uint8_t> bytes;
  {
    ArchiveWriter out(bytes);
    out.WriteBytes(kFileTag.data(), kFileTag.size());
    out.WriteUInt32(static_cast<std::uint32_t>(specs.size()));
    for (ModelSpec* spec : specs) spec->Write(out);
    out.Flush();
  }
  return ReplaceFile(path, bytes) ? SpecFileStatus::kOk : SpecFileStatus::kCannotOpen;
}

SpecFileContents ReadSpecifications(std::span<const std::uint8_t> bytes, CEADDatabase* database) {
  SpecFileContents result;
  if (bytes.size() < kFileTag.size() ||
      std::string_view(reinterpret_cast<const char*>(bytes.data()), kFileTag.size()) != kFileTag) {
    result.status = SpecFileStatus::kNotSpecFile;
    result.message = msg::kNotSpecificationFile;
    return result;
  }
  try {
    ArchiveReader in(bytes.subspan(kFileTag.size()));
    const std::int32_t n = in.ReadInt32();
    // The smallest specification takes well over 200 bytes.
    if (n < 0) throw ArchiveError("specification count out of range", in.Position());
    in.RequireElements(static_cast<std::uint64_t>(n), 200, "specifications");
    for (std::int32_t i = 0; i < n; ++i) {
      auto spec = std::make_unique<ModelSpec>(database);
      spec->Read(in);
      if (spec->LoadState == 0) {
        // Unknown version tag: where the next specification starts cannot be known.
        result.stopped = true;
        break;
      }
      result.specs.push_back(std::move(spec));
    }
  } catch (const ArchiveError&) {
    result.specs.clear();
    result.status = SpecFileStatus::kDamaged;
    result.message = msg::kSpecificationFileDamaged;
  }
  return result;
}

SpecFileContents ReadSpecificationFile(const std::filesystem::path& path, CEADDatabase* database) {
  std::vector<std::uint8_t> bytes;
  if (!ReadAll(path, bytes)) {
    SpecFileContents result;
    result.status = SpecFileStatus::kCannotOpen;
    return result;
  }
  return ReadSpecifications(bytes, database);
}

}  // namespace qv
