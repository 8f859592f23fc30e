/*
 * Reads the archive's directory twice and accepts it only where both readings agree.
 * readCentralDirectory supplies the raw names, extra fields and attributes; the zip library, fed
 * by Source from the same descriptor, supplies sizes, CRCs and contents. open() pairs the two by
 * index and builds the entry list, openEntry() hands that index back to the library, and
 * EntryStream passes on the bytes. The library keeps a bare pointer to the Source, which must
 * therefore live as long as the zip handle.
 */
#include "tarvex_updater/zip_reader.hpp"

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <string_view>

#include <fmt/format.h>

#include "tarvex_updater/central_directory.hpp"
#include "tarvex_updater/zip_names.hpp"

namespace tarvex::updater {

namespace {

constexpr std::uint32_t kDosDirectoryAttribute = 0x10;

std::string zipErrorText(zip_error_t* error) {
  return fmt::format("zip: {}", zip_error_strerror(error));
}

// What the zip library's error says about the archive: a read that failed is the file system's,
// a method or feature it lacks is unsupported, a fault in how it was called is ours, and
// anything else is a broken archive.
ErrorKind zipErrorKind(const zip_error_t* error) {
  switch (zip_error_code_zip(error)) {
    case ZIP_ER_OPEN:
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
    case ZIP_ER_TELL:
      return ErrorKind::fileSystem;
    case ZIP_ER_MULTIDISK:
    case ZIP_ER_COMPNOTSUPP:
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
      return ErrorKind::unsupported;
    case ZIP_ER_MEMORY:
    case ZIP_ER_INTERNAL:
    case ZIP_ER_INVAL:
    case ZIP_ER_OPNOTSUPP:
      return ErrorKind::internal;
    // Includes ZIP_ER_CRC, ZIP_ER_NOZIP and ZIP_ER_INCONS, and also codes not listed above, so a
    // new kind of error counts as damage until it gets a case.
    default:
      return ErrorKind::damaged;
  }
}

// The Unix file type is judged first, so a link is refused even if its name ends in a slash. A
// regular or missing type does not settle the matter: the name's last character and the DOS
// attribute can still make the entry a folder.
EntryKind kindOf(const CentralRecord& record, std::string_view name, std::uint32_t unixMode) {
  if ((record.madeBy >> 8) == kHostUnix && unixMode != 0) {
    switch (unixMode & S_IFMT) {
      case S_IFLNK:
      case S_IFCHR:
      case S_IFBLK:
      case S_IFIFO:
      case S_IFSOCK:
        return EntryKind::kRefused;
      case S_IFDIR:
        return EntryKind::kFolder;
      default:
        break;
    }
  }
  if (!name.empty() && (name.back() == '/' || name.back() == '\\')) return EntryKind::kFolder;
  if ((record.externalAttributes & kDosDirectoryAttribute) != 0) return EntryKind::kFolder;
  return EntryKind::kFile;
}

}  // namespace

// The archive's bytes for the zip library, read through the one descriptor.
// It keeps the descriptor number, not the ArchiveFile, which its owner may move.
struct ZipReader::Source {
  int fd = -1;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
  zip_error_t error{};

  Source(int fd_, std::uint64_t size_) : fd(fd_), size(size_) { zip_error_init(&error); }
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
  ~Source() { zip_error_fini(&error); }

  // Fills the buffer unless the file ends first, since pread may return less than asked. pread
  // takes its own position, so the descriptor's shared offset is neither used nor moved. `offset`
  // advances only after the loop, so a failed read leaves it where it was.
  zip_int64_t readAt(void* data, zip_uint64_t length) {
    auto* out = static_cast<char*>(data);
    zip_uint64_t done = 0;
    while (done < length) {
      const ssize_t got = ::pread(fd, out + done, length - done, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        zip_error_set(&error, ZIP_ER_READ, errno);
        return -1;
      }
      if (got == 0) break;
      done += static_cast<zip_uint64_t>(got);
    }
    offset += done;
    return static_cast<zip_int64_t>(done);
  }

  // The zip library drives the source through this one function; `state` is the Source given at
  // creation. A failing command returns -1 and leaves its reason in `error`, which the library
  // then fetches with ZIP_SOURCE_ERROR.
  static zip_int64_t callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t cmd) {
    auto* self = static_cast<Source*>(state);
    switch (cmd) {
      case ZIP_SOURCE_OPEN:
        self->offset = 0;
        return 0;
      case ZIP_SOURCE_READ:
        return self->readAt(data, length);
      // Nothing to release: the descriptor belongs to the ArchiveFile and the Source to the
      // reader.
      case ZIP_SOURCE_CLOSE:
      case ZIP_SOURCE_FREE:
        return 0;
      case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = self->size;
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(*st);
      }
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&self->error, data, length);
      case ZIP_SOURCE_SEEK: {
        // Works out the target from the start, current position or end, and refuses one outside
        // the archive, setting `error`.
        const zip_int64_t to =
            zip_source_seek_compute_offset(self->offset, self->size, data, length, &self->error);
        if (to < 0) return -1;
        self->offset = static_cast<std::uint64_t>(to);
        return 0;
      }
      case ZIP_SOURCE_TELL:
        return static_cast<zip_int64_t>(self->offset);
      // The library goes by this list, so a command handled above has to be named here too. -1
      // ends the list.
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(
            ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
            ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, -1);
      default:
        zip_error_set(&self->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }
};

// Drops the archive without trying to save anything, unlike zip_close.
void ZipReader::Discard::operator()(zip* archive) const {
  zip_discard(archive);
}
void EntryStream::Closer::operator()(zip_file* file) const {
  zip_fclose(file);
}

// These are defined here because deleting a Source needs its full type, which the header only
// declares. Moving a reader hands over the heap pointer, so the address the library holds stays
// valid.
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;
ZipReader::~ZipReader() = default;

Result<ZipReader> ZipReader::open(const ArchiveFile& archive) {
  auto records = readCentralDirectory(archive);
  if (!records) return std::unexpected(records.error());

  ZipReader reader;
  reader.source_ = std::make_unique<Source>(archive.fd(), archive.size());
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source =
      zip_source_function_create(&Source::callback, reader.source_.get(), &error);
  if (source == nullptr) {
    std::string text = zipErrorText(&error);
    zip_error_fini(&error);
    return fail(ErrorKind::internal, std::move(text));
  }
  zip* opened = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (opened == nullptr) {
    // The archive takes over the source only when opening succeeds; after a failure it is still
    // ours to free.
    zip_source_free(source);
    std::string text = zipErrorText(&error);
    const ErrorKind kind = zipErrorKind(&error);
    zip_error_fini(&error);
    return fail(kind, std::move(text));
  }
  zip_error_fini(&error);
  reader.zip_.reset(opened);

  const zip_int64_t count = zip_get_num_entries(opened, 0);
  // The loop below pairs the two readings by index, which makes sense only if both found the same
  // number of entries.
  if (count < 0 || static_cast<std::uint64_t>(count) != records->size()) {
    return fail(ErrorKind::damaged, "zip: inconsistent central directory");
  }
  for (std::uint64_t i = 0; i < records->size(); ++i) {
    const CentralRecord& record = (*records)[i];
    zip_stat_t st;
    zip_stat_init(&st);
    // A difference here would mean that the name and kind come from one entry and the contents
    // from another.
    if (zip_stat_index(opened, i, 0, &st) != 0 || st.crc != record.crc || st.size != record.size ||
        st.comp_size != record.compressedSize) {
      return fail(ErrorKind::damaged, "zip: inconsistent central directory");
    }
    ArchiveEntry entry;
    entry.index = i;
    entry.name = decodeZipName(record.storedName, record.extra);
    // Unix tools keep the mode in the upper 16 bits: 0x81ED0000 gives 0100755, a regular file
    // whose unixMode becomes 0755. Zero stands for no recorded mode.
    const std::uint32_t unixMode =
        (record.madeBy >> 8) == kHostUnix ? record.externalAttributes >> 16 : 0;
    entry.kind = kindOf(record, entry.name, unixMode);
    entry.hasUnixMode = unixMode != 0;
    entry.unixMode = unixMode & 07777;
    reader.entries_.push_back(std::move(entry));
  }
  return reader;
}

// Only the index selects the contents, so `entry` must come from this reader's entries(). The
// stream reads through this reader's archive and has to be finished before the reader goes.
Result<EntryStream> ZipReader::openEntry(const ArchiveEntry& entry) const {
  zip_file* file = zip_fopen_index(zip_.get(), entry.index, 0);
  if (file == nullptr) {
    return fail(zipErrorKind(zip_get_error(zip_.get())),
                fmt::format("{}: {}", entry.name, zip_strerror(zip_.get())));
  }
  return EntryStream(file);
}

// The library compares the CRC when the data ends, so contents count as checked only once a read
// has returned 0; pieces handed out earlier may belong to an entry that fails later. An empty
// `out` also gives 0, which looks like the end.
Result<std::size_t> EntryStream::read(std::span<char> out) {
  const zip_int64_t got = zip_fread(file_.get(), out.data(), out.size());
  if (got < 0) {
    zip_error_t* error = zip_file_get_error(file_.get());
    return fail(zipErrorKind(error), zip_error_strerror(error));
  }
  return static_cast<std::size_t>(got);
}

}  // namespace tarvex::updater
