/*
 * Builds in-memory ZIP archives for tests and writes launcher programs that carry such an archive.
 * Add only queues members. Build walks them in order: it writes each local header with its stored
 * or raw-deflated data into the archive, and collects the matching central-directory entry in a
 * second buffer. It then appends that directory and the end record. WriteLauncherWithPackage joins
 * a launcher copy and a package, either in one file or with a ".dat" file beside it.
 */
#include "tests/support/zip_writer.h"

#include <zlib.h>

#include <stdexcept>

#include "tests/support/bytes.h"

namespace fixtures {
namespace {

// MS-DOS date and time of 2024-03-05 14:07:08.
constexpr uint16_t kDosTime = (14 << 11) | (7 << 5) | (8 / 2);
constexpr uint16_t kDosDate = ((2024 - 1980) << 9) | (3 << 5) | 5;

// Compresses in one Z_FINISH call. Window bits of -15 give raw deflate data with no zlib header or
// trailer, which is the form ZIP members hold.
std::string RawDeflate(const std::string& data) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // deflateBound gives the largest output this input can produce, so the single call cannot run
    // out of room; the string is trimmed to total_out afterwards.
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    int result = deflate(&stream, Z_FINISH);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(stream.total_out);
    return out;
}

}  // namespace

// The CRC of the uncompressed bytes, starting from zlib's initial value 0; ZIP headers store this,
// not a CRC of the packed data.
uint32_t Crc32(const std::string& data) {
    return static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

ZipWriter& ZipWriter::Add(std::string name, std::string data, ZipMethod method) {
    members_.push_back({std::move(name), std::move(data), method});
    return *this;
}

std::string ZipWriter::Build(const std::string& comment) const {
    std::string archive, directory;
    for (const ZipMember& member : members_) {
        const std::string packed = member.method == ZipMethod::Deflated ? RawDeflate(member.data) : member.data;
        const uint32_t crc = Crc32(member.data);
        // Read before the local header is written, so it is that header's offset; the directory
        // entry points back here.
        const uint32_t local_offset = static_cast<uint32_t>(archive.size());

        // Both the local header and the directory entry write these fields from this one lambda,
        // so they always agree on method, CRC and sizes.
        auto common_fields = [&](std::string& out) {
            PutU16(out, 20);  // version needed
            PutU16(out, 0);   // flags
            PutU16(out, static_cast<uint16_t>(member.method));
            PutU16(out, kDosTime);
            PutU16(out, kDosDate);
            PutU32(out, crc);
            PutU32(out, static_cast<uint32_t>(packed.size()));
            PutU32(out, static_cast<uint32_t>(member.data.size()));
            PutU16(out, static_cast<uint16_t>(member.name.size()));
            PutU16(out, 0);  // extra length
        };

        PutU32(archive, 0x04034b50);
        common_fields(archive);
        archive += member.name;
        archive += packed;

        PutU32(directory, 0x02014b50);
        PutU16(directory, 20);  // version made by
        common_fields(directory);
        PutU16(directory, 0);  // comment length
        PutU16(directory, 0);  // disk number
        PutU16(directory, 0);  // internal attributes
        PutU32(directory, 0);  // external attributes
        PutU32(directory, local_offset);
        directory += member.name;
    }
    // The directory starts right after the last member's data. For example, one stored member "a"
    // holding "hi" takes a 30-byte header plus 1 plus 2 bytes, so the directory offset is 33.
    const uint32_t directory_offset = static_cast<uint32_t>(archive.size());
    archive += directory;
    // End record: two zero disk numbers, the member count for this disk and in total, the
    // directory's size and offset, then the comment's length and text.
    PutU32(archive, 0x06054b50);
    PutU16(archive, 0);
    PutU16(archive, 0);
    PutU16(archive, static_cast<uint16_t>(members_.size()));
    PutU16(archive, static_cast<uint16_t>(members_.size()));
    PutU32(archive, static_cast<uint32_t>(directory.size()));
    PutU32(archive, directory_offset);
    PutU16(archive, static_cast<uint16_t>(comment.size()));
    archive += comment;
    return archive;
}

bool WriteLauncherWithPackage(const std::string& launcher_program, const std::string& package,
                              const std::string& target, PackageForm form) {
    std::string program;
    if (!ReadFile(launcher_program, program)) return false;
    if (form == PackageForm::Appended) return WriteFile(target, program + package);
    // For example, "out\run.exe" gives "out\run.dat"; a target with no dot just gets ".dat"
    // appended.
    const size_t dot = target.find_last_of('.');
    const std::string dat = (dot == std::string::npos ? target : target.substr(0, dot)) + ".dat";
    return WriteFile(target, program) && WriteFile(dat, package);
}

}  // namespace fixtures
