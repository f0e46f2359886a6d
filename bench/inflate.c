/* Extracts every member of a ZIP package into a folder with zlib's raw
 * inflate, checking each member's size and CRC-32: the native baseline for
 * the launcher's extraction.  Reads and writes in blocks of 102,400 bytes,
 * the launcher's copy block.  Member names are flat, as in the launcher's
 * packages.  With --remove, it then deletes what it wrote and the folder,
 * as the launcher does at its end.
 *
 * usage: inflate PACKAGE OUTPUT_FOLDER [--remove] */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <zlib.h>

enum { BLOCK = 102400, END_RECORD = 22, CENTRAL_RECORD = 46, LOCAL_RECORD = 30 };

static unsigned get16(const unsigned char *p) { return p[0] | p[1] << 8; }
static uint32_t get32(const unsigned char *p) { return (uint32_t)get16(p) | (uint32_t)get16(p + 2) << 16; }

static int fail(const char *what, const char *name) {
    fprintf(stderr, "inflate: %s%s%s\n", what, name ? ": " : "", name ? name : "");
    return 0;
}

/* The central directory, found through the end record that closes the file
 * (the scan covers the longest possible archive comment). */
static unsigned char *read_central_directory(FILE *zip, unsigned *entries, long *size) {
    static unsigned char tail[END_RECORD + 65535];
    if (fseek(zip, 0, SEEK_END) != 0) return NULL;
    long file_size = ftell(zip);
    long tail_size = file_size < (long)sizeof tail ? file_size : (long)sizeof tail;
    if (tail_size < END_RECORD || fseek(zip, file_size - tail_size, SEEK_SET) != 0 ||
        fread(tail, 1, tail_size, zip) != (size_t)tail_size)
        return NULL;
    for (long at = tail_size - END_RECORD; at >= 0; --at) {
        const unsigned char *end = tail + at;
        if (get32(end) != 0x06054b50) continue;
        *entries = get16(end + 10);
        *size = get32(end + 12);
        long offset = get32(end + 16);
        if (offset + *size > file_size || fseek(zip, offset, SEEK_SET) != 0) return NULL;
        unsigned char *directory = malloc(*size ? *size : 1);
        if (directory && fread(directory, 1, *size, zip) == (size_t)*size) return directory;
        free(directory);
        return NULL;
    }
    return NULL;
}

/* Copies `packed` bytes from zip to out, inflating them when `deflated`;
 * answers the number of bytes written, or -1 on damaged data. */
static long long copy_member(FILE *zip, FILE *out, int deflated, uint32_t packed, uint32_t *crc) {
    static unsigned char in[BLOCK], buffer[BLOCK];
    z_stream z;
    memset(&z, 0, sizeof z);
    if (deflated && inflateInit2(&z, -MAX_WBITS) != Z_OK) return -1;
    long long written = 0;
    int status = Z_OK;
    *crc = crc32(0, Z_NULL, 0);
    while (packed > 0 && status != Z_STREAM_END) {
        size_t want = packed < BLOCK ? packed : BLOCK;
        size_t got = fread(in, 1, want, zip);
        if (got != want) {
            written = -1;
            break;
        }
        packed -= got;
        if (!deflated) {
            *crc = crc32(*crc, in, got);
            if (fwrite(in, 1, got, out) != got) {
                written = -1;
                break;
            }
            written += got;
            continue;
        }
        z.next_in = in;
        z.avail_in = got;
        do {
            z.next_out = buffer;
            z.avail_out = BLOCK;
            status = inflate(&z, Z_SYNC_FLUSH);
            if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) break;
            size_t produced = BLOCK - z.avail_out;
            *crc = crc32(*crc, buffer, produced);
            if (fwrite(buffer, 1, produced, out) != produced) {
                status = Z_ERRNO;
                break;
            }
            written += produced;
        } while (z.avail_out == 0 && status != Z_STREAM_END);
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
            written = -1;
            break;
        }
    }
    if (deflated) inflateEnd(&z);
    if (deflated && status != Z_STREAM_END) return -1;
    return written;
}

/* The member's path in the folder; false when it does not fit. */
static int member_path(const unsigned char *entry, const char *folder, char *path, size_t room) {
    unsigned name_size = get16(entry + 28);
    return snprintf(path, room, "%s/%.*s", folder, (int)name_size, (const char *)entry + CENTRAL_RECORD) < (int)room;
}

static int extract(FILE *zip, const unsigned char *entry, const char *folder) {
    unsigned method = get16(entry + 10);
    uint32_t crc = get32(entry + 16), packed = get32(entry + 20), size = get32(entry + 24);
    long local = get32(entry + 42);
    char path[4096];
    if (method != 0 && method != 8) return fail("unsupported method", NULL);
    if (!member_path(entry, folder, path, sizeof path)) return fail("name too long", NULL);

    unsigned char header[LOCAL_RECORD];
    if (fseek(zip, local, SEEK_SET) != 0 || fread(header, 1, LOCAL_RECORD, zip) != LOCAL_RECORD ||
        get32(header) != 0x04034b50 || fseek(zip, get16(header + 26) + get16(header + 28), SEEK_CUR) != 0)
        return fail("bad local header", path);
    FILE *out = fopen(path, "wb");
    if (!out) return fail("cannot create", path);
    uint32_t actual_crc;
    long long written = copy_member(zip, out, method == 8, packed, &actual_crc);
    int closed = fclose(out) == 0;
    if (written < 0 || !closed) return fail("damaged or unwritable member", path);
    if (written != size || actual_crc != crc) return fail("size or CRC mismatch", path);
    return 1;
}

static int remove_member(FILE *zip, const unsigned char *entry, const char *folder) {
    (void)zip;
    char path[4096];
    if (!member_path(entry, folder, path, sizeof path)) return fail("name too long", NULL);
    return remove(path) == 0 || fail("cannot remove", path);
}

/* Calls `visit` on each record of the central directory, in order, while it
 * answers true. */
static int for_each_entry(const unsigned char *directory, long size, unsigned entries, FILE *zip, const char *folder,
                          int (*visit)(FILE *, const unsigned char *, const char *)) {
    long at = 0;
    for (unsigned i = 0; i < entries; ++i) {
        const unsigned char *entry = directory + at;
        if (at + CENTRAL_RECORD > size || get32(entry) != 0x02014b50) return fail("bad central directory", NULL);
        long record = CENTRAL_RECORD + get16(entry + 28) + get16(entry + 30) + get16(entry + 32);
        if (at + record > size) return fail("bad central directory", NULL);
        if (!visit(zip, entry, folder)) return 0;
        at += record;
    }
    return 1;
}

int main(int argc, char **argv) {
    const int removing = argc == 4 && strcmp(argv[3], "--remove") == 0;
    if (argc != 3 && !removing) {
        fprintf(stderr, "usage: inflate PACKAGE OUTPUT_FOLDER [--remove]\n");
        return 2;
    }
    FILE *zip = fopen(argv[1], "rb");
    if (!zip) return !fail("cannot open", argv[1]);
    unsigned entries;
    long size;
    unsigned char *directory = read_central_directory(zip, &entries, &size);
    if (!directory) return !fail("no central directory", argv[1]);
    int ok = for_each_entry(directory, size, entries, zip, argv[2], extract);
    if (ok && removing)
        ok = for_each_entry(directory, size, entries, zip, argv[2], remove_member) &&
             (rmdir(argv[2]) == 0 || fail("cannot remove", argv[2]));
    free(directory);
    fclose(zip);
    return ok ? 0 : 1;
}
