// The walk over everything the pages of one document paint, for the gray conversion.
//
// A page's content is rewritten with its resources (inherited ones resolved, never merged); what
// it paints is converted where it is painted: form XObjects and tiling patterns have their
// content rewritten with their own resources, images are converted, Type 3 glyphs rewritten,
// shadings (painted by sh or through shading patterns) get gray functions.
// Every indirect object is converted once per document: the visited map keeps what each one
// leaves in colour, so a shared object still counts on every page that paints it, and a cycle
// (a form that paints itself) ends there. The walk goes at most kMaxGrayDepth levels deep.
// Thread rules: one walk per document and thread.
#pragma once

#include <map>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "base/error.hpp"
#include "rendering/gray_conversion.hpp"
#include "rendering/gray_conversion_content.hpp"

namespace tarvex::rendering {

inline constexpr int kMaxGrayDepth = 24;

class ResourceScope;

class GrayWalk {
 public:
  explicit GrayWalk(QPDF& pdf) : pdf_(pdf) {}

  // Converts the page's content and everything it paints; returns what stays in colour. Fails
  // when /Contents is neither a stream nor an array of streams.
  [[nodiscard]] Result<ColourLeft> convertPage(QPDFObjectHandle page);

  // Used by the scopes of content streams; `depth` is that of the object painted.
  ColourLeft paintXObject(QPDFObjectHandle object, const ResourceScope& caller, int depth);
  ColourLeft paintPattern(QPDFObjectHandle pattern, const ResourceScope& caller, int depth);
  ColourLeft useFont(QPDFObjectHandle font, const ResourceScope& caller, int depth);
  QPDF& pdf() { return pdf_; }

 private:
  template <class Convert>
  ColourLeft once(QPDFObjectHandle object, Convert convert);
  ColourLeft convertNested(QPDFObjectHandle stream, const ResourceScope& caller, int depth,
                           ContentStart start);
  ColourLeft rewriteStream(QPDFObjectHandle stream, ResourceScope& scope, ContentStart start);
  [[nodiscard]] Result<ColourLeft> rewriteContentArray(QPDFObjectHandle page,
                                                       QPDFObjectHandle contents,
                                                       ResourceScope& scope);

  QPDF& pdf_;
  std::map<QPDFObjGen, ColourLeft> visited_;
};

// The resources one content stream names things in. A scope that owns its resources (a page, or
// a stream with its own /Resources) may add an entry; one that borrows its painter's may not.
class ResourceScope final : public GrayContentScope {
 public:
  enum class Ownership { page, own, borrowed };
  ResourceScope(GrayWalk& walk, QPDFObjectHandle resources, int depth, Ownership ownership,
                QPDFObjectHandle page = QPDFObjectHandle::newNull());

  ColourSpacePtr colourSpace(const std::string& name) override;
  ColourLeft paintXObject(const std::string& name) override;
  ColourLeft paintPattern(const std::string& name) override;
  ColourLeft paintShading(const std::string& name) override;
  ColourLeft useFont(const std::string& name) override;
  std::optional<std::string> grayPatternSpaceName() override;

  QPDFObjectHandle resources() const { return resources_; }
  int depth() const { return depth_; }

 private:
  QPDFObjectHandle entry(const char* category, const std::string& name);

  GrayWalk& walk_;
  QPDFObjectHandle resources_;
  int depth_;
  Ownership ownership_;
  QPDFObjectHandle page_;
  bool grayPatternTried_ = false;
  std::optional<std::string> grayPatternName_;
};

// Turns a painted shading (dictionary or stream) gray; what stays in colour: one shading when it
// could not be converted.
ColourLeft convertShading(QPDF& pdf, QPDFObjectHandle shading);

}  // namespace tarvex::rendering
