// Mutated content bytes through the tokenizer, the segmenter and the object engine: every input
// ends in a list or an error, never a crash or a hang. The seeds are the shapes the readers know
// (text, paths, clips, inline images, forms, marks); the mutations flip, insert, cut and repeat
// bytes with a fixed generator, so a failure replays.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "pageimport/single_page_context.hpp"
#include "pageobjects/content_object_edit.hpp"
#include "pageobjects/content_stream_edit.hpp"
#include "pageobjects/fragile_page_edit.hpp"
#include "pageobjects/object_engine.hpp"
#include "pageobjects/object_splice_edit.hpp"

namespace tarvex::pageobjects {
namespace {

// Counts the untouched seed as well: 7 seeds at 400 rounds give the first test 2800 contents.
constexpr int kMutationsPerSeed = 400;

// These become strings from plain char pointers, so a zero byte would cut a seed short; zero bytes
// come from the mutator instead. The last seed has more Q than q even before it is mutated.
const char* const kSeeds[] = {
    "BT /F1 12 Tf 72 700 Td (He\\(llo) Tj [(a) -20 <0041>] TJ 0 -14 TD T* (x) ' 1 2 (y) \" ET",
    "q 2 0 0 2 10 20 cm 0 0 m 10 0 l 10 5 10 5 0 5 c 0 0 1 1 v 1 1 2 2 y h B* Q",
    "q 0 0 9 9 re W n /Sh1 sh Q 0 0 9 9 re W* f",
    "q 9 0 0 9 0 0 cm BI /W 2 /H 1 /BPC 8 /CS /RGB ID \x01\x02\x03\x04\x05\x06 EI Q",
    "/OC /L1 BDC q /Fm1 Do Q EMC /P << /MCID 0 >> BDC /Im1 Do EMC",
    "/GS1 gs /CS1 cs 0.5 scn 1 0 0 RG 0.1 0.2 0.3 0.4 k 3 w 0 0 5 5 re S",
    "q q q Q Q Q Q Q (unclosed [ << /A 1 >> /N Do",
};

// A xorshift generator and the mutations built on it. Each draw advances the state, so an extra
// draw in one step changes the mutants that follow.
class Mutator {
 public:
  // A xorshift state of zero would stay zero, so the low bit is forced on. Seeds 6 and 7 therefore
  // give the same sequence.
  explicit Mutator(uint64_t seed) : state_(seed | 1) {}
  uint64_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  size_t below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(next() % n); }

  std::string mutate(std::string s) {
    const int steps = 1 + static_cast<int>(below(4));
    // A char array and not a string literal, so the zero byte is an ordinary element and sizeof is
    // the number of choices.
    static constexpr char kInteresting[] = {'(', ')', '<', '>', '[', ']', '\\', '\0', 'Q', 'q',
                                            'E', 'I', '/', '%', '-', '.', 'e',  '\n', '{'};
    for (int i = 0; i < steps; ++i) {
      // May equal the size: a 10-byte string gives 0 to 10. Insert and resize accept the end; the
      // cases that touch an existing byte check for it first.
      const size_t pos = below(s.size() + 1);
      switch (below(5)) {
        case 0:
          if (pos < s.size()) s[pos] = static_cast<char>(next());
          break;
        case 1:
          s.insert(pos, 1, kInteresting[below(sizeof kInteresting)]);
          break;
        case 2:
          s.resize(pos);
          break;
        case 3: {
          const size_t len = below(16);
          // substr copies the bytes out before the insert shifts them, and stops at the end of the
          // string, so near the end only what is left is repeated.
          if (pos < s.size()) s.insert(pos, s.substr(pos, len));
          break;
        }
        default:
          if (pos < s.size()) s.erase(pos, 1 + below(4));
          break;
      }
    }
    return s;
  }

 private:
  uint64_t state_;
};

// Resources that let the mutants reach fonts, forms (one of them painting itself), images,
// shadings, colour spaces and graphics states.
QPDFObjectHandle fuzzResources(QPDF& pdf) {
  // The form is made before the dictionary that names it, because its own resources point back to
  // it. Such a loop needs an indirect object.
  QPDFObjectHandle self =
      pdf.makeIndirectObject(QPDFObjectHandle::newStream(&pdf, "0 0 1 1 re f /Fm1 Do"));
  QPDFObjectHandle resources = QPDFObjectHandle::parse(
      "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> "
      "/ExtGState << /GS1 << /ca 0.5 >> >> "
      "/ColorSpace << /CS1 [/Indexed /DeviceRGB 1 <ff000000ff00>] >> "
      "/Shading << /Sh1 << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] >> >> >>");
  QPDFObjectHandle image =
      pdf.makeIndirectObject(QPDFObjectHandle::newStream(&pdf, std::string("\xff\xff\xff", 3)));
  image.replaceDict(QPDFObjectHandle::parse(
      "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 "
      "/ColorSpace /DeviceRGB >>"));
  QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
  xobjects.replaceKey("/Fm1", self);
  xobjects.replaceKey("/Im1", image);
  // replaceDict swaps the whole dictionary, so /Resources has to be added after it or it would be
  // lost.
  self.replaceDict(QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Form /BBox [0 0 9 9] >>"));
  QPDFObjectHandle formResources = QPDFObjectHandle::newDictionary();
  formResources.replaceKey("/XObject", xobjects);
  self.getDict().replaceKey("/Resources", formResources);
  resources.replaceKey("/XObject", xobjects);
  return resources;
}

TEST(ContentFuzz, MutatedContentNeverCrashesOrHangs) {
  QPDF pdf;
  pdf.emptyPDF();
  QPDFObjectHandle resources = fuzzResources(pdf);
  int lists = 0;
  int errors = 0;
  for (size_t seed = 0; seed < std::size(kSeeds); ++seed) {
    Mutator mutator(0x9E3779B97F4A7C15ull * (seed + 1));
    for (int i = 0; i < kMutationsPerSeed; ++i) {
      // Round 0 runs the seed as it is. Later rounds mutate the seed again and not the last
      // mutant, so damage stays within four steps.
      const std::string content = i == 0 ? kSeeds[seed] : mutator.mutate(kSeeds[seed]);
      auto segmented = segmentContentObjects(content);
      segmented ? ++lists : ++errors;
      if (segmented) {
        for (const ContentObj& o : *segmented) {
          const int from = o.kind == ContentObjKind::text ? o.btFrom : o.wrapFrom;
          const int to = o.kind == ContentObjKind::text ? o.btTo : o.wrapTo;
          ASSERT_GE(from, 0) << content;
          ASSERT_LE(to, static_cast<int>(content.size())) << content;
        }
      }
      // The walk has no error result, so it is checked on contents the segmenter refused as well.
      const PageObjectWalk walk = walkContentObjects(content, resources);
      for (const EngineObject& o : walk.objects) {
        ASSERT_GE(o.from, 0) << content;
        ASSERT_LE(o.to, static_cast<int>(content.size())) << content;
        // Fm1 paints itself, so the descent has to stop somewhere; no object may lie deeper than
        // 8.
        ASSERT_LE(o.depth, 8) << content;
      }
    }
  }
  // The mutants reach both outcomes, so neither path went untried.
  EXPECT_GT(lists, 0);
  EXPECT_GT(errors, 0);
}

// Every edit route over mutated pages: each answers new bytes or an error, and never writes
// outside the content it was given.
TEST(ContentFuzz, EditsOfMutatedPagesNeverCrash) {
  // 400 / 8 gives 50 pages a seed. Four paths and two actions then run each of the three edit
  // routes 8 times on a page.
  constexpr int kEveryNth = 8;
  int edited = 0;
  for (size_t seed = 0; seed < std::size(kSeeds); ++seed) {
    Mutator mutator(0x2545F4914F6CDD1Dull * (seed + 1));
    for (int i = 0; i < kMutationsPerSeed; i += kEveryNth) {
      const std::string content = i == 0 ? kSeeds[seed] : mutator.mutate(kSeeds[seed]);
      if (auto objects = segmentContentObjects(content)) {
        std::set<size_t> all;
        for (size_t k = 0; k < objects->size(); ++k) all.insert(k);
        (void)rewriteContentObjects(content, *objects, all, PdfMatrix::translate(3, 4));
      }
      (void)findTopLevelQBlocks(content);
      QPDF pdf;
      pdf.emptyPDF();
      QPDFObjectHandle page = pdf.makeIndirectObject(
          QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 100 100] >>"));
      // Built anew for each page, since qpdf objects belong to the document they were made in.
      page.replaceKey("/Resources", fuzzResources(pdf));
      page.replaceKey("/Contents",
                      pdf.makeIndirectObject(QPDFObjectHandle::newStream(&pdf, content)));
      pdf.addPage(page, false);
      auto bytes = pageimport::writeContextBytes(pdf);
      ASSERT_TRUE(bytes.has_value());
      // Two top-level objects and two children inside forms. A mutant may lack them; the error
      // that follows is an accepted answer.
      for (const std::vector<int64_t>& path : {std::vector<int64_t>{0}, {1}, {0, 0}, {2, 1}}) {
        for (const objectEditAction& action :
             {objectEditAction(objectEditDelete{}), objectEditAction(objectEditMove{2, -3})}) {
          if (auto out = applyObjectSpliceEdit(*bytes, {{path, ""}}, action)) {
            ++edited;
            EXPECT_GE(out->size(), 8u);
          }
          (void)applyFragilePageObjectEdit(*bytes, {{path, ""}}, action);
          (void)applyContentStreamObjectEdit(*bytes, {{path, ""}}, action);
        }
      }
    }
  }
  // Errors pass silently in the loop, so this is what shows that some edits went through.
  EXPECT_GT(edited, 0);
}

}  // namespace
}  // namespace tarvex::pageobjects
