/*
 * Recognises pages that show a single image and reads that image out of the PDF.
 * readDirectPageImage and readPageImageStraight run the same templates over their own object
 * models: page facts and content are gathered, text and look-changing graphics states refused, and
 * then a plain paint is followed through nested forms, or the page's sole image is taken. A page
 * that does not qualify is a successful answer with `found` false, while an error means that
 * something could not be read. The remaining functions turn answers into base64 text, fetch a
 * stored one or decode one to pixels.
 */
#include "rendering/page_main_image.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "base/base64_text.hpp"
#include "base/rotation.hpp"
#include "pdf/direct_handles.hpp"
#include "pdf/page_tree_walk.hpp"
#include "pdf/qpdf_io.hpp"
#include "rendering/page_image_codec.hpp"
#include "rendering/page_image_extract.hpp"
#include "rendering/page_image_recognition.hpp"

namespace tarvex::rendering {
namespace {

// Every step below is written once over either object model, `H`: qpdf's handles of a parsed
// document, or the straight reader's (pdf/direct_handles.hpp), so a page the straight reader
// reads is recognised by the very rules the parse is.

constexpr int kMaxUnwrappedForms = 3;

// `stream` has a meaning just when `found` is true.
template <class H>
struct Resolved {
  H stream;
  bool found = false;
};

// lookupResourceStream: the XObject named by the paint, when it is an indirect stream.
template <class H>
Result<Resolved<H>> lookupResourceStream(H resources, const std::string& name) {
  H xobjects = resources.getKey("/XObject");
  if (!xobjects.isDictionary()) return Resolved<H>{};
  // Names may come with or without their slash, so the bare spelling is tried first and the one
  // with a slash second.
  const std::string bare = name.starts_with('/') ? name.substr(1) : name;
  H value = xobjects.getKey(bare);
  if (value.isNull()) value = xobjects.getKey("/" + bare);
  if (!value.isIndirect() || !value.isStream()) return Resolved<H>{};
  return Resolved<H>{value, true};
}

template <class H>
std::string subtypeOf(H stream) {
  // Names keep their slash, so callers compare with "/Image" and "/Form". A missing subtype gives
  // an empty string, which matches neither.
  H subtype = stream.getDict().getKey("/Subtype");
  return subtype.isName() ? subtype.getName() : std::string();
}

// A soft mask or constant transparency set through "gs" changes what the image looks like.
template <class H>
bool graphicsStatesChangeLook(H resources) {
  H states = resources.getKey("/ExtGState");
  if (!states.isDictionary()) return false;
  // Looks at each state the resources list, whether or not the content selects it, so an unused
  // state can refuse a page but a used one is not missed.
  for (const std::string& key : states.getKeys()) {
    H state = states.getKey(key);
    if (!state.isDictionary()) continue;
    H mask = state.getKey("/SMask");
    if (!mask.isNull() && !(mask.isName() && mask.getName() == "/None")) return true;
    // /CA is the opacity of strokes and /ca that of everything else; 1 is opaque, so 0.99 already
    // refuses.
    for (const char* alpha : {"/CA", "/ca"}) {
      H a = state.getKey(alpha);
      if (a.isNumber() && a.getNumericValue() < 1.0) return true;
    }
    H blend = state.getKey("/BM");
    // /Compatible is an older name for /Normal, so neither changes the look.
    if (blend.isName() && blend.getName() != "/Normal" && blend.getName() != "/Compatible") {
      return true;
    }
  }
  return false;
}

// When found, `matrix` leads from the inner object's unit square or form space straight to the
// page, with the form's own matrix worked in.
template <class H>
struct Unwrapped {
  std::string name;
  H stream;
  PdfMatrix matrix;
  bool found = false;
};

// unwrapSingleImageForm: the one XObject a form paints, with the matrices combined.
template <class H>
Result<Unwrapped<H>> unwrapSingleImageForm(H form, const PdfMatrix& outer) {
  H dict = form.getDict();
  // A group may blend its content as a whole, which the bare image would not show.
  if (dict.hasKey("/Group")) return Unwrapped<H>{};
  auto content = pdf::decodeStreamLimited(form);
  if (!content) return std::unexpected(content.error());
  if (contentShowsText(*content)) return Unwrapped<H>{};
  auto paint = scanSimpleImagePaint(*content);
  if (!paint) return Unwrapped<H>{};
  PdfMatrix formMatrix;
  if (dict.hasKey("/Matrix")) {
    auto m = pdfMatrixFromObject(dict.getKey("/Matrix"));
    // A malformed matrix leaves the place unknown, so the form is refused instead of being treated
    // as if it had none.
    if (!m) return Unwrapped<H>{};
    formMatrix = *m;
  }
  // The form must bring its own resources; the page's are not used in their place.
  H resources = dict.getKey("/Resources");
  if (!resources.isDictionary() || graphicsStatesChangeLook(resources)) return Unwrapped<H>{};
  auto inner = lookupResourceStream(resources, paint->name);
  if (!inner) return std::unexpected(inner.error());
  if (!inner->found) return Unwrapped<H>{};
  const std::string subtype = subtypeOf(inner->stream);
  if (subtype != "/Image" && subtype != "/Form") return Unwrapped<H>{};
  // Applied from left to right: the paint inside the form, the form's /Matrix, then what placed
  // the form. For a form that just says "/X Do" the result is `outer` unchanged.
  return Unwrapped<H>{paint->name, inner->stream, paint->matrix * formMatrix * outer, true};
}

// The corner and size come from the /MediaBox in page units. They stay 0 without a usable box, and
// then a placed image is refused.
template <class H>
struct PageFacts {
  H resources;
  double llx = 0, lly = 0, width = 0, height = 0;
  int rotation = 0;
};

template <class H>
Result<ReadPageImage> readPlacedPageImage(const PageFacts<H>& page, const SimpleImagePaint& paint) {
  if (page.width < 1 || page.height < 1) return ReadPageImage{};
  auto resolved = lookupResourceStream(page.resources, paint.name);
  if (!resolved) return std::unexpected(resolved.error());
  if (!resolved->found) return ReadPageImage{};
  H object = resolved->stream;
  PdfMatrix matrix = paint.matrix;
  // `depth` counts the forms already opened. The image test comes before the limit, so an image
  // inside three forms is found and one inside four is not. The limit also ends forms that paint
  // each other in a circle.
  for (int depth = 0;; ++depth) {
    const std::string subtype = subtypeOf(object);
    if (subtype == "/Image") break;
    if (subtype != "/Form" || depth >= kMaxUnwrappedForms) return ReadPageImage{};
    auto unwrapped = unwrapSingleImageForm(object, matrix);
    if (!unwrapped) return std::unexpected(unwrapped.error());
    if (!unwrapped->found) return ReadPageImage{};
    object = unwrapped->stream;
    matrix = unwrapped->matrix;
  }
  if (auto box = axisAlignedImageBox(matrix)) {
    // Worked out before the image is read, so a placement that is refused costs no decoding.
    auto place =
        displayImageFractions(page.rotation, page.width, page.height, page.llx, page.lly, *box);
    if (!place) return ReadPageImage{};
    auto image = readImageStream(object, ImageStreamUse::pageImage);
    // An error or a not-found answer goes back as it is; the fields below belong to found images.
    if (!image || !image->image.found) return image;
    // Both turns add up: 270 from the matrix and 180 from the page make 450, reported as 90.
    image->image.contentRotation = (box->rotation + page.rotation) % 360;
    image->image.hasPlace = true;
    image->image.placeLeft = place->left;
    image->image.placeBottom = place->bottom;
    image->image.placeRight = place->right;
    image->image.placeTop = place->top;
    return image;
  }
  // For a slightly tilted image the place stays unset, and the tilt is reported apart from the
  // whole quarter turns.
  if (auto skew = smallPageImageSkew(matrix, page.width, page.height)) {
    auto image = readImageStream(object, ImageStreamUse::pageImage);
    if (!image || !image->image.found) return image;
    image->image.contentRotation = (skew->rotation + page.rotation) % 360;
    image->image.contentSkew = skew->skew;
    return image;
  }
  return ReadPageImage{};
}

// The page's content streams decoded and joined; empty for a page without content.
template <class H>
Result<std::string> pageContent(H page) {
  H contents = page.getKey("/Contents");
  std::string out;
  const auto add = [&](H stream) -> Status {
    // Entries that are not streams, a missing /Contents included, add nothing and are no failure.
    if (!stream.isStream()) return ok();
    auto data = pdf::decodeStreamLimited(stream);
    if (!data) return std::unexpected(data.error());
    out += *data;
    // Keeps tokens of neighbouring streams apart: "Q" at one end and "q" at the next start would
    // otherwise join to "Qq".
    out += '\n';
    return ok();
  };
  if (contents.isArray()) {
    for (int i = 0; i < contents.getArrayNItems(); ++i) {
      if (auto added = add(contents.getArrayItem(i)); !added) return std::unexpected(added.error());
    }
  } else if (auto added = add(contents); !added) {
    return std::unexpected(added.error());
  }
  return out;
}

// True when every operator of the content only sets graphics state or paints an XObject, and
// exactly one XObject is painted: nothing is drawn beside or over the image.
bool contentPaintsOnlyOneXObject(std::string_view content) {
  auto tokens = tokenizePDFContent(content);
  if (!tokens) return false;
  // Operators for paths, clipping, text, shadings and inline images are absent, so one of them in
  // the content refuses the page.
  static constexpr std::string_view kState[] = {"q",  "Q",  "cm", "w",   "J",   "j", "M",  "i",
                                                "G",  "g",  "RG", "rg",  "K",   "k", "gs", "cs",
                                                "CS", "sc", "SC", "scn", "SCN", "ri"};
  int paints = 0;
  for (std::string_view token : *tokens) {
    // Numbers and names are operands here. An operand of another kind, such as a dash array, is
    // not in the list and refuses the page as well.
    if (parsePDFNumber(token) || token.front() == '/') continue;
    if (token == "Do") {
      ++paints;
    } else if (std::ranges::find(kState, token) == std::end(kState)) {
      return false;
    }
  }
  return paints == 1;
}

// The subtypes of the page's annotations a viewer shows (neither Hidden nor NoView), so the page
// can tell whether the image alone shows the page without reading the annotations itself.
template <class H>
std::vector<std::string> shownAnnotationSubtypes(H page) {
  std::vector<std::string> subtypes;
  H annots = page.getKey("/Annots");
  if (!annots.isArray()) return subtypes;
  constexpr int64_t kHidden = 2;
  constexpr int64_t kNoView = 32;
  for (int i = 0; i < annots.getArrayNItems(); ++i) {
    H annot = annots.getArrayItem(i);
    if (!annot.isDictionary()) continue;
    H flags = annot.getKey("/F");
    // A missing /F hides nothing. 4 (Print) shares no bit with 34 and is shown; 6 contains Hidden
    // and is left out.
    if (flags.isInteger() && (flags.getIntValue() & (kHidden | kNoView)) != 0) continue;
    H subtype = annot.getKey("/Subtype");
    if (!subtype.isName()) continue;
    // Drops the slash: "/Square" is answered as "Square".
    subtypes.push_back(subtype.getName().substr(1));
  }
  return subtypes;
}

template <class H>
Result<ReadPageImage> readPageImageFromContent(H page) {
  PageFacts<H> facts;
  facts.resources = pdf::inheritedPageAttribute(page, "/Resources");
  if (!facts.resources.isDictionary()) return ReadPageImage{};
  H media = pdf::inheritedPageAttribute(page, "/MediaBox");
  if (media.isRectangle()) {
    const auto box = media.getArrayAsRectangle();
    // The corners may be written in either order: [612 792 0 0] gives corner 0, 0 and size 612 x
    // 792.
    facts.llx = std::min(box.llx, box.urx);
    facts.lly = std::min(box.lly, box.ury);
    facts.width = std::abs(box.urx - box.llx);
    facts.height = std::abs(box.ury - box.lly);
  }
  H rotate = pdf::inheritedPageAttribute(page, "/Rotate");
  facts.rotation = rotate.isInteger() ? normalizeRotation(rotate.getIntValue()) : 0;

  auto content = pageContent(page);
  if (!content) return std::unexpected(content.error());
  // These two refusals come before the scan for a paint, so they cover both ways of finding the
  // image below.
  if (contentShowsText(*content)) return ReadPageImage{};
  if (graphicsStatesChangeLook(facts.resources)) return ReadPageImage{};

  auto paint = scanSimpleImagePaint(*content);
  if (paint) return readPlacedPageImage(facts, *paint);
  if (contentStreamNeedsCompositor(*content)) return ReadPageImage{};
  // Content that is not one plain paint may still show one image filling the page, but only
  // when it draws nothing else: a mark, a white patch or a clip beside the image would be lost.
  if (!contentPaintsOnlyOneXObject(*content)) return ReadPageImage{};

  // From here the image is chosen from the resources and not by the painted name. That holds
  // because one XObject is painted and the resources must offer exactly one, an image; a form
  // among them refuses the page even if it is not used.
  H xobjects = facts.resources.getKey("/XObject");
  if (!xobjects.isDictionary()) return ReadPageImage{};
  H candidate;
  int candidates = 0;
  for (const std::string& key : xobjects.getKeys()) {
    H value = xobjects.getKey(key);
    if (!value.isIndirect() || !value.isStream()) continue;
    if (subtypeOf(value) != "/Image") return ReadPageImage{};
    candidate = value;
    ++candidates;
  }
  if (candidates != 1) return ReadPageImage{};
  auto image = readImageStream(candidate, ImageStreamUse::pageImage);
  if (!image || !image->image.found) return image;
  if (image->image.width < 1 || image->image.height < 1) return ReadPageImage{};
  // The image's own matrix was not worked out on this path, so the page's rotation is all that is
  // reported, and place and skew stay unset.
  image->image.contentRotation = facts.rotation;
  return image;
}

}  // namespace

Result<ReadPageImage> readDirectPageImage(QPDF& pdf, int64_t pageNo) {
  try {
    QPDFObjectHandle page = pdf::pageAt(pdf, pageNo);
    // A page number that does not exist is answered as not found, not as an error.
    if (!page.isInitialized()) return ReadPageImage{};
    auto image = readPageImageFromContent(page);
    // Annotations are read just for pages that are found, since nobody needs them to judge a
    // refused one.
    if (image && image->image.found) {
      image->image.annotationSubtypes = shownAnnotationSubtypes(page);
    }
    return image;
  } catch (const std::exception& e) {
    return std::unexpected(pdf::qpdfError(e));
  }
}

// An empty optional means that this reader cannot tell and the page has to be read through qpdf. A
// value is a full answer, also when its `found` is false.
std::optional<ReadPageImage> readPageImageStraight(pdf::direct::Objects& objects, int64_t pageNo) {
  try {
    auto page = pdf::direct::pageAt(objects, pageNo);
    if (!page) return std::nullopt;
    // A failure is qpdf's to word, from its own read of the page.
    auto image = readPageImageFromContent(*page);
    if (!image) return std::nullopt;
    if (image->image.found) image->image.annotationSubtypes = shownAnnotationSubtypes(*page);
    return std::move(*image);
  } catch (const pdf::direct::Unreadable&) {
    return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

Result<EmbeddedPDFPageImage> extractDirectPageImage(QPDF& pdf, int64_t pageNo) {
  auto read = readDirectPageImage(pdf, pageNo);
  if (!read) return std::unexpected(read.error());
  return withBase64(std::move(*read));
}

// `previewHeld` shows that the caller holds the preview lock. Nothing stored and a stored
// not-found answer both give an empty optional, so callers cannot learn from it that a page has no
// image.
std::optional<EmbeddedPDFPageImage> storedMainPageImageLocked(
    const PageImageStore& store, const std::unique_lock<std::mutex>& previewHeld,
    std::string_view path, int64_t pageNo) {
  auto image = store.findLocked(previewHeld, mainPageImageKey(path, pageNo));
  if (!image || !image->found || image->dataBase64.empty()) return std::nullopt;
  return image;
}

// Fails when the text is not base64 as well as when the bytes are no picture it can decode.
Result<Bitmap> decodePageImagePixels(std::string_view dataBase64) {
  auto bytes = decodeBase64(dataBase64);
  if (!bytes) return std::unexpected(bytes.error());
  return decodeImageFile(*bytes);
}

}  // namespace tarvex::rendering
