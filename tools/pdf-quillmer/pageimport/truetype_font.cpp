/*
 * Shapes text with a TrueType font and embeds the glyphs it used in a PDF as a composite font.
 * fromSharedBytes checks the file and sets up HarfBuzz objects over the shared bytes. Each shape
 * call returns glyphs in font units and adds to two records: the glyph ids used and the text a
 * glyph stands for. writeInto cuts the subset, lists widths and builds the map back to text from
 * those records, so it belongs after the last shape call. Glyph ids stay those of the source font
 * throughout, and the PDF's codes, widths and text map depend on that.
 */
#include "pageimport/truetype_font.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>

#include <fmt/format.h>
#include <hb-ot.h>
#include <hb-subset.h>
#include <hb.h>

#include "base/number_text.hpp"
#include "pageimport/utf8_text.hpp"
#include "pdf/qpdf_io.hpp"

namespace tarvex::pageimport {
namespace {

// Lets unique_ptr release HarfBuzz objects. Their destroy functions drop one reference, so a blob
// that a face still uses outlives its own pointer here.
template <class T, void (*Destroy)(T*)>
struct HbDeleter {
  void operator()(T* p) const { Destroy(p); }
};
using BlobPtr = std::unique_ptr<hb_blob_t, HbDeleter<hb_blob_t, hb_blob_destroy>>;
using FacePtr = std::unique_ptr<hb_face_t, HbDeleter<hb_face_t, hb_face_destroy>>;
using FontPtr = std::unique_ptr<hb_font_t, HbDeleter<hb_font_t, hb_font_destroy>>;
using BufferPtr = std::unique_ptr<hb_buffer_t, HbDeleter<hb_buffer_t, hb_buffer_destroy>>;
using SubsetInputPtr =
    std::unique_ptr<hb_subset_input_t, HbDeleter<hb_subset_input_t, hb_subset_input_destroy>>;

constexpr hb_tag_t kGlyfTag = HB_TAG('g', 'l', 'y', 'f');
constexpr hb_tag_t kHeadTag = HB_TAG('h', 'e', 'a', 'd');
constexpr hb_tag_t kPostTag = HB_TAG('p', 'o', 's', 't');
// Layout and colour tables a PDF viewer never reads: dropping them keeps the subset small.
constexpr hb_tag_t kDroppedTables[] = {
    HB_TAG('G', 'S', 'U', 'B'), HB_TAG('G', 'P', 'O', 'S'), HB_TAG('G', 'D', 'E', 'F'),
    HB_TAG('m', 'o', 'r', 'x'), HB_TAG('k', 'e', 'r', 'x'), HB_TAG('k', 'e', 'r', 'n'),
    HB_TAG('D', 'S', 'I', 'G'), HB_TAG('J', 'S', 'T', 'F'), HB_TAG('B', 'A', 'S', 'E')};
constexpr int kToUnicodeChunk = 100;  // bfchar entries per block, the CMap format's limit
// The descriptor's symbolic bit: the font is not limited to the standard Latin character set.
constexpr int kFontDescriptorFlagSymbolic = 4;

// Returns a copy because the table's blob is released on return. A missing table gives an empty
// string, which readInt16 and the size check on `post` turn into zeros.
std::string tableBytes(hb_face_t* face, hb_tag_t tag) {
  BlobPtr blob(hb_face_reference_table(face, tag));
  unsigned length = 0;
  const char* data = hb_blob_get_data(blob.get(), &length);
  return data == nullptr ? std::string() : std::string(data, length);
}

// Whether the face has the table, without copying it (a large font's outlines run to megabytes).
bool hasTable(hb_face_t* face, hb_tag_t tag) {
  BlobPtr blob(hb_face_reference_table(face, tag));
  return hb_blob_get_length(blob.get()) > 0;
}

// Font tables are big-endian. The cast to int16_t brings back the sign: bytes FF 38 make 0xFF38,
// which is -200. A read past the end gives 0.
int readInt16(const std::string& table, size_t offset) {
  if (table.size() < offset + 2) return 0;
  const auto hi = static_cast<unsigned char>(table[offset]);
  const auto lo = static_cast<unsigned char>(table[offset + 1]);
  return static_cast<int16_t>(static_cast<uint16_t>((hi << 8) | lo));
}

std::string utf16Hex(const std::u32string& text) {
  std::string out;
  for (char32_t cp : text) {
    // Code points beyond the 16-bit range need a surrogate pair: U+1F600 leaves v = 0xF600, giving
    // D83D and DE00, while U+AC00 is simply "AC00".
    if (cp >= 0x10000) {
      const char32_t v = cp - 0x10000;
      out += fmt::format("{:04X}{:04X}", 0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF));
    } else {
      out += fmt::format("{:04X}", static_cast<unsigned>(cp));
    }
  }
  return out;
}

// Six capital letters that name the subset, the same for the same glyph set.
std::string subsetTag(const std::set<uint32_t>& gids) {
  // Mixes the ids into a 64-bit hash with wrapping arithmetic, then takes six base-26 digits as
  // letters. The set iterates in ascending order, so the order in which glyphs were first used
  // does not change the tag.
  uint64_t h = 1469598103934665603ull;
  for (uint32_t g : gids) h = (h ^ g) * 1099511628211ull;
  std::string tag(6, 'A');
  for (char& ch : tag) {
    ch = static_cast<char>('A' + h % 26);
    h /= 26;
  }
  return tag;
}

// A PostScript-name-safe spelling: no white space or delimiters.
std::string safeFontName(std::string name) {
  // "Nanum Gothic" becomes "NanumGothic". Bytes outside printable ASCII are dropped as well, so a
  // name written wholly in Hangul ends as "EmbeddedFont".
  std::string out;
  for (char ch : name) {
    const auto u = static_cast<unsigned char>(ch);
    if (u > 0x20 && u < 0x7F &&
        std::string_view("()<>[]{}/%#").find(ch) == std::string_view::npos) {
      out += ch;
    }
  }
  return out.empty() ? std::string("EmbeddedFont") : out;
}

}  // namespace

// Hands out shared ownership, so the caller can go on reading the bytes after the lock is
// released.
std::shared_ptr<const std::string> FontSubsets::find(const std::string& key) const {
  std::lock_guard lock(mu_);
  auto it = files_.find(key);
  return it == files_.end() ? nullptr : it->second;
}

void FontSubsets::keep(const std::string& key, std::shared_ptr<const std::string> file) {
  if (!file) return;
  std::lock_guard lock(mu_);
  // The first subset kept under a key stays. One that would push the total over kMaxBytes is
  // dropped silently, which costs only another cut on the next miss, as nothing is evicted to make
  // room.
  if (files_.contains(key) || bytes_ + file->size() > kMaxBytes) return;
  bytes_ += file->size();
  files_.emplace(key, std::move(file));
}

struct TrueTypeFont::Impl {
  // The blob reads these in place (declared first); shared by the fonts of one batch's documents.
  std::shared_ptr<const std::string> bytes;
  std::shared_ptr<FontSubsets> subsets;  // of `bytes`, shared with those fonts; may be null
  unsigned faceIndex = 0;
  BlobPtr blob;
  FacePtr face;
  FontPtr font;
  // Replaced when the font is loaded and held at 1 or more there, so toPdfUnits never divides by
  // zero.
  unsigned upem = 1000;
  bool isCollection = false;
  std::map<uint32_t, std::u32string> toUnicode;  // first text seen for each glyph
  // Glyph 0, .notdef, is in from the start, so a subset and its width list include it even when no
  // text was shaped.
  std::set<uint32_t> usedGids{0};

  // PDF glyph space has 1000 units to the em: with upem 2048, an advance of 1024 becomes 500.
  double toPdfUnits(double fontUnits) const { return fontUnits * 1000.0 / upem; }

  // What a subset keeps, as the subsetter is told it below.
  std::string subsetKey(const std::set<uint32_t>& gids) const {
    std::string key = fmt::format("{}|", faceIndex);
    for (uint32_t g : gids) key += fmt::format("{},", g);
    key += '|';
    for (const auto& [gid, text] : toUnicode) {
      if (text.size() == 1) key += fmt::format("{},", static_cast<uint32_t>(text.front()));
    }
    return key;
  }

  Result<std::string> fontFile(const std::set<uint32_t>& gids) const {
    if (!subsets) return cutFontFile(gids);
    const std::string key = subsetKey(gids);
    if (auto kept = subsets->find(key)) return *kept;
    auto file = cutFontFile(gids);
    // Only a successful result is kept, so a failed cut is tried again next time.
    if (file) subsets->keep(key, std::make_shared<const std::string>(*file));
    return file;
  }

  // Asks HarfBuzz for a font file holding just the given glyphs. If that yields nothing, a
  // single-font file is embedded whole, which is larger but still has the same glyph ids.
  Result<std::string> cutFontFile(const std::set<uint32_t>& gids) const {
    SubsetInputPtr input(hb_subset_input_create_or_fail());
    if (input) {
      for (uint32_t g : gids) hb_set_add(hb_subset_input_glyph_set(input.get()), g);
      hb_set_t* unicodes = hb_subset_input_unicode_set(input.get());
      for (const auto& [gid, text] : toUnicode) {
        // The unicode set holds single code points, so a ligature's text such as "fi" cannot go
        // in; its glyph is kept through the glyph set above.
        if (text.size() == 1) hb_set_add(unicodes, text.front());
      }
      hb_set_t* drop = hb_subset_input_set(input.get(), HB_SUBSET_SETS_DROP_TABLE_TAG);
      for (hb_tag_t tag : kDroppedTables) hb_set_add(drop, tag);
      // Without this flag the subsetter renumbers glyphs, and the ids returned by shape, the /W
      // array and the text map would all point at the wrong ones.
      hb_subset_input_set_flags(input.get(), HB_SUBSET_FLAGS_RETAIN_GIDS);
      FacePtr subset(hb_subset_or_fail(face.get(), input.get()));
      if (subset) {
        BlobPtr out(hb_face_reference_blob(subset.get()));
        unsigned length = 0;
        const char* data = hb_blob_get_data(out.get(), &length);
        if (data != nullptr && length > 0) return std::string(data, length);
      }
    }
    // A collection cannot be embedded whole: one face has to be cut out of it.
    if (isCollection) return fail(ErrorKind::damaged, "글꼴 모음에서 글꼴을 떼어 내지 못했습니다");
    return *bytes;
  }
};

TrueTypeFont::TrueTypeFont(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TrueTypeFont::TrueTypeFont(TrueTypeFont&&) noexcept = default;
TrueTypeFont& TrueTypeFont::operator=(TrueTypeFont&&) noexcept = default;
TrueTypeFont::~TrueTypeFont() = default;

Result<TrueTypeFont> TrueTypeFont::fromBytes(std::string bytes, unsigned faceIndex) {
  return fromSharedBytes(std::make_shared<const std::string>(std::move(bytes)), faceIndex);
}

Result<TrueTypeFont> TrueTypeFont::fromSharedBytes(std::shared_ptr<const std::string> bytes,
                                                   unsigned faceIndex,
                                                   std::shared_ptr<FontSubsets> subsets) {
  if (!bytes) return fail(ErrorKind::damaged, "글꼴 파일이 아닙니다");
  auto impl = std::make_unique<Impl>();
  impl->bytes = std::move(bytes);
  impl->subsets = std::move(subsets);
  impl->faceIndex = faceIndex;
  if (impl->bytes->size() < 12) return fail(ErrorKind::damaged, "글꼴 파일이 아닙니다");
  // "ttcf" is the tag that opens a font collection; faceIndex then selects one of its fonts.
  impl->isCollection = impl->bytes->compare(0, 4, "ttcf") == 0;
  // Read-only mode without a destroy callback means HarfBuzz neither copies nor frees the data.
  // Impl holds `bytes` for that reason, and moving a TrueTypeFont moves only the pointer to Impl,
  // so the address stays valid.
  impl->blob.reset(hb_blob_create(impl->bytes->data(), static_cast<unsigned>(impl->bytes->size()),
                                  HB_MEMORY_MODE_READONLY, nullptr, nullptr));
  impl->face.reset(hb_face_create(impl->blob.get(), faceIndex));
  // HarfBuzz returns an empty face instead of null for data it cannot parse, so the glyph count is
  // the test for a usable font.
  if (hb_face_get_glyph_count(impl->face.get()) == 0)
    return fail(ErrorKind::damaged, "글꼴 파일이 아닙니다");
  // writeInto embeds the file as /FontFile2 under a CIDFontType2 font, which calls for glyf
  // outlines; a font with only CFF outlines is turned away here.
  if (!hasTable(impl->face.get(), kGlyfTag)) {
    return fail(ErrorKind::unsupported, "TrueType 윤곽선이 없는 글꼴입니다");
  }
  impl->upem = std::max(1u, hb_face_get_upem(impl->face.get()));
  impl->font.reset(hb_font_create(impl->face.get()));
  // With the scale equal to the em size, advances, offsets and metrics come out in the font's own
  // units, and toPdfUnits is the one conversion needed.
  hb_font_set_scale(impl->font.get(), static_cast<int>(impl->upem), static_cast<int>(impl->upem));
  return TrueTypeFont(std::move(impl));
}

unsigned TrueTypeFont::unitsPerEm() const {
  return impl_->upem;
}

// Reads the unshaped width in font units without marking the glyph as used, so asking for it does
// not put the glyph in the subset.
int32_t TrueTypeFont::defaultAdvance(uint32_t gid) const {
  return hb_font_get_glyph_h_advance(impl_->font.get(), gid);
}

std::vector<ShapedGlyph> TrueTypeFont::shape(std::string_view utf8) {
  BufferPtr buffer(hb_buffer_create());
  hb_buffer_add_utf8(buffer.get(), utf8.data(), static_cast<int>(utf8.size()), 0,
                     static_cast<int>(utf8.size()));
  // Sets direction, script and language from the text itself; hb_shape needs a direction before it
  // can run.
  hb_buffer_guess_segment_properties(buffer.get());
  hb_shape(impl_->font.get(), buffer.get(), nullptr, 0);
  unsigned count = 0;
  const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer.get(), &count);
  const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer.get(), &count);

  // Cluster values are byte offsets into `utf8`; a cluster's text runs to the next larger one.
  std::set<uint32_t> starts;
  // Collected in a sorted set first, because right-to-left text yields glyphs with falling cluster
  // values and the next glyph need not be the next cluster.
  for (unsigned i = 0; i < count; ++i) starts.insert(infos[i].cluster);
  std::set<uint32_t> mappedClusters;
  std::vector<ShapedGlyph> out;
  out.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    const uint32_t gid = infos[i].codepoint;
    out.push_back({gid, positions[i].x_advance, positions[i].x_offset});
    // Recorded for every glyph, including those skipped below for the text map, since each of them
    // has to be in the embedded file.
    impl_->usedGids.insert(gid);
    // Only the first glyph of a cluster carries its text, so a ligature copies as its letters.
    const uint32_t start = infos[i].cluster;
    if (!mappedClusters.insert(start).second) continue;
    auto next = starts.upper_bound(start);
    // For "가a" the clusters start at 0 and 3, so the first glyph takes bytes 0 to 3 and the second
    // runs to the end at 4. An "fi" ligature has the single start 0 and takes both letters.
    const size_t end = next == starts.end() ? utf8.size() : *next;
    // .notdef stands for every character the font lacks; it maps to no text.
    if (gid == 0 || start >= utf8.size() || impl_->toUnicode.contains(gid)) continue;
    std::u32string text = decodeUtf8(utf8.substr(start, end - start));
    if (!text.empty()) impl_->toUnicode.emplace(gid, std::move(text));
  }
  return out;
}

// Fills the caller's `type0` in place, so references already made to it stay good. Glyphs shaped
// after this call are not in what it writes. Exceptions thrown on the way are turned into a failed
// Status.
Status TrueTypeFont::writeInto(QPDF& pdf, QPDFObjectHandle type0) const {
  try {
    const Impl& f = *impl_;
    // Done before anything is added to `pdf`, so a font that cannot be cut leaves the document
    // untouched.
    auto fileBytes = f.fontFile(f.usedGids);
    if (!fileBytes) return std::unexpected(fileBytes.error());

    std::string postscript;
    {
      // HarfBuzz takes the buffer size in `length` and returns the number of bytes written,
      // without the terminator. A font lacking this name gives 0, and safeFontName then supplies
      // its fallback.
      unsigned length = 128;
      std::vector<char> name(length + 1, '\0');
      hb_ot_name_get_utf8(f.face.get(), HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &length,
                          name.data());
      postscript = safeFontName(std::string(name.data(), length));
    }
    const std::string baseFont = "/" + subsetTag(f.usedGids) + "+" + postscript;

    const std::string head = tableBytes(f.face.get(), kHeadTag);
    const std::string post = tableBytes(f.face.get(), kPostTag);
    hb_position_t ascender = 0, descender = 0, capHeight = 0;
    hb_ot_metrics_get_position(f.font.get(), HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, &ascender);
    hb_ot_metrics_get_position(f.font.get(), HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, &descender);
    // Not every font records a capital height; the ascender stands in so that the entry is not
    // left at zero.
    if (!hb_ot_metrics_get_position(f.font.get(), HB_OT_METRICS_TAG_CAP_HEIGHT, &capHeight)) {
      capHeight = ascender;
    }
    // post: italic angle as 16.16 fixed at offset 4.
    const double italicAngle =
        post.size() >= 8 ? readInt16(post, 4) + (static_cast<unsigned char>(post[6]) * 256 +
                                                 static_cast<unsigned char>(post[7])) /
                                                    65536.0
                         : 0.0;
    auto pdfUnits = [&](double v) { return QPDFObjectHandle::newReal(f.toPdfUnits(v), 2); };

    QPDFObjectHandle fontFile = pdf.newStream(*fileBytes);
    // /Length1 is the font program's size before any stream filter, so it is taken from the bytes
    // themselves.
    fontFile.getDict().replaceKey(
        "/Length1", QPDFObjectHandle::newInteger(static_cast<long long>(fileBytes->size())));

    QPDFObjectHandle descriptor = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    descriptor.replaceKey("/Type", QPDFObjectHandle::newName("/FontDescriptor"));
    descriptor.replaceKey("/FontName", QPDFObjectHandle::newName(baseFont));
    descriptor.replaceKey("/Flags", QPDFObjectHandle::newInteger(kFontDescriptorFlagSymbolic));
    descriptor.replaceKey("/FontBBox",
                          QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{
                              pdfUnits(readInt16(head, 36)), pdfUnits(readInt16(head, 38)),
                              pdfUnits(readInt16(head, 40)), pdfUnits(readInt16(head, 42))}));
    descriptor.replaceKey("/ItalicAngle", QPDFObjectHandle::newReal(italicAngle, 2));
    descriptor.replaceKey("/Ascent", pdfUnits(ascender));
    descriptor.replaceKey("/Descent", pdfUnits(descender));
    descriptor.replaceKey("/CapHeight", pdfUnits(capHeight));
    descriptor.replaceKey("/StemV", QPDFObjectHandle::newInteger(80));
    descriptor.replaceKey("/FontFile2", fontFile);

    // /W as runs of consecutive glyph ids: c [w1 w2 ...].
    std::vector<QPDFObjectHandle> widths;
    std::vector<QPDFObjectHandle> run;
    uint32_t runStart = 0;
    uint32_t previous = 0;
    // Glyphs 0, 5, 6 and 9 give 0 [w0] 5 [w5 w6] 9 [w9]. The set is sorted, so one pass finds each
    // run, and an empty run writes nothing.
    auto closeRun = [&] {
      if (run.empty()) return;
      widths.push_back(QPDFObjectHandle::newInteger(runStart));
      widths.push_back(QPDFObjectHandle::newArray(run));
      run.clear();
    };
    for (uint32_t gid : f.usedGids) {
      if (!run.empty() && gid != previous + 1) closeRun();
      if (run.empty()) runStart = gid;
      run.push_back(pdfUnits(hb_font_get_glyph_h_advance(f.font.get(), gid)));
      previous = gid;
    }
    // The loop closes a run only on meeting a gap, so the last one is still open here.
    closeRun();

    QPDFObjectHandle systemInfo =
        QPDFObjectHandle::parse("<< /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>");
    QPDFObjectHandle cidFont = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    cidFont.replaceKey("/Type", QPDFObjectHandle::newName("/Font"));
    cidFont.replaceKey("/Subtype", QPDFObjectHandle::newName("/CIDFontType2"));
    cidFont.replaceKey("/BaseFont", QPDFObjectHandle::newName(baseFont));
    cidFont.replaceKey("/CIDSystemInfo", systemInfo);
    cidFont.replaceKey("/FontDescriptor", descriptor);
    cidFont.replaceKey("/W", QPDFObjectHandle::newArray(widths));
    // Together with /Identity-H below, this makes the two-byte code in the page text, the CID and
    // the glyph id the same number, which holds because the subset retains its ids.
    cidFont.replaceKey("/CIDToGIDMap", QPDFObjectHandle::newName("/Identity"));

    std::string cmap =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    // Copied into a vector so that blocks can be cut by index; the pointers refer to texts in
    // toUnicode, which does not change during this const call.
    std::vector<std::pair<uint32_t, const std::u32string*>> entries;
    for (const auto& [gid, text] : f.toUnicode) entries.emplace_back(gid, &text);
    for (size_t i = 0; i < entries.size(); i += kToUnicodeChunk) {
      // 250 entries make blocks of 100, 100 and 50. The count in front of beginbfchar must match
      // the lines that follow, and an empty map writes no block at all.
      const size_t n = std::min(entries.size() - i, static_cast<size_t>(kToUnicodeChunk));
      cmap += fmt::format("{} beginbfchar\n", n);
      for (size_t k = i; k < i + n; ++k) {
        cmap += fmt::format("<{:04X}> <{}>\n", entries[k].first, utf16Hex(*entries[k].second));
      }
      cmap += "endbfchar\n";
    }
    cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";

    type0.replaceKey("/Type", QPDFObjectHandle::newName("/Font"));
    type0.replaceKey("/Subtype", QPDFObjectHandle::newName("/Type0"));
    type0.replaceKey("/BaseFont", QPDFObjectHandle::newName(baseFont));
    type0.replaceKey("/Encoding", QPDFObjectHandle::newName("/Identity-H"));
    type0.replaceKey("/DescendantFonts",
                     QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{cidFont}));
    type0.replaceKey("/ToUnicode", pdf.newStream(cmap));
    return ok();
  } catch (const std::exception& e) {
    return fail(pdf::qpdfError(e).kind,
                fmt::format("글꼴을 PDF에 넣지 못했습니다: {}", pdf::describeQpdfError(e)));
  }
}

}  // namespace tarvex::pageimport
