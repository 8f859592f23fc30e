// The bare MuPDF peer of the n-up benchmarks: `mutool run bench/nup_mupdf.js IN OUT W H [plain]`
// puts the pages of IN two by two, side by side, onto sheets of W x H points, each page as a
// form XObject of its own content and resources, scaled to fit its half and centred, with a
// frame around it and crop marks at its corners, as our 2 x 1 n-up with marks does. With
// `plain`, the halves fill the sheet and nothing is drawn but the pages, as the sheet writer
// does for a bare 2-up. No check, no progress, nothing kept between sheets but what the
// document holds.
var input = scriptArgs[0];
var output = scriptArgs[1];
var sheetW = Number(scriptArgs[2]);
var sheetH = Number(scriptArgs[3]);
var plain = scriptArgs[4] === "plain";
var MARK_GAP = 8.5; // 3 mm
var MARK_LEN = 14.2; // 5 mm

var src = new PDFDocument(input);
var dst = new PDFDocument();
var graft = dst.newGraftMap();
var count = src.countPages();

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

function formOf(page) {
  var box = inherited(page, "MediaBox");
  var b = [box.get(0).valueOf(), box.get(1).valueOf(), box.get(2).valueOf(), box.get(3).valueOf()];
  var dict = dst.newDictionary();
  dict.put("Type", dst.newName("XObject"));
  dict.put("Subtype", dst.newName("Form"));
  dict.put("BBox", dst.newArray());
  for (var i = 0; i < 4; i++) dict.get("BBox").push(b[i]);
  var resources = inherited(page, "Resources");
  if (resources) dict.put("Resources", graft.graftObject(resources));
  return { form: dst.addStream(contentsOf(page), dict), box: b };
}

function marks(x, y, w, h) {
  var s = "q 0 G 0.5 w " + x + " " + y + " " + w + " " + h + " re S\n";
  var corners = [[x, y], [x + w, y], [x, y + h], [x + w, y + h]];
  for (var i = 0; i < 4; i++) {
    var cx = corners[i][0], cy = corners[i][1];
    var dx = i % 2 === 0 ? -1 : 1, dy = i < 2 ? -1 : 1;
    s += (cx + dx * MARK_GAP) + " " + cy + " m " + (cx + dx * (MARK_GAP + MARK_LEN)) + " " + cy + " l S\n";
    s += cx + " " + (cy + dy * MARK_GAP) + " m " + cx + " " + (cy + dy * (MARK_GAP + MARK_LEN)) + " l S\n";
  }
  return s + "Q\n";
}

var margin = plain ? 0 : MARK_GAP + MARK_LEN;
var cellW = (sheetW - 2 * margin) / 2;
var cellH = sheetH - 2 * margin;
for (var at = 0; at < count; at += 2) {
  var xobjects = dst.newDictionary();
  var content = "";
  for (var k = 0; k < 2 && at + k < count; k++) {
    var placed = formOf(src.findPage(at + k));
    var pw = placed.box[2] - placed.box[0], ph = placed.box[3] - placed.box[1];
    var scale = Math.min(cellW / pw, cellH / ph);
    var w = pw * scale, h = ph * scale;
    var x = margin + k * cellW + (cellW - w) / 2, y = margin + (cellH - h) / 2;
    xobjects.put("P" + k, placed.form);
    content += "q " + scale + " 0 0 " + scale + " " + (x - placed.box[0] * scale) + " " + (y - placed.box[1] * scale) + " cm /P" + k + " Do Q\n";
    if (!plain) content += marks(x, y, w, h);
  }
  var resources = dst.newDictionary();
  resources.put("XObject", xobjects);
  dst.insertPage(-1, dst.addPage([0, 0, sheetW, sheetH], 0, resources, content));
}
dst.save(output, "compress");
