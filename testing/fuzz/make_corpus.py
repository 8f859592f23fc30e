#!/usr/bin/env python3
"""Writes the damaged-input corpus that the reader replay test feeds through the file readers.

Each file is one kind of damage to a small, valid seed made here (a PDF of three pages, and a
PNG, GIF, BMP, TIFF, JPEG and WebP of 4 x 4 pixels): truncations, flipped bits in the
cross-reference table and in streams, impossible page counts, loops in the page tree, offsets
beyond the file, and image headers that claim huge or impossible sizes. The output is the same on
every run (fixed seeds), so the committed corpus only changes when this script does.

    python3 testing/fuzz/make_corpus.py [output folder]   (default: testing/fuzz/corpus)
"""

import os
import random
import struct
import sys
import zlib


def pdf_document(objects, root=1, extra_trailer=b""):
    """A PDF with the given object bodies (1-based numbers) and a correct xref table."""
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root %d 0 R %s>>\n" % (len(objects) + 1, root, extra_trailer)
    out += b"startxref\n%d\n%%%%EOF\n" % xref
    return bytes(out)


def stream(dictionary, data):
    return b"<< %s /Length %d >>\nstream\n" % (dictionary, len(data)) + data + b"\nendstream"


def seed_pdf_objects(count=b"3", kids=b"[3 0 R 5 0 R 7 0 R]"):
    """Catalog 1, pages 2, page n (0..2) at 3 + 2n with its content at 4 + 2n, font 9."""
    content = b"0 0 1 rg 20 20 100 100 re f BT /F1 12 Tf 30 150 Td (page) Tj ET"
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids " + kids + b" /Count " + count + b" >>",
    ]
    for page in range(3):
        objects.append(
            b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d 300] /Resources << /Font << /F1 9 0 R"
            b" >> >> /Contents %d 0 R >>" % (200 + 50 * page, 4 + 2 * page)
        )
        objects.append(stream(b"/Filter /FlateDecode", zlib.compress(content)))
    objects.append(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    return objects


def xref_stream_pdf(decode_parms, prev_table=False):
    """Seed objects behind a cross-reference stream whose dictionary names `decode_parms`; its
    rows are unfiltered (a predictor's row buffer is allocated before any data is decoded). With
    `prev_table` the stream is reached through the /Prev of a classic table after it."""
    objects = seed_pdf_objects()
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    number = len(objects) + 1
    xref = len(out)
    rows = b"\x00\x00\x00\x00\x00\xff\xff" + b"".join(
        struct.pack(">BIH", 1, offset, 0) for offset in offsets + [xref])
    filters = b"/Filter /FlateDecode /DecodeParms %s " % decode_parms if decode_parms else b""
    out += (b"%d 0 obj\n<< /Type /XRef /Size %d /W [1 4 2] /Root 1 0 R %s/Length %d >>\nstream\n"
            % (number, number + 1, filters, len(rows)) + rows + b"\nendstream\nendobj\n")
    start = xref
    if prev_table:
        start = len(out)
        out += b"xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size %d /Root 1 0 R /Prev %d >>\n" % (
            number + 1, xref)
    out += b"startxref\n%d\n%%%%EOF\n" % start
    return bytes(out)


def fixed_pages(objects):
    return list(objects)


def seed_pdf():
    return pdf_document(seed_pdf_objects())


def flip_bits(data, start, end, flips, rng):
    out = bytearray(data)
    for _ in range(flips):
        position = rng.randrange(start, end)
        out[position] ^= 1 << rng.randrange(8)
    return bytes(out)


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(width, height, rows=None, depth=8, colour=2):
    raw = rows if rows is not None else b"".join(b"\x00" + b"\x80\x40\x20" * width
                                                 for _ in range(min(height, 4)))
    return (b"\x89PNG\r\n\x1a\n" +
            png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 0)) +
            png_chunk(b"IDAT", zlib.compress(raw)) + png_chunk(b"IEND", b""))


def gif(width, height):
    header = b"GIF89a" + struct.pack("<HHBBB", width, height, 0x80, 0, 0)
    palette = b"\x00\x00\x00\xff\xff\xff"
    image = b"," + struct.pack("<HHHHB", 0, 0, width, height, 0)
    # Minimum code size 2, one block of LZW codes (clear, 0 x 16, end).
    return header + palette + image + b"\x02\x05\x84\x1d\x81\x7a\x50\x00;"


def bmp(width, height, bits=24, offset=54):
    row = ((width * bits + 31) // 32) * 4
    pixels = b"\x10\x20\x30" * 4 * 4
    size = offset + len(pixels)
    return (b"BM" + struct.pack("<IHHI", size, 0, 0, offset) +
            struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, row * abs(height) & 0xFFFFFFFF,
                        2835, 2835, 0, 0) + pixels)


def tiff(width, height, strip_offset=None, strip_bytes=48):
    entries = [
        (256, 4, 1, width), (257, 4, 1, height), (258, 3, 1, 8), (259, 3, 1, 1), (262, 3, 1, 2),
        (273, 4, 1, strip_offset if strip_offset is not None else 8 + 2 + 9 * 12 + 4),
        (277, 3, 1, 3), (278, 4, 1, height), (279, 4, 1, strip_bytes),
    ]
    out = bytearray(b"II*\x00" + struct.pack("<I", 8) + struct.pack("<H", len(entries)))
    for tag, kind, count, value in entries:
        if kind == 3:
            out += struct.pack("<HHIHH", tag, kind, count, value, 0)
        else:
            out += struct.pack("<HHII", tag, kind, count, value)
    out += struct.pack("<I", 0)
    out += b"\x80" * 48
    return bytes(out)


def jpeg(width, height):
    # SOI, a baseline SOF0 of one component, and an end without any scan.
    sof = struct.pack(">BHHHB", 8, height, width, 1, 1) + b"\x01\x11\x00"
    return b"\xff\xd8" + b"\xff\xc0" + struct.pack(">H", len(sof) + 2) + sof + b"\xff\xd9"


def webp(width, height):
    # A lossless (VP8L) header with the claimed size and no usable data after it.
    bits = (width - 1) | ((height - 1) << 14)
    payload = b"\x2f" + struct.pack("<I", bits) + b"\x00" * 8
    chunk = b"VP8L" + struct.pack("<I", len(payload)) + payload
    return b"RIFF" + struct.pack("<I", 4 + len(chunk)) + b"WEBP" + chunk


def sfnt_with_name(name_offset=None, name_length=None):
    """A TrueType program of one naming table (family "Seed Sans", PostScript name "SeedSans");
    the table's offset or length can be made to point past the end."""
    records = [(1, "Seed Sans"), (6, "SeedSans")]
    storage = b""
    table = struct.pack(">HHH", 0, len(records), 6 + 12 * len(records))
    for name_id, text in records:
        data = text.encode("utf-16-be")
        table += struct.pack(">HHHHHH", 3, 1, 1033, name_id, len(data), len(storage))
        storage += data
    table += storage
    offset = 12 + 16
    directory = b"\x00\x01\x00\x00" + struct.pack(">HHHH", 1, 0, 0, 0)
    directory += b"name" + struct.pack(">III", 0, name_offset if name_offset is not None else offset,
                                       name_length if name_length is not None else len(table))
    return directory + table


def font_pdf_objects(content=b"BT /F1 9 Tf (Seed) Tj ET /Fm1 Do", program=None, form=None,
                     state=None):
    """Catalog 1, pages 2, page 3 with content 4, TrueType font 5 with descriptor 6 and
    program 7, form 8 (which selects F1 from its parent), checkbox 9 whose /N state dictionary
    10 holds the /On stream 11."""
    return [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F1 5 0 R"
        b" /F2 5 0 R >> /XObject << /Fm1 8 0 R >> >> /Contents 4 0 R /Annots [9 0 R] >>",
        stream(b"", content),
        b"<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+SeedSans /FontDescriptor 6 0 R >>",
        b"<< /Type /FontDescriptor /FontName /ABCDEF+SeedSans /FontFile2 7 0 R >>",
        stream(b"", program if program is not None else sfnt_with_name()),
        form or stream(b"/Type /XObject /Subtype /Form /BBox [0 0 9 9]", b"/F2 4 Tf"),
        b"<< /Type /Annot /Subtype /Widget /FT /Btn /Rect [0 0 9 9] /AS /On /AP << /N 10 0 R >> >>",
        state or b"<< /On 11 0 R >>",
        stream(b"/Type /XObject /Subtype /Form /BBox [0 0 9 9]", b"BT /F1 3 Tf ET"),
    ]


def font_corpus():
    """The fonts' damage: content the name scanner must survive, forms and appearances that
    reach themselves, font tables past the end or claiming 4 GiB, a cut file and one that
    claims a password."""
    seed = pdf_document(font_pdf_objects())
    return {
        "pdf-fonts-seed.pdf": seed,
        "pdf-fonts-truncated.pdf": seed[: len(seed) * 6 // 10],
        "pdf-fonts-unclosed-string.pdf": pdf_document(font_pdf_objects(b"BT /F1 9 Tf (a /F2 1 Tf")),
        "pdf-fonts-nul-bytes.pdf": pdf_document(font_pdf_objects(b"/F1\x009\x00Tf\x00\x00/Fm1\x00Do")),
        "pdf-fonts-cut-hex.pdf": pdf_document(font_pdf_objects(b"/F1 9 Tf <2F463220 /F2 1 Tf /F#")),
        "pdf-fonts-form-cycle.pdf": pdf_document(font_pdf_objects(form=stream(
            b"/Type /XObject /Subtype /Form /BBox [0 0 9 9] /Resources << /XObject << /Fm1 8 0 R"
            b" >> /Font << /F1 5 0 R >> >>", b"/Fm1 Do /F1 1 Tf /Fm1 Do"))),
        "pdf-fonts-appearance-cycle.pdf": pdf_document(font_pdf_objects(
            state=b"<< /On 11 0 R /Again 10 0 R /Deeper << /Down 10 0 R >> >>")),
        "pdf-fonts-table-past-end.pdf": pdf_document(font_pdf_objects(
            program=sfnt_with_name(name_offset=1 << 20))),
        "pdf-fonts-table-4gib.pdf": pdf_document(font_pdf_objects(
            program=sfnt_with_name(name_length=0xFFFFFFFF))),
        "pdf-fonts-encrypted.pdf": pdf_document(
            font_pdf_objects(),
            extra_trailer=b"/Encrypt << /Filter /Standard /V 2 /R 3 /Length 128 /P -4 /O <" +
            b"11" * 32 + b"> /U <" + b"22" * 32 + b"> >> /ID [<00> <00>] "),
    }


def preflight_pdf(content, extra_objects=(), resources=b""):
    """Catalog 1, pages 2, page 3 with content 4, then the extra objects from 5 on."""
    return pdf_document([
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << " + resources +
        b" >> /Contents 4 0 R >>",
        stream(b"", content),
    ] + list(extra_objects))


def preflight_corpus():
    """What the preflight reads: content streams the lossless tokenizer must cover byte for byte
    (unbalanced strings, arrays and q/Q, NUL bytes, a cut inline image), as bare content and
    inside pages, and pages whose forms and images would loop, bomb or overflow."""
    contents = {
        "content-unbalanced.bin": b"q q (open ( string [1 2 <41 /GS1 gs ]] >> ) Q Q Q Q",
        "content-nul-bytes.bin": b"\x00q\x001 0 0 1 0 0\x00cm\x00/GS1\x00gs\x00/Im1 Do\x00",
        "content-cut-inline.bin": b"q BI /W 4 /H 4 /BPC 8 /CS /G ID \x00\xffEI\x01\x02",
        "content-binary-inline.bin": b"BI /W 2 /H 2 ID \r\nEI\x00EI \x80 EI Q /CS0 cs",
        "content-deep-arrays.bin": b"[" * 5000 + b"(x)" + b"]" * 10,
        "content-crlf.bin": b"q\r\n/F1 12 Tf\r\n%c\r<< /A [1 ] >>\r\n] ] Q\r\n",
    }
    files = dict(contents)
    overprint = b"/ExtGState << /GS1 << /OP true >> >>"
    for name, content in contents.items():
        files["pdf-preflight-" + name[len("content-"):-len(".bin")] + ".pdf"] = preflight_pdf(
            content, resources=overprint)
    bomb = zlib.compress(b"\x00" * (64 << 20), 9)
    files["pdf-preflight-image-bomb.pdf"] = preflight_pdf(
        b"q 9 0 0 9 0 0 cm /Im1 Do Q",
        [stream(b"/Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8"
                b" /Filter /FlateDecode", bomb)],
        b"/XObject << /Im1 5 0 R >>")
    files["pdf-preflight-form-loop.pdf"] = preflight_pdf(
        b"/Fm1 Do",
        [stream(b"/Type /XObject /Subtype /Form /BBox [0 0 9 9] /Matrix [1e99 0 0 1e99 0 0]"
                b" /Resources << /XObject << /Fm1 5 0 R /Fm2 6 0 R >> >>",
                b"/Fm2 Do /Fm1 Do " + b"9" * 400 + b" 0 0 9 0 0 cm /Im1 Do"),
         stream(b"/Type /XObject /Subtype /Form /BBox [0 0 9 9] /Resources << /XObject <<"
                b" /Fm1 5 0 R /Im1 7 0 R >> >>", b"/Fm1 Do /Im1 Do"),
         stream(b"/Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8"
                b" /Filter /DCTDecode", b"\xff\xd8\xff\xe0 not a jpeg")],
        b"/XObject << /Fm1 5 0 R >>")
    # A JPEG whose header claims 65535 x 65535 progressive pixels behind an 8 x 8 image.
    sof = struct.pack(">BHHB", 8, 65535, 65535, 3) + b"\x01\x11\x00\x02\x11\x00\x03\x11\x00"
    huge = b"\xff\xd8\xff\xc2" + struct.pack(">H", len(sof) + 2) + sof + b"\xff\xd9"
    files["pdf-preflight-jpeg-huge.pdf"] = preflight_pdf(
        b"/Im1 Do",
        [stream(b"/Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8"
                b" /Filter /DCTDecode", huge)],
        b"/XObject << /Im1 5 0 R >>")
    return files


def paint_corpus():
    """Content streams for the paint move's walk: the shapes it wraps and the damage around them
    (unclosed sequences and text objects, stray EMC and Q, clips, inline images with EI-like
    bytes, operators without operands, names and strings that look like operators)."""
    seeds = {
        "paint-path.txt": b"1 0 0 rg\n10 10 100 50 re\nf",
        "paint-text.txt": b"BT /F1 12 Tf 1 0 0 rg 72 700 Td (Red) Tj [(a) -20 (b)] TJ (c) ' 1 2 (d) \" ET",
        "paint-marks.txt": b"/OC /MC0 BDC /Span BMC 1 0 0 rg 0 0 5 5 re f EMC BT (x) Tj ET EMC",
        "paint-clip.txt": b"1 0 0 rg 0 0 5 5 re W f 0 0 1 rg 0 0 9 9 re W* n 0 0 m 9 9 l S",
        "paint-spaces.txt": b"/DeviceRGB cs 1 0 0 sc /CS0 CS 0.5 SCN /P0 scn 0 1 1 0 k 0.5 g 0 0 9 9 re B*",
        "paint-inline.txt": b"1 0 0 rg BI /W 2 /H 1 /BPC 8 /CS /RGB ID \x00EI\xffEIx EI 0 0 5 5 re f",
        "paint-unbalanced.txt": b"EMC EMC Q Q /OC /MC0 BDC BT 1 0 0 rg (unclosed) Tj q 0 0 5 5 re f",
        "paint-stray.txt": b"rg RG k f S Tj BDC EMC 1 0 0 rg (() Tj /x( [1 0 0 rg] f % f\n",
        "paint-nested-text.txt": b"/OC /A BDC BT /OC /B BDC 1 0 0 rg (a) Tj EMC (b) Tj ET BT ET EMC",
        "paint-deep.txt": b"q " * 200 + b"1 0 0 rg 0 0 1 1 re f " + b"Q " * 201 + b"/X BMC " * 200,
    }
    return seeds


def corpus():
    rng = random.Random(20240611)
    base = seed_pdf()
    xref = base.index(b"\nxref\n") + 1
    first_stream = base.index(b"stream\n") + 7
    files = {"pdf-seed.pdf": base}

    for fraction in (0.1, 0.5, 0.9, 0.99):
        files["pdf-truncated-%02d.pdf" % int(fraction * 100)] = base[: int(len(base) * fraction)]
    for n in range(4):
        files["pdf-xref-bitflip-%d.pdf" % n] = flip_bits(base, xref, len(base), 6, rng)
    for n in range(3):
        files["pdf-stream-bitflip-%d.pdf" % n] = flip_bits(base, first_stream, first_stream + 40,
                                                            8, rng)
    files["pdf-everywhere-bitflip.pdf"] = flip_bits(base, 16, len(base), 40, rng)
    files["pdf-huge-count.pdf"] = pdf_document(fixed_pages(seed_pdf_objects(count=b"2147483647")))
    files["pdf-negative-count.pdf"] = pdf_document(fixed_pages(seed_pdf_objects(count=b"-5")))
    files["pdf-kids-loop.pdf"] = pdf_document(fixed_pages(seed_pdf_objects(kids=b"[2 0 R 3 0 R]")))
    files["pdf-kids-self.pdf"] = pdf_document(fixed_pages(seed_pdf_objects(kids=b"[3 0 R 3 0 R 1 0 R]")))
    looped = fixed_pages(seed_pdf_objects())
    looped[2] = looped[2].replace(b"/Type /Page ", b"/Type /Pages /Kids [2 0 R] /Count 1 ")
    files["pdf-page-is-pages-loop.pdf"] = pdf_document(looped)
    files["pdf-startxref-beyond.pdf"] = base.replace(b"startxref\n%d" % xref, b"startxref\n99999999")
    files["pdf-xref-offsets-beyond.pdf"] = base[:xref] + base[xref:].replace(b"0000000015",
                                                                             b"0999999999")
    huge_length = fixed_pages(seed_pdf_objects())
    huge_length[3] = huge_length[3].replace(b"/Length ", b"/Length 9999999999 /Old ")
    files["pdf-huge-stream-length.pdf"] = pdf_document(huge_length)
    deep = fixed_pages(seed_pdf_objects())
    deep[2] = deep[2].replace(b"/MediaBox [0 0 200 300]", b"/MediaBox " + b"[" * 5000 + b"]" * 5000)
    files["pdf-deep-arrays.pdf"] = pdf_document(deep)
    bomb = fixed_pages(seed_pdf_objects())
    bomb[3] = stream(b"/Filter /FlateDecode", zlib.compress(b"0 0 m " * 2_000_000, 9))
    files["pdf-content-bomb.pdf"] = pdf_document(bomb)
    boxes = fixed_pages(seed_pdf_objects())
    boxes[2] = boxes[2].replace(b"/MediaBox [0 0 200 300]", b"/MediaBox [0 0 1e308 -1e308] /Rotate 45 /UserUnit 1e30")
    files["pdf-absurd-boxes.pdf"] = pdf_document(boxes)
    files["pdf-xref-stream.pdf"] = xref_stream_pdf(b"")
    files["pdf-xref-predictor-bomb.pdf"] = xref_stream_pdf(b"<< /Columns 2147483647 /Predictor 12 >>")
    files["pdf-xref-predictor-bomb-prev.pdf"] = xref_stream_pdf(
        b"<< /Columns 100000000 /Colors 4 /Predictor 2 >>", prev_table=True)
    predictor_content = fixed_pages(seed_pdf_objects())
    predictor_content[3] = stream(b"/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 2147483647 >>",
                                  zlib.compress(b"\x00" * 64))
    files["pdf-content-predictor-bomb.pdf"] = pdf_document(predictor_content)
    # A filter array: a writer that can write such a stream anew decodes it on every save.
    predictor_content[3] = stream(b"/Filter [/FlateDecode] /DecodeParms [<< /Predictor 12 /Columns 2147483647 >>]",
                                  zlib.compress(b"\x00" * 64))
    files["pdf-content-predictor-bomb-array.pdf"] = pdf_document(predictor_content)
    files["pdf-no-pages.pdf"] = pdf_document([b"<< /Type /Catalog /Pages 2 0 R >>",
                                              b"<< /Type /Pages /Kids [] /Count 0 >>"])
    files["pdf-root-not-dict.pdf"] = pdf_document([b"[1 0 R]"])
    files["pdf-only-header.pdf"] = b"%PDF-1.7\n"
    files["pdf-empty.pdf"] = b""
    files["pdf-garbage.pdf"] = bytes(rng.randrange(256) for _ in range(2048))

    files["png-seed.png"] = png(4, 4)
    files["png-huge-dims.png"] = png(30000, 30000)
    files["png-1bit-400mpx.png"] = png(30000, 13333, rows=b"", depth=1, colour=0)
    files["png-zero-width.png"] = png(0, 4)
    files["png-truncated.png"] = png(4, 4)[:40]
    files["png-bad-crc.png"] = flip_bits(png(4, 4), 20, 30, 3, rng)
    files["png-short-idat.png"] = png(64, 64)
    files["gif-seed.gif"] = gif(4, 4)
    files["gif-huge-screen.gif"] = gif(65535, 65535)
    files["gif-truncated.gif"] = gif(4, 4)[:20]
    files["bmp-seed.bmp"] = bmp(4, 4)
    files["bmp-huge-width.bmp"] = bmp(2_000_000_000, 4)
    files["bmp-negative-height.bmp"] = bmp(4, -2_000_000_000)
    files["bmp-offset-beyond.bmp"] = bmp(4, 4, offset=1 << 30)
    files["bmp-bits-7.bmp"] = bmp(4, 4, bits=7)
    files["tiff-seed.tiff"] = tiff(4, 4)
    files["tiff-huge-dims.tiff"] = tiff(1 << 31, 1 << 31)
    files["tiff-strip-beyond.tiff"] = tiff(4, 4, strip_offset=1 << 31)
    files["jpeg-huge-sof.jpg"] = jpeg(65535, 65535)
    files["jpeg-zero-sof.jpg"] = jpeg(0, 0)
    files["jpeg-no-scan.jpg"] = jpeg(4, 4)
    files["webp-huge.webp"] = webp(16384, 16384)
    files["webp-truncated.webp"] = webp(4, 4)[:18]
    files.update(font_corpus())
    files.update(preflight_corpus())
    files.update(paint_corpus())
    return files


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "corpus")
    os.makedirs(folder, exist_ok=True)
    for stale in os.listdir(folder):
        os.remove(os.path.join(folder, stale))
    for name, data in sorted(corpus().items()):
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)
    print("wrote %d files to %s" % (len(corpus()), folder))


if __name__ == "__main__":
    main()
