"""Dialog templates read straight from a built Windows program's resource section.

What the program's resource script compiled to, checked without starting it: the
PE headers lead to the resource directory, whose RT_DIALOG entries hold the
templates as the system loads them (classic DLGTEMPLATE or DLGTEMPLATEEX).
"""

import struct

RT_DIALOG = 5
RT_STRING = 6
RESOURCE_DIRECTORY_INDEX = 2


class PeError(Exception):
    pass


def _sections(data):
    if data[:2] != b"MZ":
        raise PeError("not an MZ executable")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise PeError("no PE signature")
    count, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (96 if magic == 0x10B else 112)
    rva, _ = struct.unpack_from("<II", data, directories + 8 * RESOURCE_DIRECTORY_INDEX)
    table = optional + optional_size
    sections = [struct.unpack_from("<8xIIII", data, table + 40 * i) for i in range(count)]
    return rva, sections  # (virtual size, virtual address, raw size, raw offset)


def _offset(sections, rva):
    for size, address, raw_size, raw in sections:
        if address <= rva < address + max(size, raw_size):
            return raw + rva - address
    raise PeError(f"RVA 0x{rva:x} lies in no section")


def _entries(data, base, directory):
    named, numbered = struct.unpack_from("<12xHH", data, base + directory)
    for i in range(named + numbered):
        name, target = struct.unpack_from("<II", data, base + directory + 16 + 8 * i)
        yield name, target


def resource(path, kind, number):
    """The bytes of resource kind/number (any language), or None."""
    with open(path, "rb") as f:
        data = f.read()
    rva, sections = _sections(data)
    if rva == 0:
        return None
    base = _offset(sections, rva)
    for name, target in _entries(data, base, 0):
        if name != kind or not target & 0x80000000:
            continue
        for name2, target2 in _entries(data, base, target & 0x7FFFFFFF):
            if name2 != number or not target2 & 0x80000000:
                continue
            for _, leaf in _entries(data, base, target2 & 0x7FFFFFFF):
                data_rva, size = struct.unpack_from("<II", data, base + leaf)
                start = _offset(sections, data_rva)
                return data[start:start + size]
    return None


def string_table(path):
    """Every text of the program's string table: id -> text. The table is kept in
    blocks of sixteen, block b holding ids (b - 1) * 16 to (b - 1) * 16 + 15, each a
    16-bit length and that many UTF-16 code units."""
    texts = {}
    for block in range(1, 4096):
        blob = resource(path, RT_STRING, block)
        if blob is None:
            continue
        at = 0
        for index in range(16):
            length = struct.unpack_from("<H", blob, at)[0]
            at += 2
            if length:
                texts[(block - 1) * 16 + index] = blob[at:at + 2 * length].decode("utf-16-le")
            at += 2 * length
    return texts


def _text_or_ordinal(blob, at):
    if struct.unpack_from("<H", blob, at)[0] == 0xFFFF:
        return struct.unpack_from("<H", blob, at + 2)[0], at + 4
    end = at
    while struct.unpack_from("<H", blob, end)[0] != 0:
        end += 2
    return blob[at:end].decode("utf-16-le"), end + 2


def _align(at):
    return (at + 3) & ~3


def dialog(path, number):
    """The template of dialog number as a dict: style, exstyle, rect, caption, font and
    its controls (id, class, text, style, exstyle, rect), or None when there is none."""
    blob = resource(path, RT_DIALOG, number)
    if blob is None:
        return None
    extended = struct.unpack_from("<HH", blob, 0) == (1, 0xFFFF)
    if extended:
        _, _, _, exstyle, style, count, x, y, cx, cy = struct.unpack_from("<HHIIIHhhhh", blob, 0)
        at = 26
    else:
        style, exstyle, count, x, y, cx, cy = struct.unpack_from("<IIHhhhh", blob, 0)
        at = 18
    menu, at = _text_or_ordinal(blob, at)
    window_class, at = _text_or_ordinal(blob, at)
    caption, at = _text_or_ordinal(blob, at)
    font = None
    if style & 0x40:  # DS_SETFONT
        points = struct.unpack_from("<H", blob, at)[0]
        at += 6 if extended else 2
        face, at = _text_or_ordinal(blob, at)
        font = (points, face)
    controls = []
    for _ in range(count):
        at = _align(at)
        if extended:
            _, cexstyle, cstyle, cx_, cy_, cw, ch, cid = struct.unpack_from("<IIIhhhhi", blob, at)
            at += 24
        else:
            cstyle, cexstyle, cx_, cy_, cw, ch, cid = struct.unpack_from("<IIhhhhH", blob, at)
            cid = cid - 0x10000 if cid == 0xFFFF else cid
            at += 18
        ccls, at = _text_or_ordinal(blob, at)
        text, at = _text_or_ordinal(blob, at)
        extra = struct.unpack_from("<H", blob, at)[0]
        at += 2 + extra
        controls.append({"id": cid, "class": ccls, "text": text, "style": cstyle,
                         "exstyle": cexstyle, "rect": (cx_, cy_, cw, ch)})
    return {"extended": extended, "style": style, "exstyle": exstyle, "rect": (x, y, cx, cy),
            "menu": menu, "class": window_class, "caption": caption, "font": font,
            "controls": controls}
