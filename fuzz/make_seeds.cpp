// Writes each fuzzer's starting inputs with the test fixtures' writers:
// packages, manifests in both forms, catalogues, message patterns, disk
// interface keys and IDENTIFY replies.
//   make_seeds FOLDER   (FOLDER/<fuzzer>/<seed> for every fuzzer)
#include <sys/stat.h>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tests/fs/backup/backup_records.h"
#include "tests/fs/nt/security_descriptor_writer.h"
#include "tests/launcher/binary_xml_writer.h"
#include "tests/support/bytes.h"
#include "tests/support/catalogue_writer.h"
#include "tests/support/zip_writer.h"
#include "tests/trelvane/identify_block.h"

namespace {

using fixtures::ZipMethod;
using fixtures::ZipWriter;

// Wraps the given file elements in the root and extract_files elements behind an XML declaration;
// binary_manifest_v1 and binary_manifest_v2 below write the same tree, so one entry list seeds
// both readers.
std::string text_manifest(const std::string& entries) {
    return "<?xml version=\"1.0\"?>\n<velmora_launcher><extract_files>" + entries +
           "</extract_files></velmora_launcher>";
}

// Two file entries: the second has spaces around its name, an upper-case exe value and a
// parameters attribute, so the seeds reach more than the plain case.
const std::string kEntries =
    "<file name=\"readme.txt\" exe=\"false\"/>"
    "<file name=\" probe.exe \" exe=\"TRUE\" parameters=\"exit=0 -a\"/>";

// The same manifest in the binary form, versions 1 and 2.
std::string binary_manifest_v1() {
    // The writer's argument is the binary format version. The byte after each name matches the
    // number of attributes that follow it: 0 for the two outer elements, then 2 and 3 for the file
    // elements.
    binary_writer w(1);
    w.name(1, "velmora_launcher").byte(0).varint(2).string("");
    w.name(2, "extract_files").byte(0).varint(3).string("");
    w.name(3, "file")
        .byte(2)
        .name(4, "name")
        .string("readme.txt")
        .name(5, "exe")
        .string("false")
        .varint(1)
        .string("");
    w.string("");
    // The second file element names 3, 4 and 5 by number alone, reusing the texts declared with
    // the first element; only name 6 is new here.
    w.name(3).byte(3).name(4).string("probe.exe").name(5).string("1").name(6, "parameters").string("exit=0 -a");
    w.varint(1).string("");
    w.string("");
    // Non-ASCII UTF-8 text after the tree, so the reader also meets bytes above 0x7F.
    w.string("tail \xC3\xA9");
    return w.bytes();
}

// Version 2 ends lists with end_of_list() and writes attributes as id, name and value. The second
// file element passes empty names for ids 4 and 5 so that the names declared earlier are reused.
std::string binary_manifest_v2() {
    binary_writer w(2);
    w.name(1, "velmora_launcher").end_of_list().text_item("");
    w.name(2, "extract_files").end_of_list().text_item("");
    w.name(3, "file").attribute(4, "name", "readme.txt").attribute(5, "exe", "false").end_of_list().text_item("");
    w.end_of_list().text_item("");
    w.name(3).attribute(4, "", "probe.exe").attribute(5, "", "TRUE").attribute(6, "parameters", "exit=0 -a");
    // The only text item written with the flag set, followed by a multi-byte UTF-8 text.
    w.end_of_list().text_item("narrow", true).end_of_list().text_item("\xE2\x82\xAC");
    w.end_of_list().text_item("");
    w.end_of_list();
    return w.bytes();
}

// Appends each UTF-16 unit as two bytes through PutU16, the pairs that the message pattern and
// subformat fuzzers read back; u"{0}" gives 6 bytes.
std::string utf16le(const std::u16string& text) {
    std::string bytes;
    for (char16_t unit : text) fixtures::PutU16(bytes, unit);
    return bytes;
}

// A disk interface in the steps of the device-link fuzzer, laid out as the
// system does: the link in "#", the flag in "#\Control".
std::string disk_interface(const std::string& link, uint32_t linked) {
    // The size byte counts the terminating NUL as well: a 10-character link gives 11. The count
    // must fit in one byte, and every link used below is shorter than 255 characters.
    const std::string text = link + '\0';
    // Built with an explicit length because the first byte is NUL, where the const char*
    // constructor would stop and give an empty string.
    std::string steps("\x00\x01\x03", 3);
    steps += static_cast<char>(text.size());
    steps += text + "\x01\x07\x04";
    // Appends the flag word as four bytes after the fixed step bytes.
    fixtures::PutU32(steps, linked);
    return steps;
}

// A subformat fuzzer input: the subformat, an argument and the parts.
std::string placeholder(int subformat, int type, uint64_t value, const std::u16string& parts) {
    // The value follows as eight bytes, least significant first: 255 gives 0xFF and then seven
    // zero bytes.
    std::string input{static_cast<char>(subformat), static_cast<char>(type)};
    for (int byte = 0; byte < 8; ++byte) input += static_cast<char>(value >> (8 * byte));
    return input + utf16le(parts);
}

// A restore fuzzer input: the two control bytes, then the sub-streams.
std::string restore_input(uint8_t entry, uint8_t system,
                          const std::vector<std::pair<uint8_t, std::string>>& streams) {
    std::string input{static_cast<char>(entry), static_cast<char>(system)};
    for (const auto& stream : streams) {
        input += static_cast<char>(stream.first);
        // The length is cut to 16 bits, so a sub-stream must stay under 65536 bytes to keep the
        // layout that the restore fuzzer reads.
        fixtures::PutU16(input, static_cast<uint16_t>(stream.second.size()));
        input += stream.second;
    }
    return input;
}

// Drives 0 to n - 1 answering IDENTIFY with the given blocks.
std::string answering_drives(const std::vector<std::string>& blocks) {
    std::string input;
    // The control byte 0x07 sets bits 0 to 2: the drive opens, answers the version query and
    // answers IDENTIFY. Each block must be exactly as long as the fuzzer's per-drive reply, or the
    // next control byte would be read from inside it.
    for (const std::string& block : blocks) input += "\x07" + block;
    return input;
}

// Files are named seed-0, seed-1 and so on. The result of mkdir is ignored, so a folder that
// already exists is reused; a failed write ends the program with status 1.
void write_seeds(const std::string& folder, const std::string& fuzzer, const std::vector<std::string>& seeds) {
    const std::string target = folder + "/" + fuzzer;
    mkdir(target.c_str(), 0755);
    for (size_t i = 0; i < seeds.size(); ++i) {
        if (!fixtures::WriteFile(target + "/seed-" + std::to_string(i), seeds[i])) {
            std::fprintf(stderr, "make_seeds: cannot write %s\n", target.c_str());
            std::exit(1);
        }
    }
}

}  // namespace

// Exit status 2 means wrong usage, and 1 means a seed could not be written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    mkdir(folder.c_str(), 0755);

    const std::string text = text_manifest(kEntries);
    const std::string v1 = binary_manifest_v1(), v2 = binary_manifest_v2();

    // Each behind its control byte: no read limit or failure, or one read
    // failing halfway.
    const std::string whole(1, '\0'), failing_halfway(1, '\xC0');
    // With "\x83", bit 7 turns on a read failure at 3/128 of the length; for a 256-byte input that
    // is byte 6. Similarly '\xC0' gives 64/128, the middle of the input. The last seed hands the
    // binary manifest, with its magic, to the text reader.
    write_seeds(folder, "xml_text",
                {whole + text, "\x83" + text,
                 whole + "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- c -->\n<r a='&#65;&#x41;' "
                         "b=\"&amp;&lt;\">x<![CDATA[<&>]]>y</r>",
                 whole + "<r>a&#32;b<c/> <d>\xC3\xA9</d><?pi x?></r>", whole + v1});
    // Without the magic, which the binary fuzzer adds.
    write_seeds(folder, "xml_binary", {whole + v1.substr(4), whole + v2.substr(4), failing_halfway + v2.substr(4)});

    // The payload is added without a method, so ZipWriter's default applies; the manifest is
    // stored.
    const std::string payload(3000, 'p');
    const std::string package =
        ZipWriter().Add("files_ext.xml", v2, ZipMethod::Stored).Add("dir/Probe.exe", payload).Build("note");
    // Seeds: a text manifest, the package whole and with a read failing halfway, an archive behind
    // leading bytes, an empty archive and a maximal comment.
    write_seeds(folder, "zip",
                {whole + ZipWriter().Add("files_ext.xml", text).Add("readme.txt", "hello", ZipMethod::Stored).Build(),
                 whole + package, failing_halfway + package,
                 whole + "MZ-image" + ZipWriter().Add("files_ext.xml", v1).Build(), whole + ZipWriter().Build(),
                 // The end record behind the longest comment that the search reaches.
                 whole + ZipWriter().Add("files_ext.xml", text).Build(std::string(65513, 'c'))});

    // One catalogue with a narrow text among UTF-16 ones, and one with no entries.
    write_seeds(
        folder, "catalogue",
        {fixtures::WriteCatalogue(
             {{273, u"Copying {0}..."}, {501, fixtures::CatalogueText::Narrow("narrow")}, {714, u"Access denied"}}),
         fixtures::WriteCatalogue({})});

    write_seeds(
        folder, "message_pattern",
        {utf16le(u"Copying {0}..."), utf16le(u"{0}{1} abc {0,number,"), utf16le(u"{0,choice,0#none|1#{1}}"),
         utf16le(u"a}b a,b {0,a,b,c,d,e} { 0 } {-1}"), utf16le(u"\uF800{0}\uF800 {0,number,\uF800x,y\uF800}")});

    // Subformats 0 number, 1 date, 2 time, 3 date_time, 4 time_span, 5 size,
    // 6 choice, 7 concord (8: the plural rule 1); types 0 TDate, 1 TDouble,
    // 2 TLong, 4 TString, 5 TLong64.
    const uint64_t one_and_a_half = 0x3FF8000000000000;
    // 0xFFFFFFFFFFFFFFF6 read as a signed 64-bit value is -10, and 1u << 30 is 1073741824. 8 | 7
    // gives 15: subformat 7 with the plural-rule bit set.
    write_seeds(
        folder, "subformat",
        {placeholder(0, 2, 255, u"hex"), placeholder(0, 5, 0xFFFFFFFFFFFFFFF6, u"simple"),
         placeholder(0, 1, one_and_a_half, u"integer\uFFFF#,##0.00;(#)"), placeholder(0, 4, 0, u" hex"),
         placeholder(3, 0, one_and_a_half, u"full"), placeholder(1, 2, 1, u"medium"),
         placeholder(4, 1, one_and_a_half, u""), placeholder(5, 5, 1u << 30, u"MB"),
         placeholder(6, 2, 5, u"0#|1#1 second|1<{0} seconds"), placeholder(6, 2, 1, u"0< with code"),
         placeholder(6, 4, 0, u"0x3\u2264three|\uF800|#\uF800<more\uFFFF\uFFFFabc"),
         placeholder(7, 1, one_and_a_half, u"0#one|1#few|2#many"), placeholder(8 | 7, 2, 1, u"0#file|1#files")});

    using namespace fs_fixtures;
    const auto blob_seed = [](const Bytes& blob) { return std::string(blob.begin(), blob.end()); };
    // The ACL bytes are cut to 16, and the SID from SystemSid is appended after them.
    Bytes ace_with_sid = Acl(28, 20);
    ace_with_sid.resize(16);
    const Bytes sid = SystemSid();
    ace_with_sid.insert(ace_with_sid.end(), sid.begin(), sid.end());
    // A full descriptor, one with every part empty, and two self-relative ones with a DACL
    // present.
    write_seeds(folder, "security_blob",
                {blob_seed(Blob(Dacl(), Group(), Owner(), Sacl())), blob_seed(Blob({}, {}, {}, {})),
                 blob_seed(Blob(Descriptor(kSelfRelative | SE_DACL_PRESENT, 3, ace_with_sid), {}, Owner())),
                 blob_seed(Blob(Descriptor(kSelfRelative | SE_DACL_PRESENT, 3, Acl(16, 12))))});

    // Control bytes: see fuzz/restore_fuzzer.cpp.  Sub-streams 1 attributes,
    // 2 backup data, 4 plain data, 5 times.
    using backup_fakes::Record;
    // Four-byte little-endian attribute words with explicit lengths because of the NUL bytes:
    // folder_attributes is FILE_ATTRIBUTE_DIRECTORY, and read_only adds FILE_ATTRIBUTE_READONLY to
    // the low byte of attributes.
    const std::string attributes("\x20\0\0\0", 4), folder_attributes("\x10\0\0\0", 4), read_only("\x21\0\0\0", 4);
    const std::string times(16, '\x01');
    // Records with ids 1, 4 and 3 and a sparse record; in the restore fuzzer, 4 is alternate data
    // and 3 is security data.
    const std::string data = Record(1, "hello") + Record(4, "alternate", L":s:$DATA") + Record(3, "security") +
                             backup_fakes::SparseRecord(4096, "block");
    // For example, 0x13 is an existing folder with progress answer 1, and 0x51 is a file on a
    // remote drive. The last three seeds hand over a link record (id 5), a stream name holding
    // backslashes, and a reparse record (id 8): the cases that the fuzzer's system calls trap on.
    write_seeds(folder, "restore",
                {restore_input(0x10, 0, {{1, attributes}, {2, data}, {5, times}}),
                 restore_input(0x02, 0x10, {{2, "skipped"}, {1, read_only}, {2, data}}),
                 restore_input(0x13, 0, {{1, folder_attributes}, {2, Record(1, "")}}),
                 restore_input(0x51, 0x05, {{1, attributes}, {2, data}}),
                 restore_input(0x20, 0x02, {{1, attributes}, {2, data}, {4, "plain"}}),
                 restore_input(0x10, 0, {{1, attributes}, {2, Record(1, "x") + Record(5, "other\0", L"")}}),
                 restore_input(0x10, 0, {{1, attributes}, {2, Record(4, "x", L"\\..\\other")}}),
                 restore_input(0x10, 0, {{1, attributes}, {2, Record(8, "reparse")}, {4, "plain"}, {5, times}})});

    const std::string example =
        "\\\\?\\USBSTOR#Disk&Ven_Velmora&Prod_Pellory_Pro&Rev_1234#ABC123XY&0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
    // Two interfaces per input in the first two seeds, one without a Prod part, and a lone
    // interface whose flag is 2.
    write_seeds(folder, "device_links",
                {disk_interface(example, 1) +
                     disk_interface("\\\\?\\SCSI#Disk&Ven_Dorvik&Prod_WQM1604110RT&Rev_KA_3C#4&1a2b&0&000#{x}", 0),
                 disk_interface("\\\\?\\USBSTOR#Disk&Ven_Velmora&Rev_1234#___SER___&0#{x}", 1) +
                     disk_interface("\\\\?\\SCSI#Disk&Ven_Other&Prod_Drive&Rev_1#SN1&0#{x}", 1),
                 disk_interface("\\\\?\\USBSTOR#Disk&Ven_Velmora&Prod_P#X#{x}", 2)});

    using trelvane_test::identify_block;
    // The byte "\x03" lets the third drive open and answer the version query but not IDENTIFY. Its
    // block still follows, keeping the layout aligned. The serial with surrounding spaces meets
    // the fuzzer's check that no row's serial starts or ends with a space. The second seed gives
    // all-space and all-tab replies.
    write_seeds(folder, "identify",
                {answering_drives({identify_block("WQ1601223AB", "  SER 42  ", "KA3C"), identify_block("", "", "")}) +
                     "\x03" + identify_block("NoIdentify", "S", "R"),
                 answering_drives({std::string(512, ' '), std::string(512, '\t')})});
    return 0;
}
