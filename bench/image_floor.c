/* bench/image_floor.c: the least a crash-safe patch of KO.EXE in place in a
 * FAT disk image must do. It reads the boot sector (behind the first
 * partition of a master boot record when sector 0 holds no volume), the root
 * directory's entries up to KO.EXE and its chain in the FAT up to the
 * block's last cluster, and the block's old bytes (one read for each run of
 * clusters that lie one behind the other); writes those and the entry's old
 * time to a journal beside the image and flushes it and the directory, so
 * that a crash from then on finds the journal; writes the block and the
 * entry's write time and date, flushes the image, removes the journal and
 * flushes the directory. The block written is the one read, so every run
 * leaves the image as it was but for the time.
 *
 * usage: image_floor [--no-journal] IMAGE BLOCK_OFFSET BLOCK_SIZE
 *   BLOCK_OFFSET and BLOCK_SIZE: where the block lies in KO.EXE, in bytes.
 *   --no-journal: the same without the journal, a patch that a crash can
 *   leave half written.
 * Built -O2 -static, as bench/floor.c. Trusts the image: it is a floor,
 * not a checker. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <libgen.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

enum { kSector = 512, kEntry = 32, kMaxBlock = 65536, kMaxPieces = 64 };

static int image = -1;

static void die(const char *what) {
  perror(what);
  exit(1);
}

static void read_at(void *buffer, size_t size, uint64_t offset) {
  if (pread(image, buffer, size, (off_t)offset) != (ssize_t)size) die("pread");
}

static void write_at(const void *buffer, size_t size, uint64_t offset) {
  if (pwrite(image, buffer, size, (off_t)offset) != (ssize_t)size) die("pwrite");
}

static unsigned u16(const uint8_t *p) { return p[0] | p[1] << 8; }
static uint32_t u32(const uint8_t *p) { return u16(p) | (uint32_t)u16(p + 2) << 16; }

/* The volume: where it starts, its geometry and FAT type. */
static uint64_t volume, fat_at, root_at, data_at, cluster_bytes;
static unsigned fat_bits;
static uint32_t root_cluster, root_entries;

/* One FAT window of a few sectors, read when an entry lies outside it. */
static uint8_t window[4096];
static uint64_t window_at = UINT64_MAX;

static uint32_t next_cluster(uint32_t cluster) {
  uint64_t at = fat_bits == 12 ? cluster + cluster / 2 : (uint64_t)cluster * (fat_bits / 8);
  if (window_at == UINT64_MAX || at < window_at || at + 4 > window_at + sizeof window) {
    window_at = at / kSector * kSector;
    read_at(window, sizeof window, fat_at + window_at);
  }
  const uint8_t *p = window + (at - window_at);
  if (fat_bits == 12) return cluster & 1 ? u16(p) >> 4 : u16(p) & 0xFFF;
  if (fat_bits == 16) return u16(p);
  return u32(p) & 0x0FFFFFFF;
}

static uint64_t cluster_offset(uint32_t cluster) { return data_at + (uint64_t)(cluster - 2) * cluster_bytes; }

static void read_boot_sector(void) {
  uint8_t sector[kSector];
  read_at(sector, sizeof sector, 0);
  unsigned bytes = u16(sector + 11);
  if (!(sector[0] == 0xEB || sector[0] == 0xE9) || (bytes != 512 && bytes != 1024 && bytes != 2048 && bytes != 4096)) {
    volume = (uint64_t)u32(sector + 446 + 8) * kSector; /* the first partition's first sector */
    read_at(sector, sizeof sector, volume);
    bytes = u16(sector + 11);
  }
  unsigned per_cluster = sector[13], reserved = u16(sector + 14), fats = sector[16];
  root_entries = u16(sector + 17);
  uint32_t total = u16(sector + 19) ? u16(sector + 19) : u32(sector + 32);
  uint32_t fat_sectors = u16(sector + 22) ? u16(sector + 22) : u32(sector + 36);
  uint32_t root_sectors = (root_entries * kEntry + bytes - 1) / bytes;
  uint32_t data_sectors = total - reserved - fats * fat_sectors - root_sectors;
  uint32_t clusters = data_sectors / per_cluster;
  fat_bits = clusters < 4085 ? 12 : clusters < 65525 ? 16 : 32;
  root_cluster = fat_bits == 32 ? u32(sector + 44) : 0;
  fat_at = volume + (uint64_t)reserved * bytes;
  root_at = fat_at + (uint64_t)fats * fat_sectors * bytes;
  data_at = root_at + (uint64_t)root_sectors * bytes;
  cluster_bytes = (uint64_t)per_cluster * bytes;
}

/* The image offset of KO.EXE's entry in the root directory, read a sector
 * at a time; its entry in `entry`. */
static uint64_t find_entry(uint8_t entry[kEntry]) {
  static const char name[11] = "KO      EXE";
  uint8_t sector[kSector];
  uint32_t cluster = root_cluster;
  uint64_t at = fat_bits == 32 ? cluster_offset(cluster) : root_at;
  uint64_t left = fat_bits == 32 ? cluster_bytes : (uint64_t)root_entries * kEntry;
  for (;;) {
    read_at(sector, sizeof sector, at);
    for (unsigned i = 0; i < kSector; i += kEntry) {
      if (sector[i] == 0) {
        fprintf(stderr, "image_floor: no KO.EXE in the root directory\n");
        exit(1);
      }
      if (memcmp(sector + i, name, sizeof name) == 0 && !(sector[i + 11] & 0x18)) {
        memcpy(entry, sector + i, kEntry);
        return at + i;
      }
    }
    at += kSector;
    left -= kSector;
    if (left == 0) {
      if (fat_bits != 32) break;
      cluster = next_cluster(cluster);
      at = cluster_offset(cluster);
      left = cluster_bytes;
    }
  }
  fprintf(stderr, "image_floor: no KO.EXE in the root directory\n");
  exit(1);
}

int main(int argc, char **argv) {
  int journaled = !(argc == 5 && strcmp(argv[1], "--no-journal") == 0);
  if (!journaled) ++argv, --argc;
  if (argc != 4) {
    fprintf(stderr, "usage: image_floor [--no-journal] IMAGE BLOCK_OFFSET BLOCK_SIZE\n");
    return 2;
  }
  uint64_t block_offset = strtoull(argv[2], NULL, 10);
  size_t block_size = strtoul(argv[3], NULL, 10);
  if (block_size == 0 || block_size > kMaxBlock) return 2;
  image = open(argv[1], O_RDWR | O_CLOEXEC);
  if (image < 0) die(argv[1]);

  read_boot_sector();
  uint8_t entry[kEntry];
  uint64_t entry_at = find_entry(entry);
  uint32_t cluster = fat_bits == 32 ? (uint32_t)u16(entry + 20) << 16 | u16(entry + 26) : u16(entry + 26);

  /* The block's pieces, one a run of clusters in a row that it touches,
   * found along the chain. */
  uint64_t piece_at[kMaxPieces];
  size_t piece_size[kMaxPieces], pieces = 0;
  uint64_t file_at = 0, end = block_offset + block_size;
  while (file_at + cluster_bytes <= block_offset) {
    cluster = next_cluster(cluster);
    file_at += cluster_bytes;
  }
  for (uint64_t at = block_offset; at < end;) {
    uint64_t cluster_end = file_at + cluster_bytes;
    uint64_t stop = end < cluster_end ? end : cluster_end;
    uint64_t place = cluster_offset(cluster) + (at - file_at);
    if (pieces > 0 && piece_at[pieces - 1] + piece_size[pieces - 1] == place) {
      piece_size[pieces - 1] += (size_t)(stop - at);
    } else {
      piece_at[pieces] = place;
      piece_size[pieces++] = (size_t)(stop - at);
    }
    at = stop;
    if (at < end) {
      cluster = next_cluster(cluster);
      file_at = cluster_end;
    }
  }

  /* The journal: the entry's old time and date, then each piece's place and old bytes. */
  static uint8_t journal[kMaxBlock + kMaxPieces * 16 + 64];
  static uint8_t block[kMaxBlock];
  size_t used = 0;
  memcpy(journal + used, &entry_at, 8);
  memcpy(journal + used + 8, entry + 22, 4);
  used += 12;
  size_t offset = 0;
  for (size_t i = 0; i < pieces; ++i) {
    read_at(block + offset, piece_size[i], piece_at[i]);
    memcpy(journal + used, &piece_at[i], 8);
    uint64_t size = piece_size[i];
    memcpy(journal + used + 8, &size, 8);
    memcpy(journal + used + 16, block + offset, piece_size[i]);
    used += 16 + piece_size[i];
    offset += piece_size[i];
  }
  char journal_name[4096];
  snprintf(journal_name, sizeof journal_name, "%s.journal", argv[1]);
  int dir = -1;
  if (journaled) {
    int fd = open(journal_name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) die(journal_name);
    if (write(fd, journal, used) != (ssize_t)used) die("write");
    if (fsync(fd) != 0) die("fsync");
    close(fd);
    /* The journal's name, too, before the image changes. */
    char *copy = strdup(argv[1]);
    dir = open(dirname(copy), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || fsync(dir) != 0) die("directory");
  }

  /* The block, and the entry's write time and date in local time. */
  offset = 0;
  for (size_t i = 0; i < pieces; ++i) {
    write_at(block + offset, piece_size[i], piece_at[i]);
    offset += piece_size[i];
  }
  time_t now = time(NULL);
  struct tm local;
  localtime_r(&now, &local);
  unsigned dos_time = (unsigned)(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
  unsigned dos_date = (unsigned)((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
  uint8_t stamp[4] = {(uint8_t)dos_time, (uint8_t)(dos_time >> 8), (uint8_t)dos_date, (uint8_t)(dos_date >> 8)};
  write_at(stamp, sizeof stamp, entry_at + 22);
  if (fsync(image) != 0) die("fsync");
  if (!journaled) return 0;

  if (unlink(journal_name) != 0) die("unlink");
  if (fsync(dir) != 0) die("directory");
  close(dir);
  close(image);
  return 0;
}
