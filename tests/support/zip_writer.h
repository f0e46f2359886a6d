// Writes ZIP archives (stored and deflated members, no ZIP64) and launcher
// packages for tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

enum class ZipMethod : uint16_t { Stored = 0, Deflated = 8 };

struct ZipMember {
    std::string name;  // stored as given ('/' separators)
    std::string data;
    ZipMethod method = ZipMethod::Deflated;
};

class ZipWriter {
public:
    ZipWriter& Add(std::string name, std::string data, ZipMethod method = ZipMethod::Deflated);
    // The archive: local headers with data, central directory, end record
    // with the given comment.
    std::string Build(const std::string& comment = "") const;

private:
    std::vector<ZipMember> members_;
};

uint32_t Crc32(const std::string& data);

// A launcher carrying a package: either the package appended to a copy of the
// launcher program at `target`, or the copy plus the package in the ".dat"
// file beside it (`target` with its extension replaced).
enum class PackageForm { Appended, DatBeside };
bool WriteLauncherWithPackage(const std::string& launcher_program, const std::string& package,
                              const std::string& target, PackageForm form);

}  // namespace fixtures
