"""Small generated inputs for the trials: text pages, PDFs, and damaged or hostile files.

Every page carries one or two ordinary words in a large font, so that a run recognises it in
a fraction of a second and the trial can tell from the exported text whether it was read.
"""
import io
import os
import random
import struct
import zlib

from PIL import Image, ImageDraw, ImageFont

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


def page(text, size=(900, 260)):
    img = Image.new("L", size, 255)
    draw = ImageDraw.Draw(img)
    font = ImageFont.truetype(FONT, 56)
    draw.text((40, 90), text, fill=0, font=font)
    return img


def write_png(path, text):
    page(text).save(path, "PNG")


def write_jpeg(path, text):
    page(text).save(path, "JPEG", quality=90)


def write_tiff(path, texts):
    imgs = [page(t) for t in texts]
    imgs[0].save(path, "TIFF", save_all=True, append_images=imgs[1:], compression="tiff_deflate")


def write_pdf(path, texts):
    """One PDF page per text, 9 x 2.6 inches (pictures at 100 dpi)."""
    imgs = [page(t).convert("RGB") for t in texts]
    imgs[0].save(path, "PDF", save_all=True, append_images=imgs[1:], resolution=100.0)


def bytes_of(path):
    with open(path, "rb") as f:
        return f.read()


def write_bytes(path, data):
    with open(path, "wb") as f:
        f.write(data)


def truncated(data, at):
    return data[: max(0, min(len(data), at))]


def overwritten(data, start, length, seed):
    rnd = random.Random(seed)
    b = bytearray(data)
    for i in range(max(0, start), min(len(b), start + length)):
        b[i] = rnd.randrange(256)
    return bytes(b)


def random_bytes(n, seed, prefix=b""):
    rnd = random.Random(seed)
    return prefix + bytes(rnd.randrange(256) for _ in range(n))


def _png_chunk(kind, payload):
    return (struct.pack(">I", len(payload)) + kind + payload
            + struct.pack(">I", zlib.crc32(kind + payload) & 0xFFFFFFFF))


def png_bomb(width, height, real=False):
    """A grey PNG that declares width x height. With real=True the pixel data is all there
    (rows of zeros, a few MB compressed); otherwise only a few rows are."""
    row = b"\x00" + bytes(width)
    comp = zlib.compressobj(9)
    data = bytearray()
    for _ in range(height if real else 4):
        data += comp.compress(row)
    data += comp.flush()
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + _png_chunk(b"IHDR", ihdr) + _png_chunk(b"IDAT", bytes(data))
            + _png_chunk(b"IEND", b""))


def jpeg_declaring(width, height, text="Lantern"):
    """A real small JPEG whose frame header is patched to declare width x height."""
    buf = io.BytesIO()
    page(text).save(buf, "JPEG", quality=80)
    b = bytearray(buf.getvalue())
    i = 2
    while i < len(b) - 9:
        if b[i] == 0xFF and b[i + 1] in (0xC0, 0xC1, 0xC2):
            struct.pack_into(">HH", b, i + 5, height, width)
            break
        i += 2 + struct.unpack(">H", b[i + 2:i + 4])[0]
    return bytes(b)


def tiff_bomb(width, height):
    """A one-strip deflate TIFF declaring width x height, with a few compressed bytes."""
    strip = zlib.compress(bytes(width * 4), 9)
    entries = [
        (256, 4, 1, width), (257, 4, 1, height), (258, 3, 1, 8), (259, 3, 1, 8),
        (262, 3, 1, 1), (273, 4, 1, 0), (277, 3, 1, 1), (278, 4, 1, height),
        (279, 4, 1, len(strip)),
    ]
    header_len = 8
    ifd_len = 2 + 12 * len(entries) + 4
    strip_off = header_len + ifd_len
    out = bytearray(b"II*\x00" + struct.pack("<I", 8) + struct.pack("<H", len(entries)))
    for tag, typ, count, value in entries:
        if tag == 273:
            value = strip_off
        if typ == 3:
            out += struct.pack("<HHIHH", tag, typ, count, value, 0)
        else:
            out += struct.pack("<HHII", tag, typ, count, value)
    out += struct.pack("<I", 0)
    out += strip
    return bytes(out)


def bmp_declaring(width, height):
    """A BMP header declaring width x height, 24 bits, followed by a few bytes only."""
    row = (width * 3 + 3) & ~3
    size = 54 + row * height
    head = b"BM" + struct.pack("<IHHI", size & 0xFFFFFFFF, 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, (row * height) & 0xFFFFFFFF, 2835, 2835, 0, 0)
    return head + info + bytes(1024)


def pdf_with_mediabox(width_pt, height_pt):
    """A one-page PDF with an empty page of the given size (points)."""
    objs = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Contents 4 0 R >>" % (width_pt, height_pt),
        b"<< /Length 0 >>\nstream\n\nendstream",
    ]
    return _pdf(objs)


def pdf_claiming_pages(count):
    """A PDF whose page tree says it has `count` pages but holds one."""
    objs = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count %d >>" % count,
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
    ]
    return _pdf(objs)


def pdf_page_loop():
    """A PDF whose page tree contains itself."""
    objs = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [2 0 R 3 0 R] /Count 2 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
    ]
    return _pdf(objs)


def _pdf(objs):
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for n, body in enumerate(objs, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % n + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    for off in offsets:
        out += b"%010d 00000 n \n" % off
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
    return bytes(out)


if __name__ == "__main__":
    import sys
    write_png(sys.argv[1] if len(sys.argv) > 1 else "page.png", "Harbour lantern")
    os.sys.exit(0)
