#!/usr/bin/env python3
"""Turns config/build.json into a C++ header of constexpr strings.

The front end imports the same JSON file, so both halves share one source for
product identity and host names."""
import json, sys, pathlib

src, out = sys.argv[1], pathlib.Path(sys.argv[2])
data = json.loads(pathlib.Path(src).read_text(encoding="utf-8"))


def literal(s: str) -> str:
    parts = []
    for b in s.encode("utf-8"):
        c = chr(b)
        if b < 0x80 and c.isprintable() and c not in '"\\':
            parts.append(c)
        else:
            # close the literal after each escape so a following hex digit is not absorbed
            parts.append('\\x%02x" "' % b)
    return '"' + "".join(parts) + '"'


lines = ["// Generated from native/config/build.json. Do not edit.", "#pragma once", "namespace vhx::build {"]
for k, v in data.items():
    lines.append(f"inline constexpr const char* k{k[0].upper()}{k[1:]} = {literal(v)};")
lines.append("}  // namespace vhx::build")
text = "\n".join(lines) + "\n"
if not out.exists() or out.read_text() != text:
    out.write_text(text)
