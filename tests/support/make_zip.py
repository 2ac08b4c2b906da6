#!/usr/bin/env python3
"""Builds a zip for the tests from the JSON description in the file named by its argument.

{"out": "x.zip", "stream": false, "base": "other.zip",
 "entries": [{"name": "a.txt", "text": "...", "zeros": 0, "kind": "file|dir|symlink|fifo|chr",
              "target": "for symlinks", "deflate": true, "crc_damage": false,
              "claim_size": null}]}

"stream": written through a pipe-like object that cannot seek, so every entry carries a data
descriptor. "base": entries of another zip copied first. "crc_damage": one byte of the stored
data flipped. "claim_size": the expanded size written into both headers replaced.
"""
import io
import json
import stat
import struct
import sys
import zipfile


class NoSeek(io.RawIOBase):
    def __init__(self, f):
        self.f = f

    def writable(self):
        return True

    def write(self, b):
        return self.f.write(b)

    def seekable(self):
        return False

    def tell(self):
        raise OSError("not seekable")


def main():
    with open(sys.argv[1]) as f:
        desc = json.load(f)
    raw = io.BytesIO()
    target = NoSeek(raw) if desc.get("stream") else raw
    damage, claims = [], {}
    with zipfile.ZipFile(target, "w") as z:
        if desc.get("base"):
            with zipfile.ZipFile(desc["base"]) as b:
                for info in b.infolist():
                    z.writestr(info, b.read(info.filename))
        for e in desc["entries"]:
            kind = e.get("kind", "file")
            name = e["name"] + ("/" if kind == "dir" and not e["name"].endswith("/") else "")
            info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
            info.create_system = 3
            mode = {"file": stat.S_IFREG | 0o644, "dir": stat.S_IFDIR | 0o755,
                    "symlink": stat.S_IFLNK | 0o777, "fifo": stat.S_IFIFO | 0o644,
                    "chr": stat.S_IFCHR | 0o644}[kind]
            info.external_attr = mode << 16
            if kind == "dir":
                info.external_attr |= 0x10
            data = e.get("target", "") if kind == "symlink" else e.get("text", "")
            data = data.encode("utf-8") + b"\0" * e.get("zeros", 0)
            info.compress_type = zipfile.ZIP_DEFLATED if e.get("deflate") else zipfile.ZIP_STORED
            z.writestr(info, data)
            if e.get("crc_damage"):
                damage.append(name)
            if e.get("claim_size") is not None:
                claims[name] = e["claim_size"]
    data = bytearray(raw.getvalue())
    # Patch headers: local (PK\3\4) and central (PK\1\2) records of the named entries.
    pos = 0
    while True:
        pos = data.find(b"PK\x03\x04", pos)
        if pos < 0:
            break
        nlen, xlen = struct.unpack_from("<HH", data, pos + 26)
        name = bytes(data[pos + 30:pos + 30 + nlen]).decode("utf-8", "replace")
        csize = struct.unpack_from("<I", data, pos + 18)[0]
        start = pos + 30 + nlen + xlen
        if name in damage and csize:
            data[start + csize // 2] ^= 0x55
        if name in claims:
            struct.pack_into("<I", data, pos + 22, min(claims[name], 0xFFFFFFFF))
        pos = start
    pos = 0
    while True:
        pos = data.find(b"PK\x01\x02", pos)
        if pos < 0:
            break
        nlen = struct.unpack_from("<H", data, pos + 28)[0]
        name = bytes(data[pos + 46:pos + 46 + nlen]).decode("utf-8", "replace")
        if name in claims:
            struct.pack_into("<I", data, pos + 24, min(claims[name], 0xFFFFFFFF))
        pos += 46
    # Data descriptors of streamed entries repeat the sizes.
    if desc.get("stream") and claims:
        pos = 0
        while True:
            pos = data.find(b"PK\x07\x08", pos)
            if pos < 0:
                break
            struct.pack_into("<I", data, pos + 12, min(list(claims.values())[0], 0xFFFFFFFF))
            pos += 16
    with open(desc["out"], "wb") as f:
        f.write(data)


main()
