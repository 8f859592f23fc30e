#include "rendering/page_image_straight.hpp"

#include <exception>
#include <utility>

#include "base/regular_file.hpp"
#include "core/document_cache.hpp"
#include "pdf/direct_handles.hpp"
#include "rendering/page_main_image.hpp"

namespace tarvex::rendering {
namespace {

using pdf::direct::Handle;
using pdf::direct::Objects;
using pdf::direct::Unreadable;

// Past this many object streams, checking each one's dictionary costs more than qpdf's open.
constexpr size_t kMaxCheckedObjectStreams = 256;

// Whether qpdf's open of the file would pass where the straight reader has: it checks the
// predictor of every object stream before any object is read (pdf/predictor_limits.hpp), and
// decrypts what the straight reader would read as it is.
bool readsAsQpdfOpens(Objects& objects) {
  if (!objects.document().trailer().get("Encrypt").isNull()) return false;
  const auto streams = objects.document().objectStreams();
  if (streams.size() > kMaxCheckedObjectStreams) return false;
  for (const auto& ref : streams) {
    Handle stream = objects.object(ref);
    if (!stream.isStream() || !stream.getDict().getKey("/DecodeParms").isNull()) return false;
  }
  return true;
}

}  // namespace

StraightPageReader::StraightPageReader(std::string_view path, const pdf::OpenFailures& failures)
    : key_(absoluteCachePath(trimCachePath(path))), failures_(failures) {}

StraightPageReader::~StraightPageReader() = default;

Objects* StraightPageReader::objects() {
  if (objects_ || refused_) return objects_.get();
  refused_ = true;
  if (failures_.known(key_, pdf::OpenReach::crossReference)) return nullptr;
  auto opened = openRegularFile(key_);
  if (!opened) return nullptr;
  try {
    auto objects = std::make_unique<Objects>(std::move(*opened));
    if (!readsAsQpdfOpens(*objects)) return nullptr;
    objects_ = std::move(objects);
    refused_ = false;
  } catch (const Unreadable&) {
  } catch (const std::exception&) {
  }
  return objects_.get();
}

bool StraightPageReader::showsNoStoredThumbnail(int64_t pageNo) {
  Objects* read = objects();
  if (read == nullptr) return false;
  try {
    auto page = pdf::direct::pageAt(*read, pageNo);
    if (!page) return false;
    Handle thumb = page->getKey("/Thumb");
    return !thumb.isIndirect() || !thumb.isStream();
  } catch (const Unreadable&) {
    return false;
  } catch (const std::exception&) {
    return false;
  }
}

std::optional<ReadPageImage> StraightPageReader::pageImage(int64_t pageNo) {
  Objects* read = objects();
  if (read == nullptr) return std::nullopt;
  return readPageImageStraight(*read, pageNo);
}

}  // namespace tarvex::rendering
