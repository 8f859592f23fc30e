// The bare MuPDF peer of the colour-mode benchmark:
// `mutool run bench/colour_mode_mupdf.js IN PAGES OUT` reads the colour mode of IN from its
// structure, as our detection does: first the document (its first 40 pages together), then every
// page 1..PAGES alone. A page's verdict comes from the colour spaces its resources name (through
// forms, patterns, shadings and images, each object walked once per verdict) and the colour
// operators and colour-space names of its decoded content. Nothing is rendered. OUT gets one line
// per verdict, "document MODE" then "PAGE MODE", MODE being Gray, RGB, CMYK, Mixed or Unknown.
var input = scriptArgs[0];
var pages = Number(scriptArgs[1]);
var output = scriptArgs[2];
var DOCUMENT_PAGES = 40;
var MAX_DEPTH = 8;

var doc = new PDFDocument(input);

function markName(name, flags) {
  if (name === "DeviceRGB" || name === "CalRGB" || name === "RGB") flags.rgb = true;
  else if (name === "DeviceCMYK" || name === "CMYK") flags.cmyk = true;
  else if (name === "DeviceGray" || name === "CalGray" || name === "G") flags.gray = true;
}

function walkColourSpace(cs, flags, depth) {
  if (!cs || depth > MAX_DEPTH) return;
  if (cs.isName()) {
    markName(cs.asName(), flags);
  } else if (cs.isArray() && cs.length > 0) {
    var family = cs.get(0).isName() ? cs.get(0).asName() : "";
    if (family === "ICCBased") {
      var n = cs.get(1).get("N");
      var count = n && n.isNumber() ? n.valueOf() : 0;
      if (count === 1) flags.gray = true;
      else if (count === 3) flags.rgb = true;
      else if (count === 4) flags.cmyk = true;
    } else if (family === "Indexed") {
      walkColourSpace(cs.get(1), flags, depth + 1);
    } else if (family === "Separation" || family === "DeviceN") {
      walkColourSpace(cs.get(2), flags, depth + 1); // the alternate space
    } else {
      markName(family, flags);
    }
  }
}

function walkResources(res, flags, visited, depth) {
  if (!res || !res.isDictionary() || depth > MAX_DEPTH) return;
  var spaces = res.get("ColorSpace");
  if (spaces && spaces.isDictionary()) {
    spaces.forEach(function (cs) {
      walkColourSpace(cs, flags, 0);
    });
  }
  var shadings = res.get("Shading");
  if (shadings && shadings.isDictionary()) {
    shadings.forEach(function (sh) {
      walkColourSpace(sh.get("ColorSpace"), flags, 0);
    });
  }
  ["XObject", "Pattern"].forEach(function (kind) {
    var dict = res.get(kind);
    if (!dict || !dict.isDictionary()) return;
    dict.forEach(function (x) {
      if (x.isIndirect()) {
        var num = x.asIndirect();
        if (visited[num]) return;
        visited[num] = true;
      }
      var subtype = x.get("Subtype");
      if (subtype && subtype.isName() && subtype.asName() === "Image") {
        walkColourSpace(x.get("ColorSpace"), flags, 0);
      } else {
        walkResources(x.get("Resources"), flags, visited, depth + 1);
        if (x.isStream()) scanContent(x.readStream(), flags);
      }
    });
  });
}

var OPERATORS = { rg: "rgb", RG: "rgb", k: "cmyk", K: "cmyk", g: "gray", G: "gray" };

function scanContent(buffer, flags) {
  var text = "";
  for (var i = 0; i < buffer.length; i++) text += String.fromCharCode(buffer[i]);
  var tokens = text.split(/[ \t\r\n\f]+/);
  for (var t = 0; t < tokens.length; t++) {
    var token = tokens[t];
    var family = OPERATORS[token];
    if (family) flags[family] = true;
    else if (token.charAt(0) === "/") markName(token.substring(1), flags);
  }
}

function inherited(page, key) {
  for (var node = page; node && node.isDictionary(); node = node.get("Parent")) {
    var value = node.get(key);
    if (value && !value.isNull()) return value;
  }
  return null;
}

function inspectPage(index, flags, visited) {
  var page = doc.findPage(index);
  walkResources(inherited(page, "Resources"), flags, visited, 0);
  var contents = page.get("Contents");
  if (contents.isArray()) {
    for (var i = 0; i < contents.length; i++) scanContent(contents.get(i).readStream(), flags);
  } else if (contents.isStream()) {
    scanContent(contents.readStream(), flags);
  }
}

function modeOf(flags) {
  if (flags.cmyk && flags.rgb) return "Mixed";
  if (flags.cmyk) return "CMYK";
  if (flags.rgb) return "RGB";
  if (flags.gray) return "Gray";
  return "Unknown";
}

var lines = [];
var whole = {};
var seen = {};
var count = doc.countPages();
for (var p = 0; p < Math.min(DOCUMENT_PAGES, count); p++) inspectPage(p, whole, seen);
lines.push("document " + modeOf(whole));
for (var n = 1; n <= pages && n <= count; n++) {
  var flags = {};
  inspectPage(n - 1, flags, {});
  lines.push(n + " " + modeOf(flags));
}
var out = new Buffer();
out.writeLine(lines.join("\n"));
out.save(output);
