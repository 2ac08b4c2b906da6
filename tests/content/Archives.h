#pragma once
// Test archives made by the tools that make them in the field: Python's zipfile (hostile names,
// links, devices, streamed entries with data descriptors, damaged data), zip and bsdtar.
#include <string>

#include "tests/content/Fixture.h"

namespace content_test {

// Writes `out` with Python's zipfile. `entries` is Python source for a list of
// (name, data, kind) with kind "file", "dir", "link", "fifo", "chr"; `streamed` writes to an
// unseekable stream (data descriptors); `corrupt` flips a byte inside the first stored entry.
inline void PyZip(const fs::path& out, const std::string& entries, bool streamed = false,
                  bool corrupt = false) {
    const std::string script = R"PY(
import sys, zipfile, stat
out, streamed, corrupt = sys.argv[1], sys.argv[2] == "1", sys.argv[3] == "1"
entries = )PY" + entries + R"PY(
class Unseekable:
    def __init__(self, f): self.f = f
    def write(self, b): return self.f.write(b)
    def flush(self): self.f.flush()
    def seekable(self): return False
raw = open(out, "wb")
fp = Unseekable(raw) if streamed else raw
comp = zipfile.ZIP_STORED if corrupt else zipfile.ZIP_DEFLATED
with zipfile.ZipFile(fp, "w", comp) as z:
    for name, data, kind in entries:
        info = zipfile.ZipInfo(name)
        info.compress_type = comp
        if isinstance(data, str): data = data.encode()
        mode = {"file": stat.S_IFREG | 0o644, "dir": stat.S_IFDIR | 0o755,
                "link": stat.S_IFLNK | 0o777, "fifo": stat.S_IFIFO | 0o644,
                "chr": stat.S_IFCHR | 0o644}[kind]
        info.external_attr = mode << 16
        if kind == "dir": info.external_attr |= 0x10
        if streamed:
            with z.open(info, "w") as w: w.write(data)
        else:
            z.writestr(info, data)
raw.close()
if corrupt:
    b = bytearray(open(out, "rb").read())
    name_len = int.from_bytes(b[26:28], "little")
    extra_len = int.from_bytes(b[28:30], "little")
    b[30 + name_len + extra_len + 5] ^= 0xFF
    open(out, "wb").write(bytes(b))
)PY";
    const fs::path py = out.string() + ".py";
    WriteFile(py, script);
    Sh(out.parent_path(), "python3 " + testing_support::Quote(py.string()) + " " +
                              testing_support::Quote(out.string()) + " " + (streamed ? "1" : "0") +
                              " " + (corrupt ? "1" : "0"));
    fs::remove(py);
}

}  // namespace content_test
