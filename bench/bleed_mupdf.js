// The bare MuPDF peer of the bleed benchmark:
// `mutool run bench/bleed_mupdf.js IN PAGES BLEED OUTDIR GUARDW GUARDH` makes, for each page
// 1..PAGES of IN, a one-page file OUTDIR/bleed-N.pdf as our mirror bleed does: the sheet is the
// page grown by BLEED points on every side; the page is a form object of its content and
// resources, drawn in the middle and mirrored into the eight bands around it, each copy clipped
// to its band; under the page lies a picture of the page rendered with transparency at
// GUARDW x GUARDH pixels (our seam guard is made from that render); the sheet carries trim and
// bleed boxes. Each page's file is written on its own, compressed.
var input = scriptArgs[0];
var pages = Number(scriptArgs[1]);
var bleed = Number(scriptArgs[2]);
var outdir = scriptArgs[3];
var guardW = Number(scriptArgs[4]);
var guardH = Number(scriptArgs[5]);

var src = new PDFDocument(input);

function inherited(page, key) {
  for (var node = page; node && node.isDictionary(); node = node.get("Parent")) {
    var value = node.get(key);
    if (value && !value.isNull()) return value;
  }
  return null;
}

function contentsOf(page) {
  var contents = page.get("Contents");
  var out = new Buffer();
  if (contents.isArray()) {
    for (var i = 0; i < contents.length; i++) {
      out.writeBuffer(contents.get(i).readStream());
      out.writeByte(10);
    }
  } else if (contents.isStream()) {
    out.writeBuffer(contents.readStream());
  }
  return out;
}

function box(dst, values) {
  var array = dst.newArray();
  for (var i = 0; i < values.length; i++) array.push(values[i]);
  return array;
}

for (var n = 1; n <= pages; n++) {
  var page = src.findPage(n - 1);
  var media = inherited(page, "MediaBox");
  var W = media.get(2).valueOf() - media.get(0).valueOf();
  var H = media.get(3).valueOf() - media.get(1).valueOf();

  var shown = src.loadPage(n - 1);
  var render = shown.toPixmap(Scale(guardW / W, guardH / H), DeviceRGB, true, false);

  var dst = new PDFDocument();
  var dict = dst.newDictionary();
  dict.put("Type", dst.newName("XObject"));
  dict.put("Subtype", dst.newName("Form"));
  dict.put("BBox", box(dst, [0, 0, W, H]));
  var resources = inherited(page, "Resources");
  if (resources) dict.put("Resources", dst.graftObject(resources));
  var form = dst.addStream(contentsOf(page), dict);

  var b = bleed;
  var content = "q " + W + " 0 0 " + H + " " + b + " " + b + " cm /G Do Q\n";
  // Columns and rows: the band before the page, the page, the band after it.
  var starts = [0, b, b + W];
  var lengths = [b, W, b];
  var flips = [[-1, b], [1, b], [-1, b + 2 * W]];
  var flipsY = [[-1, b], [1, b], [-1, b + 2 * H]];
  for (var row = 0; row < 3; row++) {
    for (var col = 0; col < 3; col++) {
      if (row === 1 && col === 1) continue;
      content += "q " + starts[col] + " " + starts[row] + " " + lengths[col] + " " + lengths[row] + " re W n ";
      content += flips[col][0] + " 0 0 " + flipsY[row][0] + " " + flips[col][1] + " " + flipsY[row][1] + " cm /P Do Q\n";
    }
  }
  content += "q " + b + " " + b + " " + W + " " + H + " re W n 1 0 0 1 " + b + " " + b + " cm /P Do Q\n";

  var xobjects = dst.newDictionary();
  xobjects.put("P", form);
  xobjects.put("G", dst.addImage(new Image(render)));
  var sheetResources = dst.newDictionary();
  sheetResources.put("XObject", xobjects);
  var sheet = dst.addPage([0, 0, W + 2 * b, H + 2 * b], 0, sheetResources, content);
  sheet.put("TrimBox", box(dst, [b, b, b + W, b + H]));
  sheet.put("BleedBox", box(dst, [0, 0, W + 2 * b, H + 2 * b]));
  dst.insertPage(-1, sheet);
  dst.save(outdir + "/bleed-" + n + ".pdf", "compress");
}
