/*
 * Turns objects into PDF text and appends them to one file, remembering each object's byte offset
 * for the cross-reference table. Apart from the version patched in at the end, output goes through
 * put, and writeObject and writeStream record its running offset before their first byte.
 * Unparsing has a side effect: a reference to a document object passes through numberOf, which
 * numbers it and queues it in pending_. writeReached drains that queue, so it has to run after the
 * last unparse and before finish, which fills leftover numbers with null and closes the file.
 */
#include "pageimport/streamed_pdf_writer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>

#include <fmt/format.h>
#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>

namespace tarvex::pageimport {
namespace {

// The bytes after the version are above 127, so transfer programs treat the file as binary.
constexpr std::string_view kHeader = "%PDF-1.3\n%\xbf\xf7\xa2\xfe\n";
constexpr size_t kVersionAt = 5;  // "1.3" in the header
constexpr size_t kFlushBytes = size_t{1} << 20;
// Applies only when open creates the file; one that already exists is truncated but keeps its
// mode.
constexpr mode_t kCreateMode = 0600;

[[noreturn]] void throwErrno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// "1.5" and "2.0": one digit, a dot, one digit.
bool plainVersion(std::string_view v) {
  return v.size() == 3 && v[0] >= '1' && v[0] <= '9' && v[1] == '.' && v[2] >= '0' && v[2] <= '9';
}

}  // namespace

StreamedPdfWriter::StreamedPdfWriter(const std::filesystem::path& path)
    : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kCreateMode)) {
  if (fd_.get() < 0) throwErrno("open");
  // The header is 15 bytes, so the first object written starts at offset 15.
  put(kHeader);
}

StreamedPdfWriter::~StreamedPdfWriter() = default;

// Numbers start at 1 because object 0 is the head of the table's free list; number n therefore
// lives at offsets_[n - 1].
int StreamedPdfWriter::allocate() {
  offsets_.push_back(-1);
  return static_cast<int>(offsets_.size());
}

int StreamedPdfWriter::numberOf(QPDFObjGen og) {
  // The 0 is a placeholder until allocate runs. Entries are never removed, so an object is queued
  // once however often it is referred to, and cycles such as a page and its parent come to an end.
  auto [it, added] = numbers_.try_emplace(og, 0);
  if (added) {
    it->second = allocate();
    pending_.emplace_back(og, it->second);
  }
  return it->second;
}

// Meant to come before the first reference to `og`: numberOf then finds this entry and queues
// nothing. Afterwards, text already made still names the earlier number, and that number stays in
// the queue.
void StreamedPdfWriter::alias(QPDFObjGen og, int number) {
  numbers_[og] = number;
}

std::string StreamedPdfWriter::flate(std::string_view data) {
  std::string out;
  Pl_String sink("streamed object", nullptr, out);
  Pl_Flate deflate("streamed object flate", &sink, Pl_Flate::a_deflate);
  deflate.write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
  // Deflate holds back output until finish, so `out` is complete only after this call.
  deflate.finish();
  return out;
}

std::string StreamedPdfWriter::ref(int number) {
  return fmt::format("{} 0 R", number);
}

// 1.5 goes from "1.50000" to "1.5", and 100 from "100.00000" to "100": the dot stops the loop
// before it reaches zeros of the whole part. A tiny negative value rounds to "-0.00000" and comes
// out as "0". Fixed notation matters because PDF numbers have no exponent form.
std::string StreamedPdfWriter::real(double value) {
  std::string s = fmt::format("{:.5f}", value);
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

std::string StreamedPdfWriter::unparse(QPDFObjectHandle value) {
  std::string out;
  // Starting at depth 1 makes an indirect `value` come out as a reference; writeFromDocument
  // starts at 0 to get the object's own text.
  unparseInto(out, std::move(value), 1);
  return out;
}

void StreamedPdfWriter::unparseInto(std::string& out, QPDFObjectHandle value, int depth) {
  if (!value.isInitialized()) {
    out += "null";
    return;
  }
  // Inside another object an indirect object is only named; at the top it is the object itself.
  if (depth > 0 && value.isIndirect()) {
    out += ref(numberOf(value.getObjGen()));
    return;
  }
  if (value.isArray()) {
    out += '[';
    bool first = true;
    for (QPDFObjectHandle item : value.getArrayAsVector()) {
      if (!first) out += ' ';
      first = false;
      unparseInto(out, item, depth + 1);
    }
    out += ']';
    return;
  }
  if (value.isDictionary()) {
    out += "<<";
    entriesInto(out, value, depth, {});
    out += " >>";
    return;
  }
  if (value.isStream()) {
    // Only reached for a stream that is not indirect, which qpdf does not make.
    out += "null";
    return;
  }
  out += value.unparse();
}

void StreamedPdfWriter::entriesInto(std::string& out, QPDFObjectHandle dict, int depth,
                                    std::string_view skip) {
  for (auto [key, item] : dict.getDictAsMap()) {
    // A direct null is the same as no entry at all.
    if (key == skip || (!item.isIndirect() && item.isNull())) continue;
    out += ' ';
    out += QPDFObjectHandle::newName(key).unparse();
    out += ' ';
    unparseInto(out, item, depth + 1);
  }
}

void StreamedPdfWriter::put(std::string_view bytes) {
  // Counted before buffering or writing, so offset_ does not depend on when the buffer is flushed.
  offset_ += static_cast<int64_t>(bytes.size());
  if (bytes.size() < kFlushBytes) {
    buffer_ += bytes;
    if (buffer_.size() >= kFlushBytes) flush();
    return;
  }
  // A large stream's data goes out as it is, without a second copy in the buffer.
  flush();
  writeAll(bytes);
}

void StreamedPdfWriter::flush() {
  writeAll(buffer_);
  buffer_.clear();
}

void StreamedPdfWriter::writeAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throwErrno("write");
    }
    // write may take fewer bytes than asked; the loop goes on with the rest.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void StreamedPdfWriter::writeObject(int number, std::string_view body) {
  // Must precede the first put, since the table has to point at the "n 0 obj" line. at() throws
  // for a number that allocate never handed out, 0 included, because 0 - 1 wraps to the largest
  // size_t.
  offsets_.at(static_cast<size_t>(number) - 1) = offset_;
  put(fmt::format("{} 0 obj\n", number));
  put(body);
  put("\nendobj\n");
}

void StreamedPdfWriter::writeStream(int number, std::string_view dict, std::string_view data) {
  offsets_.at(static_cast<size_t>(number) - 1) = offset_;
  put(fmt::format("{} 0 obj\n<<", number));
  if (!dict.empty()) {
    put(" ");
    put(dict);
  }
  put(fmt::format(" /Length {} >>\nstream\n", data.size()));
  put(data);
  put("\nendstream\nendobj\n");
}

void StreamedPdfWriter::writeFromDocument(QPDF& doc, QPDFObjGen og, int number) {
  QPDFObjectHandle object = doc.getObject(og);
  if (!object.isStream()) {
    std::string body;
    unparseInto(body, object, 0);
    writeObject(number, body);
    return;
  }
  QPDFObjectHandle dict = object.getDict();
  std::string entries;  // each entry after a space; writeStream puts the first one itself
  // /Length is left out because writeStream writes its own from the final data, whose size changes
  // when it is compressed below.
  entriesInto(entries, dict, 0, "/Length");
  // As stored: encoded data keeps its filters; data stored plain is compressed on the way.
  std::shared_ptr<Buffer> raw = object.getRawStreamData();
  std::string_view data;
  if (raw) data = {reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize()};
  std::string packed;
  if (!data.empty() && !dict.hasKey("/Filter") && !dict.hasKey("/DecodeParms")) {
    packed = flate(data);
    data = packed;
    entries += " /Filter /FlateDecode";
  }
  // Drops the leading space: " /Type /XObject" is passed on as "/Type /XObject". The guard covers
  // a dictionary with no entries.
  writeStream(number, std::string_view(entries).substr(entries.empty() ? 0 : 1), data);
}

void StreamedPdfWriter::writeReached(QPDF& doc) {
  while (!pending_.empty()) {
    // Copied and popped before writing, because writing this object can append to pending_ and
    // move its storage.
    const auto [og, number] = pending_.back();
    pending_.pop_back();
    writeFromDocument(doc, og, number);
  }
}

void StreamedPdfWriter::finish(int root, std::string_view version) {
  // A number handed out but never filled would be a hole in the table.
  for (size_t i = 0; i < offsets_.size(); ++i) {
    if (offsets_[i] < 0) writeObject(static_cast<int>(i) + 1, "null");
  }
  // Taken before the table's first byte goes out; startxref must give exactly this position.
  const int64_t xref = offset_;
  put(fmt::format("xref\n0 {}\n0000000000 65535 f \n", offsets_.size() + 1));
  // Each entry has to be exactly 20 bytes, as readers find object n by multiplication: ten digits,
  // a space, five digits, a space, the letter, a space and the newline. Offset 15 becomes
  // "0000000015 00000 n ".
  for (int64_t at : offsets_) put(fmt::format("{:010} 00000 n \n", at));
  std::random_device random;
  std::string id;
  // Four times eight hex digits make a 16-byte identifier. It is used for both halves of /ID,
  // which are equal in a newly made file.
  for (int i = 0; i < 4; ++i) id += fmt::format("{:08x}", static_cast<uint32_t>(random()));
  put(fmt::format("trailer\n<< /Size {} /Root {} 0 R /ID [<{}><{}>] >>\nstartxref\n{}\n%%EOF\n",
                  offsets_.size() + 1, root, id, id, xref));
  flush();
  // Both sides are digit, dot, digit, so text order is version order: "1.5" is patched in, while
  // "1.3" or "1.2" leaves the header alone. Three bytes replace three, so no recorded offset
  // shifts. The flush has to come first, or a header still in the buffer would later overwrite the
  // patch.
  if (plainVersion(version) && version > kHeader.substr(kVersionAt, 3)) {
    if (::pwrite(fd_.get(), version.data(), version.size(), kVersionAt) !=
        static_cast<ssize_t>(version.size())) {
      throwErrno("write");
    }
  }
  // Some file systems report a failed write only at close, so the result counts as a write error
  // too.
  if (fd_.close() != 0) throwErrno("close");
}

}  // namespace tarvex::pageimport
