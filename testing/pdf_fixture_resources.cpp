/*
 * Builds a page's /Resources from parsed PDF text plus image and form XObjects. Images and forms
 * are collected in one /XObject dictionary, which is then made indirect and shared by the page and
 * its forms. The result replaces whatever /Resources the page had.
 */
#include "testing/pdf_fixture_resources.hpp"

#include <stdexcept>
#include <vector>

namespace tarvex::testing {
namespace {

QPDFObjectHandle bboxArray(const Box& b) {
  return QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{
      QPDFObjectHandle::newReal(b.llx, 4), QPDFObjectHandle::newReal(b.lly, 4),
      QPDFObjectHandle::newReal(b.urx, 4), QPDFObjectHandle::newReal(b.ury, 4)});
}

}  // namespace

void addFixtureResources(QPDF& pdf, QPDFObjectHandle pageDict, const FixturePage& page) {
  // This wins over the other resource fields: text, images and forms are ignored.
  if (page.noResources) {
    pageDict.removeKey("/Resources");
    return;
  }
  QPDFObjectHandle resources = page.resources.empty()
                                   ? QPDFObjectHandle::newDictionary()
                                   : QPDFObjectHandle::parse(page.resources, "fixture resources");
  if (!resources.isDictionary()) throw std::invalid_argument("fixture resources: not a dictionary");
  if (!page.images.empty() || !page.forms.empty()) {
    // Starts from the /XObject of the parsed text, if it has one; an image or form with the same
    // name replaces that entry.
    QPDFObjectHandle xobjects = resources.getKey("/XObject");
    if (!xobjects.isDictionary()) xobjects = QPDFObjectHandle::newDictionary();
    for (const FixtureImage& image : page.images) {
      // Three bytes a pixel, so a 2 x 3 image needs 18. The cast comes first so that the product
      // is computed in size_t and not in int.
      if (image.rgb.size() != static_cast<size_t>(image.width) * image.height * 3) {
        throw std::invalid_argument("fixture image: wrong pixel count");
      }
      // The samples are stored raw with no /Filter, so the dictionary below has to describe them
      // exactly.
      QPDFObjectHandle stream = pdf.newStream(image.rgb);
      QPDFObjectHandle dict = stream.getDict();
      dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
      dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
      dict.replaceKey("/Width", QPDFObjectHandle::newInteger(image.width));
      dict.replaceKey("/Height", QPDFObjectHandle::newInteger(image.height));
      dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
      dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
      xobjects.replaceKey("/" + image.name, stream);
      // Aliases point to the same stream object, so the image is stored once under several names.
      for (const std::string& alias : image.aliases) xobjects.replaceKey("/" + alias, stream);
    }
    std::vector<QPDFObjectHandle> forms;
    for (const FixtureForm& form : page.forms) {
      QPDFObjectHandle stream = pdf.newStream(form.content);
      QPDFObjectHandle dict = stream.getDict();
      dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
      dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
      dict.replaceKey("/BBox", bboxArray(form.bbox));
      xobjects.replaceKey("/" + form.name, stream);
      forms.push_back(stream);
    }
    // Every form sees the page's whole /XObject dictionary, itself included: a form that draws
    // its own name is a cycle.
    const QPDFObjectHandle shared = pdf.makeIndirectObject(xobjects);
    // A second pass, because the forms need the reference to the shared dictionary. Being
    // indirect, it can contain a form that in turn refers back to it; direct nesting would never
    // end.
    for (QPDFObjectHandle& form : forms) {
      QPDFObjectHandle formResources = QPDFObjectHandle::newDictionary();
      formResources.replaceKey("/XObject", shared);
      form.getDict().replaceKey("/Resources", formResources);
    }
    resources.replaceKey("/XObject", shared);
  }
  pageDict.replaceKey("/Resources", resources);
}

}  // namespace tarvex::testing
